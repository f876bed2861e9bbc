// Matching what the user typed against a list of names: loosely (full-width
// ASCII, spaces and case aside), and by edit distance for "もしかして".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelun::cli {

// Index in `names` (UTF-8) of `text`: the exact name, else the one name that
// matches loosely; -1 when none or several.
int FindName(const std::string& text, const std::vector<std::string>& names);

// Up to `max` entries of `candidates` closest to `text` by edit distance over
// characters, closest first; only those reasonably close.
std::vector<std::string> ClosestNames(const std::string& text, const std::vector<std::string>& candidates,
                                      std::size_t max = 3);

}  // namespace pelun::cli

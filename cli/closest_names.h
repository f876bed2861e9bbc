// Matching what the user typed against a list of names: loosely (full-width
// ASCII, spaces and case aside), and by edit distance for "もしかして".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelun::cli {

// What a name the user typed stands for in a list: the entry it names, or,
// when it names none, the entries closest to it for "もしかして".
struct NameLookup {
  int index = -1;                    // in the list; -1 when none or several match
  std::vector<std::string> closest;  // with index -1: up to 3 entries, closest first
};

// Looks `text` (UTF-8) up in `names` in one pass: the exact name, else the
// one name that matches loosely; failing both, `text` with each of `endings`
// in turn, the same way ("東京" with "都"). When nothing matches, the entries
// from `suggestFrom` on closest to `text` are suggested.
NameLookup LookUpName(const std::string& text, const std::vector<std::string>& names,
                      const std::vector<std::string>& endings = {}, std::size_t suggestFrom = 0);

// Up to `max` entries of `candidates` closest to `text` by edit distance over
// characters, closest first; only those reasonably close.
std::vector<std::string> ClosestNames(const std::string& text, const std::vector<std::string>& candidates,
                                      std::size_t max = 3);

}  // namespace pelun::cli

// The keyword's limit: at most kMaxKeywordBytes bytes once in code page 932
// (25 full-width or 50 half-width characters), cut only between whole
// characters. Views hold text in UTF-16, so the limit works on UTF-16 with
// the caret counted in UTF-16 units.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/request.h"

namespace pelun {

// The bytes `text` takes in code page 932 (a character it cannot hold counts
// as its one "?").
std::size_t Cp932Length(std::u16string_view text);
std::size_t Cp932Length(std::string_view utf8);

// `after` is the field's text after an edit of `before`, the caret at `caret`.
// Returns the text the field keeps: `after` when it fits; otherwise `before`
// with as many whole characters of the inserted part as fit, the caret behind
// them. When not even what was left of `before` fits (a replaced text), the
// first whole characters of `after` that fit.
std::u16string FitKeyword(std::u16string_view before, std::u16string_view after, int& caret);

}  // namespace pelun

// A list read's problem, or nullopt when it read: for tables of cases.
#pragma once

#include <optional>

#include "lists/list_error.h"
#include "base/expected.h"

namespace pelun::test {

template <class T>
std::optional<ListProblem> ProblemOf(const Expected<T, ListError>& read) {
  if (read) return std::nullopt;
  return read.error().problem;
}

// The 1-based line a read's problem names; 0 when it read.
template <class T>
std::size_t BadLineOf(const Expected<T, ListError>& read) {
  return read ? 0 : read.error().line;
}

}  // namespace pelun::test

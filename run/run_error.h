// A run that cannot start, or whose record cannot be put in order: what()
// is the message for the user (UTF-8, Japanese), to be shown as it is.
#pragma once

#include <stdexcept>
#include <string>

namespace pelun {

class RunError : public std::runtime_error {
 public:
  enum class Kind {
    Refused,     // the files beside the output are not ours, or do not fit the conditions
    OutputFile,  // the output file could not be written or replaced
  };
  explicit RunError(std::string message, Kind kind = Kind::Refused)
      : std::runtime_error(std::move(message)), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace pelun

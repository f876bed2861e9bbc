// The run layer's one error: what went wrong with the files of a run (the
// output, the record beside it, a list). Every call of run/ that can fail
// returns it in an Expected<T, RunError> (base/expected.h); the sentence the
// user reads is written by run/end_report.cpp (RunErrorSentence) from the
// problem and its details, never where the problem was found.
//
// It is also an exception, for the calls that still throw it: sync
// (run/sync.*), the list files (run/list_file.*) and the write beside a file
// (run/replace_file.*) make their sentence themselves and throw it
// (Problem::Said).
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

namespace pelun {

class RunError : public std::runtime_error {
 public:
  // How a front end treats it (pelun-cli's exit status).
  enum class Kind {
    Refused,     // the files beside the output are not ours, or do not fit the conditions
    OutputFile,  // the output file could not be written or replaced
  };
  enum class Problem {
    Said,                  // the sentence was made where it was found (see above)
    OtherMode,             // `file` is of the other mode (`updatedOnly`: the mode asked for)
    ForeignFile,           // `file`'s header is not ours
    ForeignLine,           // `file`'s line `line` is not one of our rows
    ConditionsUnreadable,  // the saved conditions are not a conditions file of ours
    WorkbookUnreadable,    // `file` is not a workbook of ours that can be read back; `detail`: why
  };

  // A problem found here; the sentence is RunErrorSentence's.
  RunError(Problem problem, Kind kind, std::filesystem::path file = {}, std::size_t line = 0, bool updatedOnly = false,
           std::string detail = {});
  // A sentence made where the problem was found (Problem::Said).
  explicit RunError(std::string sentence, Kind kind = Kind::Refused);

  Kind kind() const { return kind_; }
  Problem problem() const { return problem_; }
  const std::filesystem::path& file() const { return file_; }
  std::size_t line() const { return line_; }
  bool updatedOnly() const { return updatedOnly_; }
  const std::string& detail() const { return detail_; }

 private:
  Problem problem_;
  Kind kind_;
  std::filesystem::path file_;
  std::size_t line_ = 0;
  bool updatedOnly_ = false;
  std::string detail_;
};

// The sentence for the user (UTF-8, Japanese) of a problem; defined in
// run/end_report.cpp with the run's other sentences.
std::string RunErrorSentence(RunError::Problem problem, const std::filesystem::path& file, std::size_t line,
                             bool updatedOnly, const std::string& detail);

inline RunError::RunError(Problem problem, Kind kind, std::filesystem::path file, std::size_t line, bool updatedOnly,
                          std::string detail)
    : std::runtime_error(RunErrorSentence(problem, file, line, updatedOnly, detail)),
      problem_(problem),
      kind_(kind),
      file_(std::move(file)),
      line_(line),
      updatedOnly_(updatedOnly),
      detail_(std::move(detail)) {}

inline RunError::RunError(std::string sentence, Kind kind)
    : std::runtime_error(sentence), problem_(Problem::Said), kind_(kind), detail_(std::move(sentence)) {}

}  // namespace pelun

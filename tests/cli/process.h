// Running pelun-cli as a child process from the tests: its exit status, its
// stdout and stderr.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelun::test {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal number when killed
  std::string out;  // stdout
  std::string err;  // stderr
};

struct ProcessOptions {
  // Variables to set (or, with std::nullopt, to remove) for the child.
  std::map<std::string, std::optional<std::string>> env;
  std::filesystem::path workDir;  // empty: the test's own
  // When set, the child's stderr is the slave side of a new pseudo-terminal,
  // so that it sees a terminal; what it writes there lands in `err`.
  bool stderrIsTerminal = false;
  // When set, stdin is that terminal too (and stderr with it), and this text
  // is typed at it as the child starts: the answers to its questions.
  std::optional<std::string> typedAtTerminal;
  // When set, stdin, stdout and stderr are all the slave side of a new
  // pseudo-terminal (a console program under wine then gets a real console);
  // what the child writes there lands in `out`.
  bool onTerminal = false;
};

// A running child. stdout and stderr go to files in `outDir`.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
               const std::filesystem::path& outDir);
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int sig);
  // Waits for the end (generous bound against hangs: kills the child and fails
  // the status with -1 after `limit`).
  ProcessResult Wait(std::chrono::seconds limit = std::chrono::seconds(120));
  std::string StderrSoFar() const;

 private:
  void DrainPty();

  pid_t pid_ = -1;
  std::filesystem::path outFile_, errFile_;
  int ptyMaster_ = -1;
  std::string ptyText_;
  bool onTerminal_ = false;
  bool waited_ = false;
};

// Runs to the end and returns what it did.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The pelun-cli binary under test.
extern const std::string kCli;
// Options for running it: no pause between requests, short retry and
// refusal waits, messages in Japanese.
ProcessOptions Fast();
// Runs pelun-cli with `args` to the end.
ProcessResult Cli(std::vector<std::string> args, ProcessOptions o = Fast());

}  // namespace pelun::test

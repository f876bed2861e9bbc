/*
 * Runs a program as a child process for the tests and collects its exit status, stdout and stderr.
 * The ChildProcess constructor builds the environment and the argument vector and may open a
 * pseudo-terminal. It points the child's three standard streams at files, /dev/null or that
 * terminal, then forks and execs, and types any given input. Wait polls for the end while it
 * drains the terminal, kills the child at the deadline, and takes the output from the files or
 * from the terminal text. RunProcess and Cli combine these steps, and Fast supplies the variables
 * for quick Japanese-language runs.
 */
#include "tests/cli/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace pelun::test {
namespace {

// Copies the parent's environment into a map and drops entries that have no '='. Each override
// then sets its key, or erases it when the value is nullopt. Because a map is used, every key
// appears once and the result comes out sorted by key.
std::vector<std::string> ChildEnvironment(const ProcessOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : options.env) {
    if (value)
      env[key] = *value;
    else
      env.erase(key);
  }
  std::vector<std::string> out;
  for (const auto& [key, value] : env) out.push_back(key + "=" + value);
  return out;
}

// A normal exit gives its code, and death by signal gives 128 plus the signal number, as shells
// report it. For example, SIGKILL (9) gives 137. Any other wait status gives -1.
int DecodeStatus(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                           const std::filesystem::path& outDir)
    : outFile_(outDir / "child.out"), errFile_(outDir / "child.err"), onTerminal_(options.onTerminal) {
  // The char* arrays point into envStrings and argv, so both must live until execve. Each array
  // ends with nullptr, as execve requires.
  const auto envStrings = ChildEnvironment(options);
  std::vector<char*> envp, args;
  for (const auto& s : envStrings) envp.push_back(const_cast<char*>(s.c_str()));
  envp.push_back(nullptr);
  for (const auto& s : argv) args.push_back(const_cast<char*>(s.c_str()));
  args.push_back(nullptr);

  int slave = -1;
  // A terminal is opened only when one of the three options asks for it, and its size is set to
  // 100 columns by 30 rows.
  if (options.stderrIsTerminal || options.onTerminal || options.typedAtTerminal.has_value()) {
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    if (openpty(&ptyMaster_, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
  }
  // O_CLOEXEC shuts these descriptors in the child at exec. The copies that dup2 places on 0, 1
  // and 2 do not carry the flag, so only those stay open.
  const int out = ::open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const std::string dir = options.workDir.string();

  // In the child, setpgid puts it in its own process group before the standard streams are
  // rewired.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    if (options.onTerminal) {
      ::dup2(slave, 0);
      ::dup2(slave, 1);
      ::dup2(slave, 2);
    } else {
      ::dup2(slave >= 0 && options.typedAtTerminal ? slave : devnull, 0);
      ::dup2(out, 1);
      ::dup2(slave >= 0 ? slave : err, 2);
    }
    // Exit code 126 marks a failed chdir and 127 a failed execve. execve takes args[0] as a path
    // and does no PATH search.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  ::close(devnull);
  // The parent closes its copies whether or not fork succeeded, so no descriptor is left open
  // before the failure is thrown.
  if (slave >= 0) ::close(slave);
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (options.typedAtTerminal && ptyMaster_ >= 0) {
    const std::string& typed = *options.typedAtTerminal;
    // The answers are written once, right after the fork. They wait in the terminal's input until
    // the child reads them.
    if (::write(ptyMaster_, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
      throw std::runtime_error("typing at the terminal failed");
  }
}

ChildProcess::~ChildProcess() {
  // A child that was never waited for is killed and reaped here.
  if (!waited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int ws;
    ::waitpid(pid_, &ws, 0);
  }
  if (ptyMaster_ >= 0) ::close(ptyMaster_);
}

void ChildProcess::Signal(int sig) {
  if (pid_ > 0 && !waited_) ::kill(pid_, sig);
}

// Poll with a zero timeout reads only what is already available, so this never blocks. Draining
// during the run keeps a child that writes a lot from stalling on a full terminal buffer.
void ChildProcess::DrainPty() {
  if (ptyMaster_ < 0) return;
  char buf[4096];
  for (;;) {
    pollfd p{ptyMaster_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    const ssize_t n = ::read(ptyMaster_, buf, sizeof buf);
    if (n <= 0) break;
    ptyText_.append(buf, static_cast<std::size_t>(n));
  }
}

std::string ChildProcess::StderrSoFar() const { return ReadFileBytes(errFile_); }

// Checks every 10 ms and drains the terminal on each pass. Past the deadline the child is killed
// and reaped, and the status becomes -1 instead of a decoded one.
ProcessResult ChildProcess::Wait(std::chrono::seconds limit) {
  ProcessResult r;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int ws = 0;
  for (;;) {
    DrainPty();
    const pid_t done = ::waitpid(pid_, &ws, WNOHANG);
    if (done == pid_) {
      r.status = DecodeStatus(ws);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &ws, 0);
      r.status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  waited_ = true;
  // One last drain after the exit picks up output written just before the end.
  DrainPty();
  // With onTerminal all three streams share the terminal, so everything lands in out and err stays
  // empty. Otherwise err is the terminal text when a terminal was opened, and the err file when
  // none was.
  if (onTerminal_) {
    r.out = ptyText_;
  } else {
    r.out = ReadFileBytes(outFile_);
    r.err = ptyMaster_ >= 0 ? ptyText_ : ReadFileBytes(errFile_);
  }
  return r;
}

// The output files live in a fresh TempDir for this run. The child is destroyed before the
// function returns, after Wait has already reaped it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  TempDir dir;
  ChildProcess child(argv, options, dir.path());
  return child.Wait();
}

// The path comes from the PELUN_CLI_PATH macro, which must be defined at compile time.
const std::string kCli = PELUN_CLI_PATH;

ProcessOptions Fast() {
  ProcessOptions o;
  o.env["PELUN_PAUSE_MS"] = "0";
  o.env["PELUN_RETRY_WAIT_MS"] = "1";
  o.env["PELUN_REFUSAL_WAIT_MS"] = "1";
  o.env["LANG"] = "ja_JP.UTF-8";
  // Removing LC_ALL and LC_MESSAGES lets LANG alone choose the language of the messages.
  o.env["LC_ALL"] = std::nullopt;
  o.env["LC_MESSAGES"] = std::nullopt;
  return o;
}

// args is taken by value so that the binary's path can be put in front of it as argv[0].
ProcessResult Cli(std::vector<std::string> args, ProcessOptions o) {
  args.insert(args.begin(), kCli);
  return RunProcess(args, o);
}

}  // namespace pelun::test

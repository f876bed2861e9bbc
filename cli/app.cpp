#include "cli/app.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>

#include "areas/area_db.h"
#include "areas/city_refresh.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "engine/job.h"
#include "web/text.h"

namespace pelun::cli {
namespace {

namespace fs = std::filesystem;

// The pause after every request. Fixed; tests shorten it through
// PELUN_PAUSE_MS (milliseconds), which the window reads as well.
std::chrono::milliseconds RequestPause(std::chrono::milliseconds fixed) {
  const char* v = std::getenv("PELUN_PAUSE_MS");
  if (v == nullptr || *v == '\0') return fixed;
  char* end = nullptr;
  const long ms = std::strtol(v, &end, 10);
  if (end == v || *end != '\0' || ms < 0) return fixed;
  return std::chrono::milliseconds(ms);
}

// ------------------------------------------------------------ stop signals

// SIGINT and SIGTERM are the stop request. The handler only sets a flag and
// writes one byte to a pipe; the main thread watches the pipe and asks the
// job to stop. The job's end is announced through the same pipe.
int g_wakePipe[2] = {-1, -1};
std::atomic<bool> g_stopRequested{false};

constexpr char kWakeSignal = 'S';
constexpr char kWakeJobEnded = 'E';

void OnStopSignal(int) {
  const int saved = errno;
  g_stopRequested.store(true);
  const char c = kWakeSignal;
  [[maybe_unused]] const auto n = ::write(g_wakePipe[1], &c, 1);
  errno = saved;
}

class StopSignals {
 public:
  StopSignals() {
    if (::pipe(g_wakePipe) != 0) throw CliError("内部エラー: pipe を作れませんでした。", kExitOutputFile);
    for (int fd : g_wakePipe) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    for (int& fd : g_wakePipe) {
      ::close(fd);
      fd = -1;
    }
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  static void Wake(char c) { [[maybe_unused]] const auto n = ::write(g_wakePipe[1], &c, 1); }

  // Waits up to `timeout` for wake-ups; returns the bytes read.
  static std::string Wait(std::chrono::milliseconds timeout) {
    pollfd p{g_wakePipe[0], POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    std::string got;
    if (r > 0) {
      char buf[64];
      ssize_t n;
      while ((n = ::read(g_wakePipe[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// ------------------------------------------------------------- area store

std::unique_ptr<AreaDb> OpenAreaDb() {
  auto db = std::make_unique<AreaDb>();
  if (!db->FileExists())
    throw CliError("DBファイルの設定が正しくありません。\n管理者に確認してください。\n（" + db->File().string() +
                   " がありません）");
  return db;
}

CityLister ListerOver(std::unique_ptr<AreaDb>& db) {
  return [&db](int pref) {
    if (!db) db = OpenAreaDb();
    try {
      return db->CityList(pref);
    } catch (const AreaDbError& e) {
      throw CliError(std::string("市区町村の一覧を読めませんでした: ") + e.what());
    }
  };
}

// ------------------------------------------------------------------- host

class CliHost : public JobHost {
 public:
  CliHost(ProgressReporter& reporter, AreaDb* db) : reporter_(reporter), db_(db) {}

  void InitProgress(int) override {}
  void StepProgress() override { reporter_.StepProgress(); }
  void ShowStatus(const std::string& areaName, int done, int total) override {
    reporter_.ShowStatus(Cp932ToUtf8(areaName), done, total);
  }
  std::string LookupCityID(int areaIndex, const std::string& cityName) override {
    if (db_ == nullptr) return {};
    try {
      return db_->LookupCityID(areaIndex, cityName);
    } catch (const AreaDbError& e) {
      reporter_.Note(std::string("市区町村コードを調べられませんでした: ") + e.what());
      return {};
    }
  }
  void EndJob(int jobResult) override {
    result_.store(jobResult);
    StopSignals::Wake(kWakeJobEnded);
  }
  int Result() const { return result_.load(); }

 private:
  ProgressReporter& reporter_;
  AreaDb* db_;
  std::atomic<int> result_{kJobNoRows};
};

std::vector<std::string> AreaDisplayNames(const SearchConditions& c) {
  std::vector<std::string> names;
  for (const auto& a : c.Areas)
    names.push_back(Cp932ToUtf8((c.AreaIndex > 0 ? c.PrefName : std::string()) + TrimText(a.text)));
  return names;
}

fs::path MakeTempFile() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  std::string pattern = (dir / "pelun-cli-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd >= 0) ::close(fd);
  return pattern;
}

void PrintError(const std::string& message) {
  std::fprintf(stderr, "pelun-cli: %s\n", message.c_str());
  std::fflush(stderr);
}

// -------------------------------------------------------------- commands

int RunCommand(const Arguments& args) {
  std::unique_ptr<AreaDb> db;
  const SearchConditions conditions = ResolveConditions(args, ListerOver(db));
  PrepareOutputFile(conditions.OutputPath);
  if (conditions.AreaIndex > 0 && !db) db = OpenAreaDb();

  const bool quiet = args.quiet;
  const auto mode = quiet ? ProgressReporter::Mode::Quiet
                          : (::isatty(STDERR_FILENO) ? ProgressReporter::Mode::Terminal : ProgressReporter::Mode::Plain);
  ProgressReporter reporter(mode, stderr, AreaDisplayNames(conditions));

  JobOptions options;
  options.pause = RequestPause(std::chrono::milliseconds(300));
  options.tempFile = MakeTempFile();

  StopSignals signals;
  CliHost host(reporter, db.get());
  bool ended = false, stopAsked = false;
  {
    TMyThread job(conditions, host, options);
    job.Start();
    const auto tick = mode == ProgressReporter::Mode::Terminal ? std::chrono::milliseconds(500)
                                                               : std::chrono::milliseconds(2000);
    while (!ended) {
      const std::string woke = StopSignals::Wait(tick);
      if (g_stopRequested.load() && !stopAsked) {
        stopAsked = true;
        job.Terminate();
        reporter.Note("中断します。書き込み済みの行はファイルに残ります…");
      }
      if (woke.find(kWakeJobEnded) != std::string::npos) ended = true;
      reporter.Tick();
    }
    job.Wait();
    reporter.Finish();

    std::error_code ec;
    fs::remove(options.tempFile, ec);

    const JobStats& stats = job.Stats();
    const std::string file = conditions.OutputPath.string();
    const int result = host.Result();
    auto info = [&](const std::string& line) {
      if (!quiet) std::fprintf(stderr, "%s\n", line.c_str());
    };
    if (stopAsked) {
      info("中断しました。" + std::to_string(stats.rowsWritten) + "件をファイル「" + file + "」に書き込みました。");
      return kExitInterrupted;
    }
    if (result == kJobOutputFailed) {
      PrintError("出力ファイル「" + file + "」に書き込めませんでした。\n" +
                 "フォルダがあるか、書き込みの権限があるか、空き容量があるかを確かめてください。");
      return kExitOutputFile;
    }
    if (result == kJobSiteUnreachable) {
      PrintError("サイトへのアクセスができませんでした。\nしばらく時間を置いてから再度実行してください。");
      return kExitSiteUnreachable;
    }
    if (result == kJobRowsWritten) {
      info("情報の取得処理が完了しました。" + std::to_string(stats.rowsWritten) + "件をファイル「" + file +
           "」に書き込みました（経過 " + FormatDuration(reporter.Elapsed()) + "）。");
      if (stats.defaultRows > 0)
        info("うち " + std::to_string(stats.defaultRows) +
             "件は詳細ページを取得できなかったため、既定値だけの行です。");
      return kExitRowsWritten;
    }
    info("該当する事業所情報は見つかりませんでした。");
    return kExitNothingFound;
  }
}

int ListCommand(const Arguments& args) {
  std::unique_ptr<AreaDb> db;
  for (const auto& line : ListLines(args, ListerOver(db))) std::printf("%s\n", line.c_str());
  return 0;
}

// The city list refresh that the window keeps hidden: every prefecture's map
// page, "p/47 取得" as it goes; the table is replaced only when all arrived.
int RefreshCommand(const Arguments& args) {
  auto db = OpenAreaDb();
  const bool quiet = args.quiet;
  const bool terminal = !quiet && ::isatty(STDERR_FILENO);
  RefreshOptions options;
  options.pause = RequestPause(std::chrono::milliseconds(500));
  options.tempFile = MakeTempFile();
  options.stop = &g_stopRequested;
  options.progress = [&](int p) {
    if (quiet) return;
    std::fprintf(stderr, terminal ? "\r\x1b[K%d/%d 取得" : "%d/%d 取得\n", p, kPrefectureCount);
    std::fflush(stderr);
  };
  StopSignals signals;
  RefreshResult result;
  try {
    result = RefreshCities(*db, options);
  } catch (const AreaDbError& e) {
    std::error_code ec;
    fs::remove(options.tempFile, ec);
    if (terminal) std::fputs("\n", stderr);
    throw CliError(std::string("エリアデータベースに書き込めませんでした: ") + e.what(), kExitOutputFile);
  }
  std::error_code ec;
  fs::remove(options.tempFile, ec);
  if (terminal) std::fputs("\n", stderr);
  if (result.outcome == RefreshOutcome::Replaced) {
    if (!quiet) {
      std::fprintf(stderr, "完了: %d件の市区町村を登録しました。\n", result.cityCount);
      if (!result.message.empty()) std::fprintf(stderr, "%s\n", result.message.c_str());
    }
    return 0;
  }
  if (result.outcome == RefreshOutcome::Stopped) {
    if (!quiet) std::fprintf(stderr, "中断しました。市区町村の一覧は変えていません。\n");
    return kExitInterrupted;
  }
  PrintError(result.message.empty() ? std::string("サイトへのアクセスができませんでした。市区町村の一覧は変えていません。")
                                    : result.message);
  return kExitSiteUnreachable;
}

}  // namespace

int Main(int argc, const char* const argv[]) {
  try {
    const Arguments args = ParseCommandLine(argc, argv);
    switch (args.command) {
      case Command::Help:
        std::fputs(HelpText(PreferEnglish()).c_str(), stdout);
        return 0;
      case Command::Version:
        std::fputs(VersionText().c_str(), stdout);
        return 0;
      case Command::List:
        return ListCommand(args);
      case Command::RefreshCities:
        return RefreshCommand(args);
      case Command::Run:
        return RunCommand(args);
    }
    return kExitUsage;
  } catch (const CliError& e) {
    PrintError(e.what());
    return e.exitCode();
  } catch (const AreaDbError& e) {
    PrintError(std::string("エリアデータベースのエラー: ") + e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    PrintError(std::string("予期しないエラー: ") + e.what());
    return kExitUsage;
  }
}

}  // namespace pelun::cli

#include "cli/app.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <memory>
#include <mutex>
#include <optional>

#include "areas/area_db.h"
#include "areas/city_refresh.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/resume.h"
#include "engine/job.h"
#include "web/app_dirs.h"
#include "web/paths.h"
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

// Where this run's files are (web/app_dirs.h), decided on first need: an
// installed program makes or renews the user's copy of the area database
// here. What could not be prepared is said once, and the run goes on.
const AppDirs& Dirs() {
  static const AppDirs dirs = [] {
    AppDirs d = PlanAppDirs(ExecutableDir(), UserEnvironment::FromProcess());
    PrepareDatabase(d);
    for (const std::string& warning : d.warnings) std::fprintf(stderr, "pelun-cli: %s\n", warning.c_str());
    std::fflush(stderr);
    return d;
  }();
  return dirs;
}

std::unique_ptr<AreaDb> OpenAreaDb() {
  auto db = std::make_unique<AreaDb>(Dirs().databaseFile);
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

std::chrono::milliseconds RetryWait(std::chrono::milliseconds fixed) {
  // The first wait before a request is tried again; tests shorten it.
  const char* v = std::getenv("PELUN_RETRY_WAIT_MS");
  if (v == nullptr || *v == '\0') return fixed;
  char* end = nullptr;
  const long ms = std::strtol(v, &end, 10);
  if (end == v || *end != '\0' || ms < 0) return fixed;
  return std::chrono::milliseconds(ms);
}

std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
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

bool GivesConditions(const Arguments& a) {
  return !a.prefs.empty() || !a.cities.empty() || a.service || a.keyword || a.andSearch || !a.corps.empty() ||
         a.updatedOnly;
}

// What a resumed run starts from.
struct ResumePlan {
  bool resuming = false;           // rows are appended to the existing file
  std::set<std::string> keep;      // detail URLs whose rows stay as they are
  std::vector<std::string> previousFailed;
  long keptRows = 0;
};

// Reads the existing file (refusing a foreign one), drops a cut-off last
// line, puts rows fetched again in the places of the rows they replace.
ResumePlan PlanResume(const SearchConditions& c) {
  ResumePlan plan;
  const fs::path& file = c.OutputPath;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return plan;
  plan.resuming = true;
  const ExistingOutput existing = ReadExistingOutput(file, c.UpdatedOnly);
  const std::vector<std::string> merged = MergeRows(existing.rows);
  if (existing.cutOff || merged.size() != existing.rows.size()) RewriteOutput(file, c.UpdatedOnly, merged);
  plan.previousFailed = ReadFailedList(file);
  const std::set<std::string> failed(plan.previousFailed.begin(), plan.previousFailed.end());
  std::map<std::string, bool> defaultsByUrl;  // of the rows kept by the merge
  for (const auto& r : existing.rows) {
    auto [it, fresh] = defaultsByUrl.try_emplace(r.url, r.defaults);
    if (!fresh && !r.defaults) it->second = false;
  }
  for (const auto& [url, defaults] : defaultsByUrl)
    if (!defaults && !failed.count(url)) plan.keep.insert(url);
  plan.keptRows = static_cast<long>(merged.size());
  return plan;
}

int RunCommand(const Arguments& given) {
  Arguments args = given;
  std::unique_ptr<AreaDb> db;
  std::error_code ec;
  const fs::path output = fs::absolute(fs::path(args.output), ec);
  const fs::path savedFile = ConditionsFileOf(output);

  // --resume -o FILE alone: the conditions saved beside the file.
  std::optional<SavedConditions> saved;
  if (args.resume && fs::exists(savedFile, ec))
    saved = ConditionsFromJson(ReadFileText(savedFile));
  if (args.resume && !GivesConditions(args)) {
    if (!saved)
      throw CliError("前回の条件が見つかりません（「" + savedFile.string() +
                     "」がありません）。\n--pref などの条件も指定してください。");
    ApplySavedConditions(*saved, args);
  }
  const SearchConditions conditions = ResolveConditions(args, ListerOver(db));
  const SavedConditions now = DescribeConditions(conditions);
  if (args.resume && saved && !(*saved == now)) {
    std::string message = "前回と条件が違うため、続きを取得できません。\n";
    for (const auto& line : ConditionsDifference(*saved, now)) message += line + "\n";
    message += "同じ条件で実行するか、--resume を付けずに最初から取得してください。";
    throw CliError(message);
  }

  const bool quiet = args.quiet;
  auto info = [&](const std::string& line) {
    if (!quiet) std::fprintf(stderr, "%s\n", line.c_str());
  };

  ResumePlan plan;
  if (args.resume) plan = PlanResume(conditions);
  if (!plan.resuming) {
    if (args.resume) info("「" + output.string() + "」がないため、最初から取得します。");
    PrepareOutputFile(conditions.OutputPath);
    fs::remove(FailedListOf(output), ec);
  } else {
    info("「" + output.string() + "」の続きを取得します（取得済み " + std::to_string(plan.keep.size()) + "件）。");
  }
  if (conditions.AreaIndex > 0 && !db) db = OpenAreaDb();
  // Saved before the first request, so that even a killed run can go on.
  WriteFileText(savedFile, ConditionsToJson(now));

  const auto mode = quiet ? ProgressReporter::Mode::Quiet
                          : (::isatty(STDERR_FILENO) ? ProgressReporter::Mode::Terminal : ProgressReporter::Mode::Plain);
  ProgressReporter reporter(mode, stderr, AreaDisplayNames(conditions));

  JobOptions options;
  options.pause = RequestPause(std::chrono::milliseconds(300));
  options.tempFile = MakeTempFile();
  options.retries = args.retries;
  options.retryWait = RetryWait(std::chrono::milliseconds(2000));
  options.appendToOutput = plan.resuming;
  std::set<std::string> attempted;
  std::string lastAttempted;
  options.skipDetail = [&](const std::string& url) {
    if (plan.keep.count(url)) return true;
    attempted.insert(url);
    lastAttempted = url;
    return false;
  };

  StopSignals signals;
  CliHost host(reporter, db.get());
  bool ended = false, stopAsked = false;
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
  fs::remove(options.tempFile, ec);

  const JobStats& stats = job.Stats();
  const std::string file = output.string();
  const int result = host.Result();
  if (result == kJobOutputFailed) {
    PrintError("出力ファイル「" + file + "」に書き込めませんでした。\n" +
               "フォルダがあるか、書き込みの権限があるか、空き容量があるかを確かめてください。");
    return kExitOutputFile;
  }

  // Rows fetched again now stand after the rows they replace: put them in
  // their places, and list the pages still missing.
  long rowsInFile = stats.rowsWritten;
  std::vector<std::string> failed;
  std::set<std::string> listed;
  auto addFailed = [&](const std::string& url) {
    if (listed.insert(url).second) failed.push_back(url);
  };
  for (const auto& url : plan.previousFailed)
    if (!attempted.count(url)) addFailed(url);
  for (const auto& url : stats.failedUrls) addFailed(url);
  if (stopAsked && !lastAttempted.empty()) addFailed(lastAttempted);  // its page may be cut short
  if (plan.resuming) {
    const ExistingOutput after = ReadExistingOutput(conditions.OutputPath, conditions.UpdatedOnly);
    const std::vector<std::string> merged = MergeRows(after.rows);
    if (merged.size() != after.rows.size()) RewriteOutput(conditions.OutputPath, conditions.UpdatedOnly, merged);
    rowsInFile = static_cast<long>(merged.size());
    std::set<std::string> goodNow;
    for (const auto& r : after.rows)
      if (!r.defaults) goodNow.insert(r.url);
    for (const auto& r : after.rows)
      if (r.defaults && !goodNow.count(r.url)) addFailed(r.url);
  }
  WriteFailedList(output, failed);

  const long missing = static_cast<long>(failed.size());
  auto reportMissing = [&] {
    if (missing == 0) return;
    std::fprintf(stderr,
                 "詳細ページを取得できなかった事業所が %ld件あります（既定値だけの行です）。\n"
                 "URL の一覧: %s\n後で pelun-cli --resume -o %s で取り直せます。\n",
                 missing, FailedListOf(output).string().c_str(), file.c_str());
  };

  if (stopAsked) {
    info("中断しました。ファイル「" + file + "」は " + std::to_string(rowsInFile) + "件です（今回 " +
         std::to_string(stats.rowsWritten) + "件）。\n続きは pelun-cli --resume -o " + file + " で取得できます。");
    return kExitInterrupted;
  }
  if (result == kJobSiteUnreachable) {
    PrintError("サイトへのアクセスができませんでした。\nしばらく時間を置いてから再度実行してください。");
    return kExitSiteUnreachable;
  }
  if (missing == 0) fs::remove(savedFile, ec);  // nothing left to resume
  if (rowsInFile > 0) {
    std::string done = "情報の取得処理が完了しました。ファイル「" + file + "」に " + std::to_string(rowsInFile) + "件";
    if (plan.resuming)
      done += "（今回取得 " + std::to_string(stats.rowsWritten) + "件、前回までの行 " +
              std::to_string(rowsInFile - stats.rowsWritten) + "件）";
    info(done + "を書き込みました（経過 " + FormatDuration(reporter.Elapsed()) + "）。");
    if (stats.retriedRequests > 0) info("応答のなかった要求を " + std::to_string(stats.retriedRequests) + "回取り直しました。");
    reportMissing();
    return kExitRowsWritten;
  }
  info("該当する事業所情報は見つかりませんでした。");
  reportMissing();
  return kExitNothingFound;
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
  if (!Dirs().databaseWritable)
    throw CliError("エリアデータベースに書き込めませんでした: " + db->File().string() +
                       " はインストールされた読み取り専用のファイルです。市区町村の一覧は変えていません。",
                   kExitOutputFile);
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
        Dirs();
        return ListCommand(args);
      case Command::RefreshCities:
        return RefreshCommand(args);
      case Command::Run:
        Dirs();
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

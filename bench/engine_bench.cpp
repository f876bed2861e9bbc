// Benchmark of the acquisition job against the stand-in site on loopback.
//
// Runs a job over a listing of 100 and one of 10,000 businesses (pause 0: no
// pause at all) for memory, then, R times in turns, jobs over 100 and over
// 1,000 businesses and the curl command line tool fetching the same page
// sequences (one process,
// keep-alive, sequential, bodies to /dev/null) as the transport's limit, then
// times the parsing and writing alone on the same pages. Prints businesses
// per second, CPU per business and peak memory, each against its target. The
// job is compared with curl on the difference between the 1,000 and the 100
// runs, which leaves out curl's process start and first handshakes.
//
// The stand-in runs in a child process, so that CPU time and memory measured
// here are the job's alone. Its large listings are served as overrides of
// prefectures 44, 46 and 47 (45 for the real-pause run), made from the
// sample businesses.
//
// Every request the job makes is timed from the outside: the job is handed
// a transport that times each call before passing it on to the real one,
// so the bench knows how much of a job's wall time is spent inside the
// transport.
//
//   BUILD/bin/pelun_engine_bench [--businesses N] [--small M] [--large L] [--rounds R] [--curl PATH]
//
// With --real-pause N the bench runs instead a job over N businesses with the
// program's own pause (300 ms after every request), R times, and compares the
// job's wall time with the sum of its pauses and of the time spent inside the
// transport: the difference is what the engine adds between requests.
//
//   BUILD/bin/pelun_engine_bench --real-pause N [--rounds R]
//
// Exit status 0 when every target is met, 1 when one is missed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "lists/csv_file.h"
#include "engine/detail.h"
#include "engine/job.h"
#include "engine/listing.h"
#include "engine/search_body.h"
#include "testsite/site.h"
#include "site/catalog.h"
#include "transport/page.h"
#include "transport/polite_fetcher.h"
#include "site/site_urls.h"
#include "base/text.h"

extern char** environ;

namespace {

using namespace pelun;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kPageSize = 50;
// CPU of the job's thread per business, pause 0, before pages were held in
// memory (bench/README.md).
constexpr double kCpuTargetMs = 0.18;

// The transport, timed: every request the job makes, from the moment it is
// handed to the transport until its answer is back.
struct TransportCall {
  Clock::time_point start, end;
};

std::mutex g_callsMutex;
std::vector<TransportCall> g_calls;

void RecordCall(Clock::time_point start) {
  const auto end = Clock::now();
  std::lock_guard<std::mutex> lock(g_callsMutex);
  g_calls.push_back({start, end});
}

// Room for `n` calls, made before a job starts: the record of the calls must
// not grow during a job whose memory is measured. The room is written once,
// so that its pages are resident before the job and not during it.
void ReserveCalls(std::size_t n) {
  std::lock_guard<std::mutex> lock(g_callsMutex);
  g_calls.resize(n);
  g_calls.clear();
}

// The calls recorded so far; the record is emptied and keeps its room.
std::vector<TransportCall> TakeCalls() {
  std::lock_guard<std::mutex> lock(g_callsMutex);
  std::vector<TransportCall> out(g_calls);
  g_calls.clear();
  return out;
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class TimedTransport : public Fetcher {
 public:
  FetchResult Get(const std::string& url) override {
    const auto start = Clock::now();
    FetchResult r = http_.Get(url);
    RecordCall(start);
    return r;
  }
  FetchResult Post(const std::string& url, const std::string& body) override {
    const auto start = Clock::now();
    FetchResult r = http_.Post(url, body);
    RecordCall(start);
    return r;
  }

 private:
  HttpTransport http_;
};

std::string Pad(int value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

// `count` businesses of prefecture `pref`, cloned from the sample data with
// codes of their own, in listing order.
std::vector<testsite::Business> MakeListing(int pref, int count) {
  const auto templates = testsite::BusinessesOf(13);
  std::vector<testsite::Business> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    testsite::Business b = *templates[static_cast<std::size_t>(i) % templates.size()];
    b.pref = pref;
    b.cityCd = Pad(pref, 2) + "201";
    b.jigyosyoCd = b.cityCd + Pad(i + 1, 5);
    out.push_back(std::move(b));
  }
  return out;
}

std::string ListingNeedle(const std::string& pp, int offset) {
  return "/" + pp +
         "/index.php?action_kouhyou_pref_search_search=true&method=search&p_count=" + std::to_string(kPageSize) +
         "&p_offset=" + std::to_string(offset) + "&";
}

std::string DetailNeedle(const testsite::Business& b) {
  return "JigyosyoCd=" + b.BusinessCode() + "&ServiceCd=" + b.serviceCd + "&";
}

void ServeListing(testsite::Site& site, const std::vector<testsite::Business>& list) {
  std::vector<const testsite::Business*> ptrs;
  for (const auto& b : list) ptrs.push_back(&b);
  const std::string pp = PrefectureCode(list.front().pref);
  for (int offset = 0; offset < static_cast<int>(list.size()); offset += kPageSize)
    site.SetOverride(ListingNeedle(pp, offset), testsite::ListingPage(ptrs, kPageSize, offset),
                     "application/json; charset=UTF-8");
  for (const auto& b : list) site.SetOverride(DetailNeedle(b), testsite::DetailPage(b));
}

struct SiteInfo {
  pid_t pid = -1;
  int control = -1;  // closing it ends the child
  std::string connectTo, caFile;
};

// A listing the stand-in serves: `count` businesses of prefecture `pref`.
struct ListingSpec {
  int pref, count;
};

// Starts the stand-in in a child process and waits until it serves. The
// listings are made in the child only, so that their data never counts in
// this process's memory. The stand-in looks an override up by trying them
// all, the last set first: the listing whose answers are timed comes last.
SiteInfo StartSiteProcess(const fs::path& workDir, const std::vector<ListingSpec>& lists) {
  int info[2], control[2];
  if (pipe(info) != 0 || pipe(control) != 0) {
    std::perror("pipe");
    std::exit(2);
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(2);
  }
  if (pid == 0) {
    close(info[0]);
    close(control[1]);
    testsite::Site::Options options;
    options.workDir = workDir;
    testsite::Site site(options);
    for (const ListingSpec& spec : lists) ServeListing(site, MakeListing(spec.pref, spec.count));
    site.Start();
    const std::string line = site.ConnectTo() + "\n" + site.CaFile().string() + "\n";
    if (write(info[1], line.data(), line.size()) < 0) _exit(3);
    close(info[1]);
    char c;
    while (read(control[0], &c, 1) > 0) {
    }
    site.Stop();
    _exit(0);
  }
  close(info[1]);
  close(control[0]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(info[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(info[0]);
  SiteInfo s;
  s.pid = pid;
  s.control = control[1];
  const auto nl = text.find('\n');
  if (nl == std::string::npos) {
    std::fprintf(stderr, "the stand-in site did not start\n");
    std::exit(2);
  }
  s.connectTo = text.substr(0, nl);
  s.caFile = text.substr(nl + 1, text.find('\n', nl + 1) - nl - 1);
  return s;
}

class BenchHost : public JobHost {
 public:
  void OnAreaCount(int) override {}
  void OnAreaStarted() override {}
  void OnStatus(const std::string&, int done, int) override { businesses = done; }
  void OnEnded(const JobReport& report) override {
    result = report.outcome;
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    threadCpuMs = ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
  }
  int businesses = 0;
  JobOutcome result = JobOutcome::UnexpectedError;
  double threadCpuMs = 0;
};

// Peak resident memory of this process since the last ResetPeakRss (VmHWM),
// in KiB; -1 when the system does not tell.
long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Sets the peak back to the memory resident now, so that the next PeakRssKb
// is the peak of what runs in between (Linux 4.0 and later). False when the
// system does not allow it: the peak is then the process's since its start.
bool ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

struct JobRun {
  int businesses = 0;
  JobOutcome result = JobOutcome::UnexpectedError;
  double wallMs = 0, cpuMs = 0;
  long rssBeforeKb = 0;              // resident when the job starts
  long peakRssKb = 0;                // peak of the process while the job runs
  std::vector<TransportCall> calls;  // every request of the job, in order
  Clock::time_point start, end;      // Start() and the return of Wait()

  double TransportMs() const {
    double ms = 0;
    for (const TransportCall& c : calls) ms += Milliseconds(c.end - c.start);
    return ms;
  }
};

// A job over prefecture `pref`'s listing. With the default "pause 0" the
// fetcher makes no pause at all: neither its own nor the one that follows
// the answer (as long again as every answer took), so that the job is
// compared with curl's bare transfers; `followAnswer` keeps the latter.
JobRun RunJob(int pref, const fs::path& dir, std::chrono::milliseconds pause = std::chrono::milliseconds(0),
              bool followAnswer = false) {
  JobRequest c;
  c.prefectures = {PrefectureCode(pref)};
  c.output = dir / ("bench-" + std::to_string(pref) + ".csv");
  TimedTransport transport;
  JobOptions o;
  o.politeness.pause = pause;
  if (!followAnswer) o.politeness.pauseFollowMax = std::chrono::milliseconds(0);
  o.transport = &transport;
  BenchHost host;
  TakeCalls();
  JobRun r;
  ResetPeakRss();
  r.rssBeforeKb = PeakRssKb();
  r.start = Clock::now();
  {
    Job job(c, host, o);
    job.Start();
    job.Wait();
  }
  r.end = Clock::now();
  r.wallMs = Milliseconds(r.end - r.start);
  r.cpuMs = host.threadCpuMs;
  r.businesses = host.businesses;
  r.result = host.result;
  r.peakRssKb = PeakRssKb();
  r.calls = TakeCalls();
  return r;
}

// A value for a quoted string of a curl config file.
std::string ConfigQuoted(const std::string& value) {
  std::string out;
  for (const char c : value) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

struct CurlRun {
  double wallMs = -1;
  double cpuMs = 0;  // user + system time of the curl process
  long transfers = 0, connections = 0;
};

// Fetches the job's page sequence for `list` with one curl process, every
// body to /dev/null: the bare transfer.
CurlRun RunCurl(const std::string& curl, const SiteInfo& site, const std::vector<testsite::Business>& list,
                const fs::path& dir) {
  const std::string pp = PrefectureCode(list.front().pref);
  auto output = [] { return std::string("output = \"/dev/null\"\n"); };
  std::string common;
  std::size_t start = 0;
  while (start < site.connectTo.size()) {
    std::size_t end = site.connectTo.find(',', start);
    if (end == std::string::npos) end = site.connectTo.size();
    common += "connect-to = \"" + site.connectTo.substr(start, end - start) + "\"\n";
    start = end + 1;
  }
  // Naming a cookie file to read turns curl's cookie engine on for every
  // request; the session cookie of the top page is kept in memory and sent
  // with every later request of the run, as the job's fetch layer does. The
  // jar is written by the first request only: curl rewrites the jar file
  // after every transfer that names it (about 0.7 ms each here), which is no
  // cost of the transport.
  common += "cacert = \"" + site.caFile + "\"\ncookie = \"" + (dir / "no-cookies.txt").string() +
            "\"\nsilent\nshow-error\nwrite-out = \"%{http_code} %{num_connects}\\n\"\n";
  JobRequest c;
  c.prefectures = {pp};
  std::string config = common + "cookie-jar = \"" + (dir / "cookies.txt").string() + "\"\nurl = \"" +
                       PrefectureTopUrl(pp) + "\"\n" + output();
  config += "next\n" + common + "http1.0\nurl = \"" + PrefectureTopUrl(pp) + "\"\ndata = \"" +
            ConfigQuoted(BuildSearchBody(c, pp, "")) + "\"\n" + output();
  config += "next\n" + common;
  int sequence = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i % kPageSize == 0) config += "url = \"" + ListingUrl(pp, kPageSize, static_cast<int>(i)) + "\"\n" + output();
    const auto& b = list[i];
    config += "url = \"" + DetailUrl(DetailPath(pp, ++sequence, b.BusinessCode(), b.serviceCd)) + "\"\n" + output();
  }
  const fs::path configFile = dir / "curl.conf";
  std::ofstream(configFile) << config;

  const std::string configArg = configFile.string();
  char* argv[] = {const_cast<char*>(curl.c_str()), const_cast<char*>("--config"), const_cast<char*>(configArg.c_str()),
                  nullptr};
  const std::string outFile = (dir / "curl.out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  CurlRun run;
  const auto t0 = Clock::now();
  pid_t pid;
  const int spawned = posix_spawnp(&pid, curl.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot run %s\n", curl.c_str());
    return run;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.cpuMs =
      (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "curl failed (status %d)\n", status);
    return run;
  }
  std::ifstream out(outFile);
  long code = 0, connects = 0;
  while (out >> code >> connects) {
    if (code != 200) {
      std::fprintf(stderr, "curl got status %ld\n", code);
      return run;
    }
    ++run.transfers;
    run.connections += connects;
  }
  run.wallMs = ms;
  return run;
}

// CPU time of reading, scanning and writing the rows of `list`'s detail
// pages, without the transport.
double ParseAndWriteCpuMs(const std::vector<testsite::Business>& list, const fs::path& dir) {
  CsvFile csv;
  csv.Open(dir / "parse.csv", false);
  PageText text;
  double total = 0;
  const std::string pp = PrefectureCode(list.front().pref);
  int sequence = 0;
  for (const auto& b : list) {
    std::string body = testsite::DetailPage(b);
    timespec t0{}, t1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    const std::string url = DetailUrl(DetailPath(pp, ++sequence, b.BusinessCode(), b.serviceCd));
    text.Assign(std::move(body));
    const auto scan = ScanDetailLines(text.lines(), url);
    csv.AppendRow(scan.row);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    total += (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
  }
  csv.Close();
  return total;
}

// Businesses handled, requests, wall time against pauses plus transport.
// Returns true when the job handled every business and the engine's own time
// between requests stays within the target.
bool RealPause(int count, int rounds, const fs::path& dir) {
  constexpr auto kPause = std::chrono::milliseconds(300);
  constexpr double kTargetPercent = 0.2;
  const SiteInfo site = StartSiteProcess(dir / "site", {{45, count}});
  ReserveCalls(static_cast<std::size_t>(count + count / kPageSize + 16));
  setenv("PELUN_CONNECT_TO", site.connectTo.c_str(), 1);
  setenv("PELUN_CA_FILE", site.caFile.c_str(), 1);

  bool complete = true;
  double bestPercent = -1;
  for (int round = 0; round < rounds; ++round) {
    const JobRun r = RunJob(45, dir, kPause, true);
    const std::size_t n = r.calls.size();
    // Each pause as the fetcher makes it: 300 ms, or as long as a slower
    // answer took.
    Politeness politeness;
    politeness.pause = kPause;
    std::vector<double> pauses;
    for (const TransportCall& c : r.calls) pauses.push_back(Milliseconds(PauseAfter(politeness, c.end - c.start)));
    double pausesMs = 0;
    for (const double p : pauses) pausesMs += p;
    const double answersMs = r.TransportMs();
    const double engineMs = r.wallMs - pausesMs - answersMs;
    const double percent = engineMs / (pausesMs + answersMs) * 100;
    // Between two requests: the pause and the engine's own work.
    double gapSum = 0, gapMax = 0;
    for (std::size_t i = 1; i < n; ++i) {
      const double extra = Milliseconds(r.calls[i].start - r.calls[i - 1].end) - pauses[i - 1];
      gapSum += extra;
      gapMax = std::max(gapMax, extra);
    }
    const double headMs = n ? Milliseconds(r.calls.front().start - r.start) : 0;
    const double tailMs = n ? Milliseconds(r.end - r.calls.back().end) - pauses.back() : 0;
    std::printf(
        "real pause, round %d: %d businesses, %zu requests, wall %.1f ms = pauses %.1f + answers %.1f "
        "+ engine %.1f ms (%+.2f %%)\n",
        round + 1, r.businesses, n, r.wallMs, pausesMs, answersMs, engineMs, percent);
    std::printf(
        "  between requests, beyond the pause: mean %.3f ms, max %.3f ms; before the first request "
        "%.3f ms; after the last pause %.3f ms; answers mean %.3f ms\n",
        n > 1 ? gapSum / static_cast<double>(n - 1) : 0.0, gapMax, headMs, tailMs,
        n ? answersMs / static_cast<double>(n) : 0.0);
    if (r.businesses != count || r.result != JobOutcome::RowsWritten || n == 0) complete = false;
    if (bestPercent < 0 || percent < bestPercent) bestPercent = percent;
  }

  close(site.control);
  int status = 0;
  waitpid(site.pid, &status, 0);

  if (!complete) std::printf("FAIL: a job did not handle every business (or no request was timed)\n");
  const bool met = bestPercent <= kTargetPercent;
  std::printf("engine time beyond pauses and answers, best of %d: %.3f %% (target <= %.1f %%) %s\n", rounds,
              bestPercent, kTargetPercent, met ? "ok" : "MISSED");
  return complete && met;
}

}  // namespace

int main(int argc, char** argv) {
  int big = 1000, small = 100, large = 10000, rounds = 3, realPause = 0;
  std::string curl = "curl";
  bool usage = argc % 2 == 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--businesses") == 0)
      big = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--small") == 0)
      small = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--large") == 0)
      large = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--curl") == 0)
      curl = argv[i + 1];
    else if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--real-pause") == 0)
      realPause = std::atoi(argv[i + 1]);
    else
      usage = true;
  }
  if (usage || big < 1 || small < 1 || large < 1 || rounds < 1 || realPause < 0) {
    std::fprintf(stderr,
                 "usage: %s [--businesses N] [--small M] [--large L] [--rounds R] [--curl PATH]\n"
                 "       %s --real-pause N [--rounds R]\n",
                 argv[0], argv[0]);
    return 2;
  }
  char tmpl[] = "/tmp/pelun-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 2;
  }
  const fs::path dir = tmpl;
  if (realPause > 0) {
    const bool ok = RealPause(realPause, rounds, dir);
    std::error_code ec;
    if (std::getenv("PELUN_BENCH_KEEP") == nullptr) fs::remove_all(dir, ec);
    return ok ? 0 : 1;
  }
  // Before any thread exists in this process. The 10,000-business listing
  // comes first, so that the stand-in finds the pages of the timed listings
  // without trying its 10,000 overrides.
  const SiteInfo site = StartSiteProcess(dir / "site", {{44, large}, {47, big}, {46, small}});
  setenv("PELUN_CONNECT_TO", site.connectTo.c_str(), 1);
  setenv("PELUN_CA_FILE", site.caFile.c_str(), 1);
  const auto smallList = MakeListing(46, small);  // for curl's URLs
  const auto bigList = MakeListing(47, big);      // for curl's URLs and the parsing alone
  const int most = std::max({small, big, large});
  ReserveCalls(static_cast<std::size_t>(most + most / kPageSize + 16));

  // Memory first: peak during 100 businesses, then during 10,000. A first
  // job of 100 comes before them: what the first request sets up for the
  // whole process (libcurl, TLS, the connection) stays, and is no growth.
  // Then the 1,000-business job and curl in turns, `rounds` times each; the
  // best of each is compared, as the machine may be busy with other work.
  const JobRun first = RunJob(46, dir);
  const JobRun a = RunJob(46, dir);
  const JobRun z = RunJob(44, dir);
  std::vector<JobRun> jobs, smallJobs;
  std::vector<CurlRun> curls, smallCurls;
  for (int round = 0; round < rounds; ++round) {
    smallJobs.push_back(RunJob(46, dir));
    smallCurls.push_back(RunCurl(curl, site, smallList, dir));
    jobs.push_back(RunJob(47, dir));
    curls.push_back(RunCurl(curl, site, bigList, dir));
  }
  // Not judged: the same job with the pause that follows the answer (the
  // program's own pause set to 0, as the tests set it).
  const JobRun followed = RunJob(47, dir, std::chrono::milliseconds(0), true);
  const double parseMs = ParseAndWriteCpuMs(bigList, dir);

  close(site.control);
  int status = 0;
  waitpid(site.pid, &status, 0);
  std::error_code ec;
  if (std::getenv("PELUN_BENCH_KEEP") == nullptr) fs::remove_all(dir, ec);

  auto report = [](const char* name, const JobRun& r) {
    std::printf(
        "job  %-6s %5d businesses  %8.1f ms  %7.1f businesses/s  CPU %.3f ms/business  "
        "RSS %ld KiB, peak %ld KiB  outcome %d\n",
        name, r.businesses, r.wallMs, r.businesses / (r.wallMs / 1e3), r.cpuMs / r.businesses, r.rssBeforeKb,
        r.peakRssKb, static_cast<int>(r.result));
  };
  report("first", first);
  report("small", a);
  report("large", z);
  bool ok = first.businesses == small && first.result == JobOutcome::RowsWritten && a.businesses == small &&
            a.result == JobOutcome::RowsWritten && z.businesses == large && z.result == JobOutcome::RowsWritten;
  const JobRun* best = &jobs.front();
  double cpuMs = jobs.front().cpuMs;
  for (const JobRun& r : jobs) {
    report("timed", r);
    ok = ok && r.businesses == big && r.result == JobOutcome::RowsWritten;
    if (r.wallMs < best->wallMs) best = &r;
    cpuMs = std::min(cpuMs, r.cpuMs);
  }
  double smallJobMs = -1;
  for (const JobRun& r : smallJobs) {
    report("timed", r);
    ok = ok && r.businesses == small && r.result == JobOutcome::RowsWritten;
    if (smallJobMs < 0 || r.wallMs < smallJobMs) smallJobMs = r.wallMs;
  }
  if (!ok) std::printf("FAIL: a job did not handle every business\n");
  // The best wall time of curl's runs over `count` businesses; -1 when a run failed.
  auto bestCurl = [&](const std::vector<CurlRun>& runs, int count) {
    double bestMs = -1;
    for (const CurlRun& c : runs) {
      if (c.wallMs < 0) return -1.0;
      std::printf(
          "curl %-6s %5d businesses  %8.1f ms  %7.1f businesses/s  CPU %.3f ms/business  "
          "(%ld requests, %ld connections)\n",
          "null", count, c.wallMs, count / (c.wallMs / 1e3), c.cpuMs / count, c.transfers, c.connections);
      if (bestMs < 0 || c.wallMs < bestMs) bestMs = c.wallMs;
    }
    return bestMs;
  };
  const double curlMs = bestCurl(curls, big);
  const double smallCurlMs = bestCurl(smallCurls, small);
  if (curlMs > 0 && smallCurlMs > 0) {
    // Wall time against wall time favours the job: curl starts a process,
    // loads its libraries and shakes hands anew (about 20 ms here), while the
    // job reuses this process's open connection. Both start-ups drop out of
    // the difference between the runs over `big` and over `small` businesses:
    // that is the time the job and curl take for the same further requests.
    const double ratio = best->wallMs / curlMs;
    std::printf("job/curl wall time, best of %d each: %.1f / %.1f ms = %.2f\n", rounds, best->wallMs, curlMs, ratio);
    if (big > small) {
      const double jobMore = best->wallMs - smallJobMs, curlMore = curlMs - smallCurlMs;
      const double marginal = jobMore / curlMore;
      std::printf(
          "job/curl beyond the start-up (%d minus %d businesses, best of %d each): %.1f / %.1f ms = %.2f "
          "(target <= 1.10) %s\n",
          big, small, rounds, jobMore, curlMore, marginal, marginal <= 1.10 ? "ok" : "MISSED");
      std::printf("  per business: job %.4f ms, curl %.4f ms\n", jobMore / (big - small), curlMore / (big - small));
      ok = ok && curlMore > 0 && marginal <= 1.10;
    } else {
      std::printf("FAIL: --businesses must exceed --small for the job/curl target\n");
      ok = false;
    }
  } else {
    std::printf("FAIL: curl did not fetch every page\n");
    ok = false;
  }
  const double cpuPerBusiness = cpuMs / big;
  std::printf(
      "job CPU (its thread: transport, parsing, writing), best of %d: %.3f ms/business "
      "(target <= %.2f) %s\n",
      rounds, cpuPerBusiness, kCpuTargetMs, cpuPerBusiness <= kCpuTargetMs ? "ok" : "MISSED");
  ok = ok && cpuPerBusiness <= kCpuTargetMs;
  if (best->calls.empty()) {
    std::printf("FAIL: no request of the job was timed\n");
    ok = false;
  } else {
    const double inside = best->TransportMs();
    std::printf("inside the transport: %.1f of %.1f ms (%.0f %%), %zu requests, %.3f ms each\n", inside, best->wallMs,
                inside / best->wallMs * 100, best->calls.size(), inside / static_cast<double>(best->calls.size()));
  }
  std::printf("job with the pause that follows the answer (not judged): %.1f ms, %.1f of it inside the transport\n",
              followed.wallMs, followed.TransportMs());
  const double perBusiness = parseMs / big;
  std::printf("parsing and writing CPU %.3f ms/business (target < 1) %s\n", perBusiness,
              perBusiness < 1 ? "ok" : "MISSED");
  ok = ok && perBusiness < 1;
  const long growth = z.peakRssKb - a.peakRssKb;
  if (a.peakRssKb < 0 || z.peakRssKb < 0) {
    std::printf("FAIL: the system does not tell the peak memory (VmHWM)\n");
    ok = false;
  } else {
    std::printf("peak RSS during the job, %d businesses: %ld KiB; %d businesses: %ld KiB\n", small, a.peakRssKb, large,
                z.peakRssKb);
    std::printf("peak RSS growth from %d to %d businesses: %ld KiB (target: flat, < 2048) %s\n", small, large, growth,
                growth < 2048 ? "ok" : "MISSED");
    ok = ok && growth < 2048;
  }
  return ok ? 0 : 1;
}

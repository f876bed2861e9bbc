// pelun_sync_bench: the requests of a sync against those of a full run.
//
//   pelun_sync_bench [--businesses N]
//
// The stand-in (in this process, HTTPS on loopback, the site's public-record
// form) holds a generated prefecture of N businesses (default 10,000). A
// full run collects it into a list. Then the prefecture moves on: 1 % of
// its businesses open, 1 % close and 2 % change (the opened and the changed
// in the latest-updates list). A sync brings the list up to date, and a
// full run of the later prefecture is made to compare with, both as a set
// of rows and in requests. Every request is counted at the transport (the
// job is handed a transport that counts each call before passing it on to
// the real one, as pelun_engine_bench times them), retries included.
//
// Target: the sync's requests at most 6 % of the later full run's, and the
// synced list equal to that run's as a set of rows. Exit status 0 when both
// hold, 1 when one does not, 2 on a set-up error. bench/README.md has the
// figures of one run and the national figure worked out from them.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_session.h"
#include "run/sync.h"
#include "testsite/site.h"
#include "transport/polite_fetcher.h"

namespace fs = std::filesystem;
using namespace pelun;

namespace {

class CountingTransport : public Fetcher {
 public:
  FetchResult Get(const std::string& url) override {
    ++requests;
    return http_.Get(url);
  }
  FetchResult Post(const std::string& url, const std::string& body) override {
    ++requests;
    return http_.Post(url, body);
  }
  std::atomic<long> requests{0};

 private:
  HttpTransport http_;
};

class QuietHost : public JobHost {
 public:
  void OnAreaCount(int) override {}
  void OnAreaStarted() override {}
  void OnStatus(const std::string&, int, int) override {}
  void OnEnded(const JobReport&) override {}
};

JobOptions Unpaused(CountingTransport& transport) {
  JobOptions o;
  o.politeness.pause = std::chrono::milliseconds(0);
  o.politeness.pauseFollowMax = std::chrono::milliseconds(0);
  o.transport = &transport;
  return o;
}

// A full run of prefecture 13 into `file`; its requests.
long FullRun(const fs::path& file) {
  CountingTransport transport;
  JobRequest request;
  request.prefectures = {"13"};
  request.output = file;
  auto opened = RunSession::Open(request, false, Unpaused(transport));
  if (!opened) {
    std::fprintf(stderr, "the full run could not start: %s\n", opened.error().what());
    std::exit(2);
  }
  RunSession& run = **opened;
  QuietHost host;
  run.Start(host);
  run.Wait();
  auto finished = run.Finish();
  if (!finished) {
    std::fprintf(stderr, "the full run could not finish: %s\n", finished.error().what());
    std::exit(2);
  }
  const EndReport& end = *finished;
  if (end.job.outcome != JobOutcome::RowsWritten) {
    std::fprintf(stderr, "the full run failed\n");
    std::exit(2);
  }
  return transport.requests.load();
}

std::set<std::string> RowsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::set<std::string> rows;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) rows.insert(line);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  int businesses = 10000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--businesses") businesses = std::atoi(argv[i + 1]);
  }
  if (businesses < 100) {
    std::fprintf(stderr, "usage: pelun_sync_bench [--businesses N (100 or more)]\n");
    return 2;
  }
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path() / ("pelun-sync-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "site");

  testsite::Site::Options options;
  options.workDir = dir / "site";
  testsite::Site site(options);
  site.SetShape(testsite::Shape::PublicRecord);
  const std::vector<testsite::Business> before = testsite::GeneratedPrefecture(13, businesses);
  const std::vector<testsite::Business> later = testsite::GeneratedLater(before, 10, 10, 20);
  site.SetBusinesses(13, before);
  site.Start();
  setenv("PELUN_CONNECT_TO", site.ConnectTo().c_str(), 1);
  setenv("PELUN_CA_FILE", site.CaFile().string().c_str(), 1);

  const fs::path list = dir / "list.csv";
  const long firstRun = FullRun(list);

  site.SetBusinesses(13, later);
  CountingTransport transport;
  SyncOptions sync;
  sync.job = Unpaused(transport);
  sync.confirmLargeClosures = [](const std::vector<LargeClosure>&) { return false; };
  SyncSession session(list, {}, false, sync);
  QuietHost host;
  session.Start(host);
  session.Wait();
  const SyncReport report = session.Finish("2026/12/13");
  const long syncRequests = transport.requests.load();

  const fs::path full = dir / "later.csv";
  const long laterRun = FullRun(full);
  const bool same = report.merged && RowsOf(list) == RowsOf(full);

  const double share = 100.0 * static_cast<double>(syncRequests) / static_cast<double>(laterRun);
  std::printf("generated prefecture: %d businesses, later %zu (1 %% opened, 1 %% closed, 2 %% changed)\n", businesses,
              later.size());
  std::printf("  full run before:  %ld requests\n", firstRun);
  std::printf("  sync:             %ld requests (new %ld, changed %ld, closed %ld, unchanged %ld)\n", syncRequests,
              report.counts.added, report.counts.changed, report.counts.closed, report.counts.unchanged);
  std::printf("  sync's own estimate of a full run: %ld requests\n", report.fullRunRequests);
  std::printf("  full run after:   %ld requests\n", laterRun);
  std::printf("  sync / full run:  %.2f %% (target at most 6 %%) %s\n", share, share <= 6.0 ? "met" : "MISSED");
  std::printf("  synced list equals the later full run's rows: %s\n", same ? "yes" : "NO");

  site.Stop();
  if (std::getenv("PELUN_BENCH_KEEP") == nullptr) fs::remove_all(dir, ec);
  return share <= 6.0 && same ? 0 : 1;
}

// The job's options for long runs, which only the command line turns on:
// retries, appending to an existing file, skipping businesses already there.
#include <gtest/gtest.h>

#include "engine/job.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"

namespace pelun {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using testsite::Fault;

// Keeps only the last progress counts and the outcome. The outcome starts as UnexpectedError, so a
// job that never reports its end shows up as that.
class QuietHost : public JobHost {
 public:
  void OnAreaCount(int) override {}
  void OnAreaStarted() override {}
  void OnStatus(const std::string&, int done, int total) override {
    lastDone = done;
    lastTotal = total;
  }
  void OnEnded(const JobReport& report) override { result = report.outcome; }
  JobOutcome result = JobOutcome::UnexpectedError;
  int lastDone = 0, lastTotal = 0;
};

// One prefecture keeps each run short, with the output in the test's own directory.
JobRequest Hokkaido(const TempDir& dir) {
  JobRequest c;
  c.prefectures = {"01"};  // 3 businesses on the stand-in site
  c.output = dir / "out.csv";
  return c;
}

// No pause between requests and a one-millisecond retry wait keep the runs fast without changing
// what is requested.
JobOptions Options() {
  JobOptions o;
  o.politeness.pause = std::chrono::milliseconds(0);
  o.politeness.retryWait = std::chrono::milliseconds(1);
  return o;
}

// Wait must return before Report is read. The host is copied out only after the job has ended, so
// its counters are final.
JobOutcome RunJobOnce(const JobRequest& c, const JobOptions& o, JobReport* stats = nullptr,
                      QuietHost* hostOut = nullptr) {
  QuietHost host;
  Job job(c, host, o);
  job.Start();
  job.Wait();
  if (stats) *stats = job.Report();
  if (hostOut) *hostOut = host;
  return host.result;
}

class EngineLongRun : public ::testing::Test {
 protected:
  // The site is shared by every test. Clearing faults and recorded requests first makes the
  // request counts below start at zero.
  void SetUp() override {
    test::TheSite().ClearFaults();
    test::TheSite().ClearRequests();
  }
  void TearDown() override { test::TheSite().ClearFaults(); }
  // Counts the recorded requests whose target contains needle anywhere.
  std::size_t Requests(const std::string& needle) {
    std::size_t n = 0;
    for (const auto& r : test::TheSite().Requests()) n += r.target.find(needle) != std::string::npos;
    return n;
  }
};

TEST_F(EngineLongRun, RetriesAreOffByDefaultAndCountedWhenOn) {
  TempDir dir;
  JobReport stats;
  // The first matching detail request fails once with status 500. Without retries the job still
  // writes its rows but lists that URL as failed, after exactly one request.
  test::TheSite().SetFault("action_kouhyou_detail_002_", Fault::Status500, 1);
  EXPECT_EQ(RunJobOnce(Hokkaido(dir), Options(), &stats), JobOutcome::RowsWritten);
  EXPECT_EQ(stats.retriedRequests, 0);
  EXPECT_EQ(stats.failedUrls.size(), 1u);
  ASSERT_EQ(stats.failedUrls.size(), 1u);
  EXPECT_NE(stats.failedUrls[0].find("action_kouhyou_detail_002_"), std::string::npos);
  EXPECT_EQ(Requests("action_kouhyou_detail_002_"), 1u);

  test::TheSite().SetFault("action_kouhyou_detail_002_", Fault::Status500, 1);
  test::TheSite().ClearRequests();
  JobOptions o = Options();
  o.politeness.retries = 3;
  // With three retries allowed, one retry is enough. The second request succeeds, so nothing is
  // listed as failed and two requests are made.
  EXPECT_EQ(RunJobOnce(Hokkaido(dir), o, &stats), JobOutcome::RowsWritten);
  EXPECT_EQ(stats.retriedRequests, 1);
  EXPECT_TRUE(stats.failedUrls.empty());
  EXPECT_EQ(Requests("action_kouhyou_detail_002_"), 2u);

  // Retries end: the row of defaults is written as without them.
  test::TheSite().SetFault("action_kouhyou_detail_002_", Fault::Status500);
  test::TheSite().ClearRequests();
  o.politeness.retries = 2;
  EXPECT_EQ(RunJobOnce(Hokkaido(dir), o, &stats), JobOutcome::RowsWritten);
  EXPECT_EQ(stats.failedUrls.size(), 1u);
  // With a fault that never clears and two retries, the first try plus two retries makes three
  // requests.
  EXPECT_EQ(Requests("action_kouhyou_detail_002_"), 3u);
}

TEST_F(EngineLongRun, AppendsWithoutHeaderAndSkipsWhatTheCallerHas) {
  TempDir dir;
  const JobRequest c = Hokkaido(dir);
  ASSERT_EQ(RunJobOnce(c, Options()), JobOutcome::RowsWritten);
  const std::string full = ReadFileBytes(c.output);

  // Keep the header and the first row, skip that business, append the rest.
  const std::size_t firstRowEnd = full.find("\r\n", full.find("\r\n") + 2) + 2;
  // The file is cut after its second CRLF, keeping the header and one row for the append run to
  // extend.
  test::WriteFileBytes(c.output, full.substr(0, firstRowEnd));
  JobOptions o = Options();
  o.appendToOutput = true;
  std::vector<std::string> asked;
  // Asked once per business detail URL. It returns true only for the first, so that business's
  // detail page is never fetched.
  o.skipDetail = [&](const std::string& url) {
    asked.push_back(url);
    return asked.size() == 1;
  };
  test::TheSite().ClearRequests();
  JobReport stats;
  QuietHost host;
  EXPECT_EQ(RunJobOnce(c, o, &stats, &host), JobOutcome::RowsWritten);
  // The appended file matches the first run byte for byte, so no second header was written and the
  // rows kept their order.
  EXPECT_EQ(ReadFileBytes(c.output), full);
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(stats.rowsWritten, 2);
  EXPECT_EQ(Requests("action_kouhyou_detail_001_"), 0u);
  EXPECT_EQ(Requests("action_kouhyou_detail_"), 2u);
  EXPECT_EQ(host.lastDone, 3) << "skipped businesses are still counted";

  // Nothing to append to: the output failed, nothing is created.
  JobRequest missing = c;
  missing.output = dir / "absent.csv";
  // Appending needs an existing file; a missing one ends the job as OutputFailed rather than
  // creating it.
  EXPECT_EQ(RunJobOnce(missing, o), JobOutcome::OutputFailed);
  EXPECT_FALSE(std::filesystem::exists(missing.output));
}

}  // namespace
}  // namespace pelun

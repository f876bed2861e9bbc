// The engine's options for long runs, which only the command line turns on:
// retries, appending to an existing file, skipping businesses already there.
#include <gtest/gtest.h>

#include "engine/job.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"

namespace pelun {
namespace {

using testsite::Fault;
using test::ReadFileBytes;
using test::TempDir;

// A JobHost that draws nothing. It keeps the last done/total pair from ShowStatus and the code
// passed to EndJob, and LookupCityID always answers with an empty string.
class QuietHost : public JobHost {
 public:
  void InitProgress(int) override {}
  void StepProgress() override {}
  void ShowStatus(const std::string&, int done, int total) override {
    lastDone = done;
    lastTotal = total;
  }
  std::string LookupCityID(int, const std::string&) override { return {}; }
  void EndJob(int r) override { result = r; }
  int result = -1, lastDone = 0, lastTotal = 0;
};

SearchConditions Hokkaido(const TempDir& dir) {
  SearchConditions c;
  // One area, the first prefecture, with its output written into the test's directory.
  c.Areas = {{0, PrefectureNames()[0]}};  // 3 businesses on the stand-in site
  c.OutputPath = dir / "out.csv";
  return c;
}

JobOptions Options(const TempDir& dir) {
  JobOptions o;
  // No pause between requests and a 1 ms retry wait keep the runs fast. retries keeps the
  // JobOptions default, which the first test shows makes no retry.
  o.pause = std::chrono::milliseconds(0);
  o.retryWait = std::chrono::milliseconds(1);
  o.tempFile = dir / "tmp.dat";
  return o;
}

// The stats and the host are copied only after Wait, so they hold final values. result stays -1 if
// EndJob was never called.
int RunJobOnce(const SearchConditions& c, const JobOptions& o, JobStats* stats = nullptr, QuietHost* hostOut = nullptr) {
  QuietHost host;
  TMyThread job(c, host, o);
  job.Start();
  job.Wait();
  if (stats) *stats = job.Stats();
  if (hostOut) *hostOut = host;
  return host.result;
}

class EngineLongRun : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TheSite().ClearFaults();
    test::TheSite().ClearRequests();
  }
  void TearDown() override { test::TheSite().ClearFaults(); }
  std::size_t Requests(const std::string& needle) {
    std::size_t n = 0;
    // Counts the recorded requests whose target contains needle, adding one for each bool that is
    // true.
    for (const auto& r : test::TheSite().Requests()) n += r.target.find(needle) != std::string::npos;
    return n;
  }
};

TEST_F(EngineLongRun, RetriesAreOffByDefaultAndCountedWhenOn) {
  TempDir dir;
  JobStats stats;
  // A 500 on one detail page, once. With no retries, that business gets a row of defaults and its
  // URL goes into failedUrls, yet the job still reports kJobRowsWritten after a single request.
  test::TheSite().SetFault("action_kouhyou_detail_002_", Fault::Status500, 1);
  EXPECT_EQ(RunJobOnce(Hokkaido(dir), Options(dir), &stats), kJobRowsWritten);
  EXPECT_EQ(stats.retriedRequests, 0);
  EXPECT_EQ(stats.defaultRows, 1);
  ASSERT_EQ(stats.failedUrls.size(), 1u);
  EXPECT_NE(stats.failedUrls[0].find("action_kouhyou_detail_002_"), std::string::npos);
  EXPECT_EQ(Requests("action_kouhyou_detail_002_"), 1u);

  test::TheSite().SetFault("action_kouhyou_detail_002_", Fault::Status500, 1);
  test::TheSite().ClearRequests();
  JobOptions o = Options(dir);
  o.retries = 3;
  // The fault fires only once, so the one retry succeeds. That makes 2 requests and no row of
  // defaults.
  EXPECT_EQ(RunJobOnce(Hokkaido(dir), o, &stats), kJobRowsWritten);
  EXPECT_EQ(stats.retriedRequests, 1);
  EXPECT_EQ(stats.defaultRows, 0);
  EXPECT_EQ(Requests("action_kouhyou_detail_002_"), 2u);

  // Retries end: the row of defaults is written as without them.
  test::TheSite().SetFault("action_kouhyou_detail_002_", Fault::Status500);
  test::TheSite().ClearRequests();
  o.retries = 2;
  EXPECT_EQ(RunJobOnce(Hokkaido(dir), o, &stats), kJobRowsWritten);
  EXPECT_EQ(stats.defaultRows, 1);
  EXPECT_EQ(Requests("action_kouhyou_detail_002_"), 3u);
}

TEST_F(EngineLongRun, AppendsWithoutHeaderAndSkipsWhatTheCallerHas) {
  TempDir dir;
  const SearchConditions c = Hokkaido(dir);
  ASSERT_EQ(RunJobOnce(c, Options(dir)), kJobRowsWritten);
  const std::string full = ReadFileBytes(c.OutputPath);

  // Keep the header and the first row, skip that business, append the rest.
  const std::size_t firstRowEnd = full.find("\r\n", full.find("\r\n") + 2) + 2;
  test::WriteFileBytes(c.OutputPath, full.substr(0, firstRowEnd));
  JobOptions o = Options(dir);
  o.appendToOutput = true;
  std::vector<std::string> asked;
  // skipDetail is asked once for each detail URL and answers true only for the first, so that one
  // business is skipped.
  o.skipDetail = [&](const std::string& url) {
    asked.push_back(url);
    return asked.size() == 1;
  };
  test::TheSite().ClearRequests();
  JobStats stats;
  QuietHost host;
  EXPECT_EQ(RunJobOnce(c, o, &stats, &host), kJobRowsWritten);
  // The appended file must equal the full run byte for byte: no second header, and the rows in the
  // same order.
  EXPECT_EQ(ReadFileBytes(c.OutputPath), full);
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(stats.rowsWritten, 2);
  EXPECT_EQ(Requests("action_kouhyou_detail_001_"), 0u);
  // The skipped business's detail page is never fetched, and the other two are fetched once each.
  EXPECT_EQ(Requests("action_kouhyou_detail_"), 2u);
  EXPECT_EQ(host.lastDone, 3) << "skipped businesses are still counted";

  // Nothing to append to: the output failed, nothing is created.
  SearchConditions missing = c;
  missing.OutputPath = dir / "absent.csv";
  // With appendToOutput set and no file to append to, the job fails with kJobOutputFailed and
  // creates nothing.
  EXPECT_EQ(RunJobOnce(missing, o), kJobOutputFailed);
  EXPECT_FALSE(std::filesystem::exists(missing.OutputPath));
}

}  // namespace
}  // namespace pelun

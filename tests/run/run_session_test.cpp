// Runs with their record against the stand-in site: the old file and the
// record beside it stay when a run writes no row; a new file brings its own.
#include "run/run_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "run/failed_list.h"
#include "run/saved_conditions.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Every callback is left empty, so the run reports its progress to no one and the tests read the
// result from Finish alone.
class QuietHost : public JobHost {
 public:
  void OnAreaCount(int) override {}
  void OnAreaStarted() override {}
  void OnStatus(const std::string&, int, int) override {}
  void OnEnded(const JobReport&) override {}
};

// Opens a session with no pause between requests and no retries, so a fault on the test site
// decides a page at the first try, then calls Start, Wait and Finish in that order. If opening or
// finishing fails, the test fails and an empty EndReport is returned, whose checks then fail too.
EndReport RunToTheEnd(const JobRequest& request) {
  JobOptions options;
  options.politeness.pause = std::chrono::milliseconds(0);
  options.politeness.retries = 0;
  auto opened = RunSession::Open(request, false, options);
  EXPECT_TRUE(opened);
  if (!opened) return {};
  RunSession& run = **opened;
  QuietHost host;
  run.Start(host);
  run.Wait();
  auto finished = run.Finish();
  EXPECT_TRUE(finished) << (finished ? "" : finished.error().what());
  return finished ? std::move(*finished) : EndReport{};
}

// Two runs that end without writing a row: a keyword nothing matches, and a site whose root closes
// the connection without an answer.
TEST(RunSession, ARunWithoutRowsLeavesTheOldFileAndItsRecord) {
  struct Case {
    const char* what;
    std::function<void(JobRequest&)> setUp;
    JobOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"nothing found", [](JobRequest& r) { r.keyword = "該当なしの名前"; }, JobOutcome::NothingFound},
      {"site unreachable", [](JobRequest&) { test::TheSite().SetFault("/", testsite::Fault::CloseWithoutAnswer); },
       JobOutcome::SiteUnreachable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    JobRequest request;
    request.prefectures = {"13"};
    request.output = dir / "out.csv";
    c.setUp(request);
    const std::string old = "an earlier run's bytes\r\n";
    // The old output, its saved conditions and its failed list are made first; after the run all
    // three must hold the same bytes.
    WriteFileBytes(request.output, old);
    WriteFileBytes(ConditionsFileOf(request.output), "saved");
    WriteFileBytes(FailedListOf(request.output), "https://x/1\n");
    const EndReport end = RunToTheEnd(request);
    // Faults are cleared right after the run and before any check, so the shared test site answers
    // normally for the next case and the next test.
    test::TheSite().ClearFaults();
    EXPECT_EQ(end.job.outcome, c.outcome);
    EXPECT_TRUE(end.oldFileKept);
    EXPECT_EQ(ReadFileBytes(request.output), old);
    EXPECT_EQ(ReadFileBytes(ConditionsFileOf(request.output)), "saved");
    EXPECT_EQ(ReadFailedList(request.output), std::vector<std::string>{"https://x/1"});
    // Exactly the three files made above remain, so the run left no other file in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 3) << "nothing else beside the file";
  }
}

// A page that never arrived: the new file brings the record of this run.
TEST(RunSession, ANewFileBringsItsOwnRecord) {
  test::TempDir dir;
  JobRequest request;
  request.prefectures = {"01"};
  request.output = dir / "out.csv";
  WriteFileBytes(request.output, "old\r\n");
  WriteFileBytes(FailedListOf(request.output), "https://x/old\n");
  // Every request whose path contains this text answers 500; with no retries, one detail page
  // never arrives while the others still give rows.
  test::TheSite().SetFault("action_kouhyou_detail_002_", testsite::Fault::Status500);
  const EndReport end = RunToTheEnd(request);
  test::TheSite().ClearFaults();
  EXPECT_EQ(end.job.outcome, JobOutcome::RowsWritten);
  // Rows were written, so the old output is replaced, and the failed list now holds only this
  // run's one missing URL, not the old one.
  EXPECT_FALSE(end.oldFileKept);
  EXPECT_NE(ReadFileBytes(request.output), "old\r\n");
  ASSERT_EQ(end.missing.size(), 1u);
  EXPECT_EQ(ReadFailedList(request.output), end.missing);
  const auto saved = ConditionsFromJson(ReadFileBytes(ConditionsFileOf(request.output)));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->SameConditions(request));
}

}  // namespace
}  // namespace pelun

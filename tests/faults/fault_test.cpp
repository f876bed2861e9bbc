// Whole jobs against a misbehaving stand-in site, and against a disk that
// goes away. After every fault the CSV file must hold whole, well-formed rows:
// each row the row of the business its detail URL names (or, where that page
// did not arrive, that URL's row of defaults), never a neighbour's row; the
// temporary file gone; and the job's result what the front end should hear.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lists/row.h"
#include "engine/detail.h"
#include "engine/job.h"
#include "engine/search_body.h"
#include "site/catalog.h"
#include "testsite/site.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"
#include "transport/fetch_testing.h"
#include "base/text.h"

namespace pelun {
namespace {

using testsite::Business;
using testsite::BusinessesOf;
using testsite::Fault;

const char kListingNeedle[] = "action_kouhyou_pref_search_search";

// ---- Reading the CSV file back.

std::vector<std::string> ParseCsvLine(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size() && line[i] == '"') {
    std::string f;
    for (++i; i < line.size(); ++i) {
      if (line[i] == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          f += '"';
          ++i;
        } else {
          break;
        }
      } else {
        f += line[i];
      }
    }
    fields.push_back(f);
    i += 1;                                      // closing quote
    if (i < line.size() && line[i] == ',') ++i;  // separator
  }
  return fields;
}

struct Csv {
  std::string header;
  std::vector<std::string> lines;  // without CR LF
  bool wellFormed = true;          // every line ended by CR LF
};

Csv ReadCsv(const std::filesystem::path& path) {
  const std::string bytes = test::ReadFileBytes(path);
  Csv csv;
  std::size_t start = 0;
  bool first = true;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      csv.wellFormed = false;
      break;
    }
    const std::string line = bytes.substr(start, end - start);
    if (first)
      csv.header = line + "\r\n";
    else
      csv.lines.push_back(line);
    first = false;
    start = end + 2;
  }
  return csv;
}

const Business* FindByUrl(const std::string& url) {
  for (const Business& b : testsite::SampleBusinesses()) {
    if (url.find("JigyosyoCd=" + b.BusinessCode() + "&ServiceCd=" + b.serviceCd) != std::string::npos &&
        url.find("/" + PrefectureCode(b.pref) + "/") != std::string::npos) {
      return &b;
    }
  }
  return nullptr;
}

enum class RowKind { Full, Defaults, Partial, Other };

// What a row is: the full row of its business, its row of defaults, a row
// whose leading fields are its business's and the rest defaults (a page cut
// short), or anything else (a fault in the program).
RowKind Classify(const std::string& line) {
  const auto fields = ParseCsvLine(line);
  if (fields.size() != kCsvBaseColumns) return RowKind::Other;
  const std::string url = fields[kColDetailUrl];
  const BusinessRow defaults = BusinessRow::WithDefaults(url);
  bool allDefaults = true;
  for (int i = 0; i < kCsvBaseColumns; ++i) allDefaults = allDefaults && fields[i] == defaults[i];
  if (allDefaults) return RowKind::Defaults;
  const Business* b = FindByUrl(url);
  if (!b) return RowKind::Other;
  const auto expected = testsite::ExpectedRow(*b, url);
  if (fields == expected) return RowKind::Full;
  // Every field either the business's own value or the default.
  for (int i = 0; i < kCsvBaseColumns; ++i) {
    if (fields[i] != expected[i] && fields[i] != defaults[i]) return RowKind::Other;
  }
  return RowKind::Partial;
}

// ---- A front end that records what it is told.

class Host : public JobHost {
 public:
  std::function<void(int done)> onStatus;
  std::function<void(int step)> onStep;
  std::vector<JobOutcome> results;
  int steps = 0;
  void OnAreaCount(int) override {}
  void OnAreaStarted() override {
    ++steps;
    if (onStep) onStep(steps);
  }
  void OnStatus(const std::string&, int done, int) override {
    if (onStatus) onStatus(done);
  }
  void OnEnded(const JobReport& report) override { results.push_back(report.outcome); }
};

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    detail::SetStallLimitsForTesting(0, 0);
  }
  static void Reset() {
    test::TheSite().ClearFaults();
    test::TheSite().ClearOverrides();
    test::TheSite().ClearRequests();
  }
  static testsite::Site& Site() { return test::TheSite(); }

  JobRequest Prefectures(std::initializer_list<int> numbers, bool updatedOnly = false) {
    JobRequest c;
    for (const int n : numbers) c.prefectures.push_back(PrefectureCode(n));
    c.updatedOnly = updatedOnly;
    c.output = dir / "out" / "list.csv";
    std::filesystem::create_directories(dir / "out");
    // Each case a run of its own: a run without rows would keep the file of
    // the case before.
    std::error_code ec;
    std::filesystem::remove(c.output, ec);
    return c;
  }
  static JobOptions Options() {
    JobOptions o;
    o.politeness.pause = std::chrono::milliseconds(0);
    return o;
  }

  struct Outcome {
    Csv csv;
    std::optional<JobOutcome> result;
    JobReport stats;
    std::map<RowKind, int> kinds;
    int Count(RowKind k) const {
      const auto it = kinds.find(k);
      return it == kinds.end() ? 0 : it->second;
    }
  };
  Outcome Run(const JobRequest& c, Host& host) {
    Outcome out;
    {
      Job job(c, host, Options());
      job.Start();
      job.Wait();
      EXPECT_FALSE(job.Running());
      out.stats = job.Report();
    }
    EXPECT_EQ(host.results.size(), 1u);
    if (!host.results.empty()) out.result = host.results.front();
    if (std::filesystem::exists(c.output)) {
      out.csv = ReadCsv(c.output);
      EXPECT_TRUE(out.csv.wellFormed) << "a line without CR LF";
      EXPECT_EQ(out.csv.header, CsvHeaderLine(c.updatedOnly));
      // The file is closed: it can be renamed and reopened with its whole content.
      const auto moved = c.output.string() + ".moved";
      std::filesystem::rename(c.output, moved);
      std::filesystem::rename(moved, c.output);
      for (const auto& line : out.csv.lines) {
        const std::string base = c.updatedOnly ? line.substr(0, line.rfind(",\"")) : line;
        const RowKind kind = Classify(base);
        ++out.kinds[kind];
        EXPECT_NE(kind, RowKind::Other) << Cp932ToUtf8(line);
      }
    }
    return out;
  }
  Outcome Run(const JobRequest& c) {
    Host host;
    return Run(c, host);
  }

  test::TempDir dir;
};

// The stand-in's detail page of `b`, for overrides.
std::string DetailNeedle(const Business& b) {
  return "JigyosyoCd=" + b.BusinessCode() + "&ServiceCd=" + b.serviceCd + "&";
}

// ---- The site cannot be reached.

TEST_F(FaultTest, SiteDownForTheWholeJob) {
  Site().Stop();
  const Outcome search = Run(Prefectures({1, 13}));
  const Outcome latest = Run(Prefectures({1, 13}, true));
  Site().Start();
  EXPECT_EQ(search.result, JobOutcome::SiteUnreachable);
  EXPECT_TRUE(search.csv.lines.empty());
  EXPECT_EQ(latest.result, JobOutcome::SiteUnreachable);
  EXPECT_TRUE(latest.csv.lines.empty());
}

TEST_F(FaultTest, SiteGoesDownBetweenAreas) {
  Host host;
  host.onStep = [&](int step) {
    if (step == 2) Site().Stop();
  };
  const Outcome out = Run(Prefectures({1, 13, 47}), host);
  Site().Start();
  // 北海道's three rows, nothing for the areas after.
  ASSERT_EQ(out.csv.lines.size(), 3u);
  EXPECT_EQ(out.Count(RowKind::Full), 3);
  EXPECT_EQ(out.result, JobOutcome::RowsWritten);
}

// ---- Pages cut short, stalled, refused, redirected.

TEST_F(FaultTest, ListingCutOffMidBody) {
  Site().SetFault(kListingNeedle, Fault::CutOffBody);
  const Outcome out = Run(Prefectures({13}));
  // A half listing is never read: no business of it is fetched, and the
  // area is reported as not collected whole.
  EXPECT_TRUE(out.csv.lines.empty());
  ASSERT_EQ(out.stats.incompleteAreas.size(), 1u);
  EXPECT_EQ(out.stats.incompleteAreas[0].name, "東京都");
  EXPECT_EQ(out.result, JobOutcome::NothingFound);
}

TEST_F(FaultTest, DetailPagesCutOffStalledOrRefused) {
  detail::SetStallLimitsForTesting(1, 2);
  const auto hokkaido = BusinessesOf(1);  // three businesses
  struct Case {
    Fault fault;
    RowKind kind;  // of the faulty business's row
  };
  for (const Case& c : {Case{Fault::CutOffBody, RowKind::Partial}, Case{Fault::Stall, RowKind::Partial},
                        Case{Fault::StallBeforeAnswer, RowKind::Defaults},
                        Case{Fault::CloseWithoutAnswer, RowKind::Defaults}, Case{Fault::Status500, RowKind::Defaults},
                        Case{Fault::Status404, RowKind::Defaults}, Case{Fault::RedirectLoop, RowKind::Defaults}}) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    Reset();
    Site().SetFault(DetailNeedle(*hokkaido[1]), c.fault);
    const Outcome out = Run(Prefectures({1}));
    ASSERT_EQ(out.csv.lines.size(), 3u);
    EXPECT_EQ(Classify(out.csv.lines[0]), RowKind::Full);
    EXPECT_EQ(Classify(out.csv.lines[1]), c.kind);
    EXPECT_EQ(Classify(out.csv.lines[2]), RowKind::Full);
    EXPECT_EQ(out.result, JobOutcome::RowsWritten);
    // The front end is told which page did not arrive whole.
    ASSERT_EQ(out.stats.failedUrls.size(), 1u);
    EXPECT_NE(out.stats.failedUrls[0].find(DetailNeedle(*hokkaido[1])), std::string::npos);
  }
}

TEST_F(FaultTest, ListingOrFormAnsweredWithErrorsYieldsNothingForTheArea) {
  for (const auto& [needle, fault] : std::vector<std::pair<std::string, Fault>>{
           {std::string("GET /13/index.php?") + kListingNeedle, Fault::Status500},
           {std::string("GET /13/index.php?") + kListingNeedle, Fault::Status404},
           {std::string("GET /13/index.php?") + kListingNeedle, Fault::RedirectLoop},
           {"POST /13/", Fault::Status500},
           {"POST /13/", Fault::Status404},
           {"GET /13/index.php?action_kouhyou_pref_latestinfo_list", Fault::Status500}}) {
    SCOPED_TRACE(needle);
    Reset();
    Site().SetFault(needle, fault);
    const bool latest = needle.find("latestinfo") != std::string::npos;
    const Outcome out = Run(Prefectures({1, 13, 47}, latest));
    // 北海道 and 沖縄県 in full, 東京都 nothing (and nothing of 北海道 twice).
    std::size_t expected = 0;
    for (int pref : {1, 47}) {
      for (const Business* b : BusinessesOf(pref)) expected += latest && b->updateIcons.empty() ? 0 : 1;
    }
    EXPECT_EQ(out.csv.lines.size(), expected);
    EXPECT_EQ(out.Count(RowKind::Full), static_cast<int>(expected));
    EXPECT_EQ(out.result, JobOutcome::RowsWritten);
  }
}

// ---- Pages that are not what they should be.

TEST_F(FaultTest, StrangeDetailPages) {
  const Business& b = *BusinessesOf(1)[0];
  const std::string page = testsite::DetailPage(b);
  // The site's markup without a line break is read as a document.
  const std::string oneLine = testsite::InLayout(testsite::SiteDetailPage(b), testsite::DetailLayout::OneLine);
  std::string big = page;
  std::string filler;
  while (filler.size() < 5u * 1024 * 1024) filler += "<p class=\"filler\">　　介護サービス情報の公表　　</p>\r\n";
  big.insert(big.find("<div id=\"contents\">"), filler);

  struct Case {
    const char* name;
    std::string body;
    RowKind kind;
  };
  for (const Case& c :
       {Case{"Shift-JIS bytes", Cp932Literal(page), RowKind::Partial}, Case{"no line breaks", oneLine, RowKind::Full},
        Case{"5 MB", big, RowKind::Full}, Case{"NUL bytes", std::string(100000, '\0'), RowKind::Defaults},
        Case{"empty", "", RowKind::Defaults}}) {
    SCOPED_TRACE(c.name);
    Reset();
    Site().SetOverride(DetailNeedle(b), c.body);
    const Outcome out = Run(Prefectures({1}));
    ASSERT_EQ(out.csv.lines.size(), 3u);
    EXPECT_EQ(Classify(out.csv.lines[0]), c.kind);
    EXPECT_EQ(Classify(out.csv.lines[1]), RowKind::Full);
    EXPECT_EQ(out.result, JobOutcome::RowsWritten);
  }
  // A Shift-JIS page keeps only what is plain ASCII: the map link's coordinates.
  Reset();
  Site().SetOverride(DetailNeedle(b), Cp932Literal(page));
  const auto fields = ParseCsvLine(Run(Prefectures({1})).csv.lines.at(0));
  EXPECT_EQ(fields[kColLatitude], b.latitude);
  EXPECT_EQ(fields[kColName], "");
}

TEST_F(FaultTest, StrangeListsAndListings) {
  const std::string listingNeedle = std::string("GET /13/index.php?") + kListingNeedle;
  auto pair = [](const Business& b) {
    return "{\"PrefCd\":\"13\",\"JigyosyoCd\":\"" + b.jigyosyoCd + "\",\"JigyosyoSubCd\":\"00\",\"ServiceCd\":\"" +
           b.serviceCd + "\",\"JigyosyoName\":\"x\"}";
  };
  const auto tokyo = BusinessesOf(13);
  struct Case {
    const char* name;
    std::string body;
    std::size_t rows;
    std::size_t maxListingRequests;
  };
  for (const Case& c : {
           Case{"total 3 holding 1",
                "{\"status\":\"success\",\"pager\":{\"count\":50,\"total\":3,\"offset\":0},\"data\":[" +
                    pair(*tokyo[0]) + "]}",
                1, 2},
           Case{"total 1,000,000 holding 2",
                "{\"status\":\"success\",\"pager\":{\"count\":50,\"total\":1000000,\"offset\":0},\"data\":[" +
                    pair(*tokyo[0]) + "," + pair(*tokyo[1]) + "]}",
                2, 2},
           Case{"NUL bytes", std::string(4096, '\0'), 0, 1},
           Case{"5 MB without the pairs", "{\"status\":\"success\",\"x\":\"" + std::string(5u << 20, 'x') + "\"}", 0,
                1},
           Case{"Shift-JIS total",
                Cp932Literal("{\"status\":\"成功\",\"pager\":{\"count\":50,\"total\":2,\"offset\":0},\"data\":[") +
                    pair(*tokyo[0]) + "," + pair(*tokyo[1]) + "]}",
                2, 2},
       }) {
    SCOPED_TRACE(c.name);
    Reset();
    Site().SetOverride(listingNeedle, c.body, "application/json");
    const Outcome out = Run(Prefectures({13}));
    EXPECT_EQ(out.csv.lines.size(), c.rows);
    EXPECT_EQ(out.Count(RowKind::Full), static_cast<int>(c.rows));
    std::size_t listings = 0;
    for (const auto& r : Site().Requests()) listings += r.target.find(kListingNeedle) != std::string::npos;
    EXPECT_GE(listings, 1u);
    EXPECT_LE(listings, c.maxListingRequests);
  }

  // Latest-updates lists without line breaks, or of NUL bytes: nothing listed.
  std::string oneLine;
  for (char ch : testsite::LatestListPage(13)) {
    if (ch != '\n' && ch != '\r') oneLine += ch;
  }
  for (const std::string& body : {oneLine, std::string(4096, '\0')}) {
    Reset();
    Site().SetOverride("latestinfo_list", body);
    const Outcome out = Run(Prefectures({13}, true));
    EXPECT_TRUE(out.csv.lines.empty());
    EXPECT_EQ(out.result, JobOutcome::NothingFound);
  }
}

// ---- The disk.

TEST_F(FaultTest, OutputFolderRemovedDuringTheJob) {
  Host host;
  const auto c = Prefectures({1});
  host.onStatus = [&](int done) {
    if (done == 2) std::filesystem::remove_all(c.output.parent_path());
  };
  {
    Job job(c, host, Options());
    job.Start();
    job.Wait();
  }
  // The file went with its folder: the front end must not offer to open it.
  ASSERT_EQ(host.results.size(), 1u);
  EXPECT_EQ(host.results[0], JobOutcome::OutputFailed);
  EXPECT_FALSE(std::filesystem::exists(c.output));
}

TEST_F(FaultTest, DiskFullDuringTheLatestList) {
  const auto c = Prefectures({1, 13}, true);
  Host host;
  host.onStatus = [&](int done) {
    if (done != 1) return;
    // Point the open CSV file at /dev/full: every later write fails.
    const auto target = std::filesystem::canonical(c.output);
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(entry.path(), ec) == target && !ec) {
        ::dup2(full, std::stoi(entry.path().filename().string()));
      }
    }
    ::close(full);
  };
  const Outcome out = Run(c, host);
  // 北海道's first listed business was written before the disk filled up.
  EXPECT_EQ(out.csv.lines.size(), 1u);
  EXPECT_EQ(out.result, JobOutcome::OutputFailed);
  // Nothing of 東京都 was even asked for.
  for (const auto& r : Site().Requests()) EXPECT_EQ(r.target.find("/13/"), std::string::npos);
}

}  // namespace
}  // namespace pelun

// Lists read whole and row by row (lists/list_file.h), on small lists made
// here. Their merge and comparison are tests/run/sync_merge_test.cpp's.
#include <gtest/gtest.h>

#include "lists/row.h"
#include "lists/list_file.h"
#include "lists/csv_line.h"
#include "lists/business_key.h"
#include "run/end_report.h"
#include "tests/support/list_problem.h"
#include "tests/support/list_rows.h"
#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun {
namespace {

using test::BadLineOf;
using test::ProblemOf;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

using test::Line;
using test::Url;

TEST(ListFile, ReadsEitherModeAndRefusesWhatIsNotOurs) {
  TempDir dir;
  const std::string a = Line("0110100001", "110", "あ"), b = Line("1310100001", "110", "い\"引用\"");
  // Each case gives the file's bytes and the problem the reader should report, none when the list
  // is accepted; row count and mode matter only for accepted lists.
  const struct {
    const char* name;
    std::string bytes;
    std::optional<ListProblem> problem;
    std::size_t rows;
    bool updatedOnly;
  } cases[] = {
      {"33 columns", CsvHeaderLine(false) + a + "\r\n" + b + "\r\n", std::nullopt, 2, false},
      {"34 columns", CsvHeaderLine(true) + Line("0110100001", "110", "あ", "新規事業所") + "\r\n", std::nullopt, 1,
       true},
      {"the header alone", CsvHeaderLine(false), std::nullopt, 0, false},
      {"another header", "\"a\",\"b\"\r\n", ListProblem::ForeignFile, 0, false},
      {"empty", "", ListProblem::ForeignFile, 0, false},
      {"a row of 34 in a list of 33", CsvHeaderLine(false) + Line("0110100001", "110", "あ", "x") + "\r\n",
       ListProblem::ForeignLine, 0, false},
      {"a row not quoted", CsvHeaderLine(false) + a + "\r\n1,2\r\n", ListProblem::ForeignLine, 0, false},
      {"cut off", CsvHeaderLine(false) + a + "\r\n" + b.substr(0, 20), ListProblem::CutOff, 0, false},
      {"a header cut off", CsvHeaderLine(false).substr(0, 30), ListProblem::CutOff, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir / "list.csv", c.bytes);
    const auto read = ReadListFile(dir / "list.csv");
    EXPECT_EQ(ProblemOf(read), c.problem);
    // Row by row: the same judgement, the same rows before it.
    std::size_t streamed = 0;
    int modes = 0;
    // The mode callback adds 1 for an ordinary list and 2 for an updated-only one, so the total
    // tells which mode was reported.
    const auto streamRead = StreamListFile(
        dir / "list.csv", [&](bool updatedOnly) { modes += 1 + updatedOnly; }, [&](std::string_view) { ++streamed; });
    EXPECT_EQ(ProblemOf(streamRead), c.problem);
    // Streaming must blame the same line as the whole read, not merely report the same kind of
    // problem.
    EXPECT_EQ(BadLineOf(streamRead), BadLineOf(read));
    if (c.problem == std::nullopt) {
      EXPECT_EQ(streamed, c.rows);
      EXPECT_EQ(modes, c.updatedOnly ? 2 : 1);
    }
    if (c.problem == ListProblem::ForeignLine) {
      EXPECT_EQ(BadLineOf(read), c.bytes.find("1,2") == std::string::npos ? 2u : 3u);
    }
    if (c.problem != std::nullopt) {
      EXPECT_NE(ListErrorSentence(read.error()), "");
      continue;
    }
    EXPECT_EQ(read->Size(), c.rows);
    EXPECT_EQ(read->UpdatedOnly(), c.updatedOnly);
  }
  // A file that does not exist gets its own problem, apart from an empty or foreign one.
  EXPECT_EQ(ProblemOf(ReadListFile(dir / "none.csv")), ListProblem::Missing);
  EXPECT_EQ(ProblemOf(StreamListFile(
                dir / "none.csv", [](bool) {}, [](std::string_view) {})),
            ListProblem::Missing);

  // Written back: the same bytes.
  const std::string bytes = CsvHeaderLine(false) + a + "\r\n" + b + "\r\n";
  WriteFileBytes(dir / "list.csv", bytes);
  const auto read = ReadListFile(dir / "list.csv");
  ASSERT_TRUE(read);
  // Writing back the two rows just read gives the original bytes exactly, and no copy.csv.part is
  // left beside the copy.
  EXPECT_TRUE(WriteListFile(dir / "copy.csv", false, {read->Row(0), read->Row(1)}));
  EXPECT_EQ(ReadFileBytes(dir / "copy.csv"), bytes);
  EXPECT_FALSE(std::filesystem::exists(dir / "copy.csv.part"));
}

TEST(ListFile, ALargeFileReadRowByRowGivesEveryRowWhole) {
  // Larger than the reader's chunk, rows of many lengths, so that rows and
  // their CR LF fall across the chunks' ends.
  TempDir dir;
  std::string bytes = CsvHeaderLine(false);
  std::vector<std::string> lines;
  // Rows are added until the file passes 9 MiB (9 << 20 bytes); the number in each key starts at
  // 10000000 so every key has the same width, and i % 997 bytes of padding vary the row lengths.
  for (int i = 0; bytes.size() < (9u << 20); ++i) {
    lines.push_back(
        Line("13" + std::to_string(10000000 + i), "110", std::string(static_cast<std::size_t>(i % 997), 'x')));
    bytes += lines.back() + "\r\n";
  }
  WriteFileBytes(dir / "big.csv", bytes);
  std::size_t n = 0;
  bool same = true;
  EXPECT_TRUE(StreamListFile(
      dir / "big.csv", [](bool) {},
      [&](std::string_view line) {
        same = same && n < lines.size() && line == lines[n];
        ++n;
      }));
  EXPECT_TRUE(same);
  EXPECT_EQ(n, lines.size());
  // Cut off in the middle of a later chunk.
  WriteFileBytes(dir / "big.csv", bytes.substr(0, bytes.size() - 100));
  n = 0;
  EXPECT_EQ(ProblemOf(StreamListFile(
                dir / "big.csv", [](bool) {}, [&](std::string_view) { ++n; })),
            ListProblem::CutOff);
  EXPECT_EQ(n, lines.size() - 1);
}

TEST(ListFile, ScannedFieldsAndTheRowsPlace) {
  std::vector<std::string_view> f;
  // Scanned fields are views without their outer quotes; FieldValue turns a doubled quote into a
  // single one, and an empty quoted field scans as empty.
  ASSERT_TRUE(ScanRowLine(R"("a","b""c","")", f));
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(FieldValue(f[1]), "b\"c");
  EXPECT_EQ(f[2], "");
  // Refused: an unquoted field, an unclosed quote, a quote left open after a doubled one, a
  // trailing comma, a space between fields, and an empty line.
  for (const char* bad : {R"("a",b)", R"("a)", R"("a"")", R"("a","b",)", R"("a" ,"b")", ""})
    EXPECT_FALSE(ScanRowLine(bad, f)) << bad;
  // The row's place comes from its URL: the prefecture, and a key of the business number and
  // service code written as 1310100001-00 110.
  const RowOrder o = RowOrderOf(Url("13", "1310100001", "110"));
  EXPECT_EQ(o.prefecture, "13");
  EXPECT_EQ(o.key, "1310100001-00 110");
  // A URL without those parts gives an empty prefecture.
  EXPECT_EQ(PrefectureOfUrl("https://x/index.php"), "");
}

}  // namespace
}  // namespace pelun

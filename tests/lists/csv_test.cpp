/*
 * Tests the CSV output format and its file writer: the header line in both modes, a row of
 * defaults, field quoting, and CsvFile on a new file, in a folder that does not exist, and on a
 * full disk. Expected text is held as UTF-8 and converted with Cp932Literal, so every comparison
 * is made on code page 932 bytes. The file tests call Open, then AppendRow, then Close, and read
 * the written bytes back from disk.
 */
#include "lists/csv_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun {
namespace {

// The 33 quoted column names of the ordinary list; the updated-only header adds a 34th, 更新種別, as
// the next test shows.
const char* const kOrdinaryHeader =
    "\"介護保険事業所番号\",\"事業所名\",\"事業所名読み\",\"介護サービスの種類\",\"郵便番号\",\"住所\","
    "\"電話番号\",\"FAX番号\",\"URL（連絡先）\",\"管理者\",\"管理者役職\",\"事業開始日\",\"事業指定日\","
    "\"直近更新日\",\"法人種別\",\"法人名\",\"法人名読み\",\"法人番号\",\"法人郵便番号\",\"法人住所\","
    "\"法人電話番号\",\"法人FAX番号\",\"法人URL\",\"法人代表者\",\"法人代表者役職\",\"法人設立年月日\","
    "\"生活保護の介護扶助を行う機関の指定\",\"登録喀痰吸引等事業者の有無\",\"事業所交通手段\","
    "\"緯度（世界測地系）\",\"経度（世界測地系）\",\"記入日\",\"詳細ページURL\"";

TEST(CsvFormat, HeaderLinesOfBothModes) {
  EXPECT_EQ(CsvHeaderLine(false), Cp932Literal(kOrdinaryHeader) + "\r\n");
  EXPECT_EQ(CsvHeaderLine(true), Cp932Literal(std::string(kOrdinaryHeader) + ",\"更新種別\"") + "\r\n");
}

TEST(CsvFormat, RowOfDefaults) {
  const auto row = BusinessRow::WithDefaults("https://h/x?a=1&b=2");
  std::string expected;
  // The defaults are 26 empty fields, two of なし, four more empty ones and the URL last: 26 + 2 + 4
  // + 1 = 33 columns.
  for (int i = 0; i < 26; ++i) expected += "\"\",";
  expected += Cp932Literal("\"なし\",\"なし\",") + "\"\",\"\",\"\",\"\",\"https://h/x?a=1&b=2\"\r\n";
  EXPECT_EQ(CsvRowLine(row, false), expected);

  auto updated = row;
  updated[kColUpdateType] = Cp932Literal("新規事業所、公表情報更新");
  // In updated-only mode the same 33 fields are followed by the update type as a 34th, so the
  // expected line drops the ordinary line's closing CR LF and then appends that field.
  EXPECT_EQ(CsvRowLine(updated, true),
            expected.substr(0, expected.size() - 2) + Cp932Literal(",\"新規事業所、公表情報更新\"") + "\r\n");
}

TEST(CsvFormat, QuotesAreDoubledAndCommasStayInside) {
  const std::string fields[] = {"say \"hi\"", "a,b", "", "&amp;", "\""};
  // Every field is quoted, even an empty one, and an inner quote is doubled, so a lone quote
  // becomes four quote characters; &amp; is written as it stands.
  EXPECT_EQ(FormCsvLine(fields, 5), "\"say \"\"hi\"\"\",\"a,b\",\"\",\"&amp;\",\"\"\"\"\r\n");
}

TEST(CsvFile, WritesHeaderAndRowsWithCrLfAndNoBom) {
  test::TempDir dir;
  const auto path = dir / "out.csv";
  // Old bytes are put in the file first, so the exact comparison below shows that Open replaces
  // them rather than writing after them.
  test::WriteFileBytes(path, "old content that is longer than nothing");
  CsvFile csv;
  ASSERT_TRUE(csv.Open(path, false));
  // A row is on disk as soon as it is appended.
  auto row = BusinessRow::WithDefaults("u1");
  row[kColName] = Cp932Literal("事業所\"甲\"");
  ASSERT_TRUE(csv.AppendRow(row));
  EXPECT_EQ(test::ReadFileBytes(path), CsvHeaderLine(false) + CsvRowLine(row, false));
  ASSERT_TRUE(csv.AppendRow(BusinessRow::WithDefaults("u2")));
  EXPECT_TRUE(csv.Close());
  EXPECT_EQ(csv.RowsWritten(), 2);

  const std::string bytes = test::ReadFileBytes(path);
  EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
  // Every line ends with CR LF, and there are exactly three of them.
  int lines = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ++lines;
      ASSERT_GT(i, 0u);
      EXPECT_EQ(bytes[i - 1], '\r');
    } else if (bytes[i] == '\r') {
      ASSERT_LT(i + 1, bytes.size());
      EXPECT_EQ(bytes[i + 1], '\n');
    }
  }
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

TEST(CsvFile, UncreatableFileIsReportedAndNothingIsWritten) {
  test::TempDir dir;
  CsvFile csv;
  EXPECT_FALSE(csv.Open(dir / "no-such-folder" / "out.csv", false));
  EXPECT_FALSE(csv.IsOpen());
  EXPECT_FALSE(csv.AppendRow(BusinessRow::WithDefaults("u")));
  // A failed Open does not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

TEST(CsvFile, DiskFullIsNoticed) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  CsvFile csv;
  // The header may sit in the stream's buffer; the flush after it fails.
  const bool opened = csv.Open("/dev/full", false);
  // Either Open fails already or the first append does; either way WriteFailed reports it and
  // Close returns false.
  EXPECT_FALSE(opened && csv.AppendRow(BusinessRow::WithDefaults("u")));
  EXPECT_TRUE(csv.WriteFailed());
  EXPECT_FALSE(csv.Close());
}

}  // namespace
}  // namespace pelun

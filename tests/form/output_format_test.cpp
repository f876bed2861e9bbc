// The save dialog's file types and the format each stands for, and the
// settings key that remembers the last one chosen.
#include "form/output_format.h"

#include <gtest/gtest.h>

#include "form/settings_record.h"
#include "tests/support/temp_dir.h"

namespace pelun::test {
namespace {

TEST(OutputFormat, TheDialogListsCsvFirstThenTheWorkbook) {
  const auto& types = SaveFileTypes();
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].format, OutputFormat::Csv);
  EXPECT_EQ(types[0].name, "CSVファイル (*.csv)");
  EXPECT_EQ(types[0].pattern, "*.csv");
  EXPECT_EQ(types[1].format, OutputFormat::Workbook);
  EXPECT_EQ(types[1].name, "Excel ブック (*.xlsx)");
  EXPECT_EQ(types[1].pattern, "*.xlsx");

  struct Case {
    int index;
    OutputFormat format;
  };
  for (const Case& c : {Case{0, OutputFormat::Csv}, Case{1, OutputFormat::Workbook}, Case{2, OutputFormat::Csv},
                        Case{-1, OutputFormat::Csv}}) {
    EXPECT_EQ(FormatOfFileType(c.index), c.format) << c.index;
  }
  EXPECT_EQ(FileTypeIndexOf(OutputFormat::Csv), 0);
  EXPECT_EQ(FileTypeIndexOf(OutputFormat::Workbook), 1);
}

TEST(OutputFormat, TheChosenTypeGivesTheNameItsExtension) {
  struct Case {
    OutputFormat format;
    const char* chosen;
    const char* written;
  };
  const Case cases[] = {
      {OutputFormat::Workbook, "/home/u/一覧", "/home/u/一覧.xlsx"},
      {OutputFormat::Workbook, "/home/u/一覧.XLSX", "/home/u/一覧.XLSX"},
      {OutputFormat::Workbook, "/home/u/一覧.csv", "/home/u/一覧.csv.xlsx"},
      {OutputFormat::Csv, "/home/u/一覧", "/home/u/一覧.csv"},
      {OutputFormat::Csv, "/home/u/一覧.Csv", "/home/u/一覧.Csv"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithExtensionOf(c.format, c.chosen), c.written) << c.chosen;
  EXPECT_EQ(FormatOfName("a.xLsX"), OutputFormat::Workbook);
  EXPECT_EQ(FormatOfName("a.csv"), OutputFormat::Csv);
  EXPECT_EQ(FormatOfName("xlsx"), OutputFormat::Csv);
  EXPECT_EQ(ProposedNameFor(OutputFormat::Csv), "介護事業所一覧.csv");
  EXPECT_EQ(ProposedNameFor(OutputFormat::Workbook), "介護事業所一覧.xlsx");
}

// The file type chosen last: absent means CSV; it is written only once it
// differs from CSV or the file already has it, so a file whose user never
// chose a workbook stays byte for byte as it was.
TEST(OutputFormat, TheSettingsRememberTheLastFileType) {
  TempDir dir;
  const auto file = dir / "pelun.ini";
  WriteFileBytes(file, "[Config]\r\nService=3\r\nMine=1\r\n");
  ASSERT_TRUE(SaveSettingsFile(file, SettingsRecord{}));
  const std::string csvOnly = ReadFileBytes(file);
  EXPECT_EQ(csvOnly.find("FileType"), std::string::npos);
  EXPECT_EQ(LoadSettingsFile(file)->fileType, 0);

  SettingsRecord workbook;
  workbook.fileType = FileTypeIndexOf(OutputFormat::Workbook);
  ASSERT_TRUE(SaveSettingsFile(file, workbook));
  EXPECT_NE(ReadFileBytes(file).find("\r\nFileType=1\r\n"), std::string::npos);
  EXPECT_NE(ReadFileBytes(file).find("Mine=1\r\n"), std::string::npos) << "unknown keys are kept";
  EXPECT_EQ(FormatOfFileType(LoadSettingsFile(file)->fileType), OutputFormat::Workbook);

  // Back to CSV: the key stays, with CSV's index.
  ASSERT_TRUE(SaveSettingsFile(file, SettingsRecord{}));
  EXPECT_NE(ReadFileBytes(file).find("\r\nFileType=0\r\n"), std::string::npos);
  EXPECT_EQ(FormatOfFileType(LoadSettingsFile(file)->fileType), OutputFormat::Csv);

  // A value this program does not know reads as CSV.
  WriteFileBytes(file, "[Config]\r\nFileType=7\r\n");
  EXPECT_EQ(FormatOfFileType(LoadSettingsFile(file)->fileType), OutputFormat::Csv);
}

}  // namespace
}  // namespace pelun::test

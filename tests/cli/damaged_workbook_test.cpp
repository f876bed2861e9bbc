// A workbook damaged or not ours, handed to every command that reads one:
// each refuses it with a sentence that says why, and leaves every file as it
// was (no part file, nothing replaced, nothing fetched).
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdint>
#include <filesystem>
#include <map>

#include "lists/csv_to_workbook.h"
#include "lists/row.h"
#include "lists/workbook_summary.h"
#include "tests/cli/process.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;
using test::Cli;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Reads `bytes` bytes at `at` as a little-endian number, taking the highest byte first and
// shifting it left. For example, the bytes 0x34 0x12 with bytes=2 give 0x1234.
std::uint32_t Le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// Where `member`'s packed bytes begin in the zip, and where its CRC stands
// in the zip's directory.
std::size_t DataOf(const std::string& zip, const std::string& member) {
  // Walks each local header. The member name starts 30 bytes in, and the packed data start after
  // the name and the extra field, whose lengths sit at offsets 26 and 28. It returns npos when no
  // header carries that name.
  for (std::size_t at = zip.find("PK\x03\x04"); at != std::string::npos; at = zip.find("PK\x03\x04", at + 4))
    if (zip.compare(at + 30, member.size(), member) == 0) return at + 30 + Le(zip, at + 26, 2) + Le(zip, at + 28, 2);
  return std::string::npos;
}
std::size_t DirectoryCrcOf(const std::string& zip, const std::string& member) {
  // In a central-directory entry the name starts 46 bytes in, and the CRC-32 sits at offset 16.
  for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4))
    if (zip.compare(at + 46, member.size(), member) == 0) return at + 16;
  return std::string::npos;
}

// Every file in `dir` with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  // Lists only the top level of dir, keyed by file name. Comparing two snapshots shows any file
  // that was added, removed or changed in content.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = ReadFileBytes(entry.path());
  return files;
}

class DamagedWorkbook : public ::testing::Test {
 protected:
  // Builds a one-row CSV and turns it into good.xlsx and into out.xlsx, an existing file for
  // convert to target. The CSV is then deleted so that only workbooks remain. Clearing the site's
  // requests means the final check sees only what the commands fetched.
  void SetUp() override {
    BusinessRow row = BusinessRow::WithDefaults(
        "https://www.kaigokensaku.mhlw.go.jp/01/index.php?action_kouhyou_detail_001_kihon=true&JigyosyoCd=0110100001-00"
        "&ServiceCd=110");
    row[kColJigyosyoNo] = "0110100001";
    row[kColName] = Cp932Literal("ひまわり");
    WriteFileBytes(dir_ / "good.csv", CsvHeaderLine(false) + CsvRowLine(row, false));
    ASSERT_TRUE(WriteWorkbookFromCsv(dir_ / "good.csv", Good(), {}));
    ASSERT_TRUE(WriteWorkbookFromCsv(dir_ / "good.csv", dir_ / "out.xlsx", {}));
    fs::remove(dir_ / "good.csv");
    test::TheSite().ClearRequests();
  }
  fs::path Good() const { return dir_ / "good.xlsx"; }
  fs::path Bad() const { return dir_ / "list.xlsx"; }
  TempDir dir_;
};

TEST_F(DamagedWorkbook, IsRefusedByEveryCommandAndNothingIsOverwritten) {
  const std::string whole = ReadFileBytes(Good());
  const std::string sheet = "xl/worksheets/sheet1.xml";
  const std::size_t data = DataOf(whole, sheet), crc = DirectoryCrcOf(whole, sheet);
  ASSERT_NE(data, std::string::npos);
  ASSERT_NE(crc, std::string::npos);
  std::string flipped = whole, badCrc = whole;
  // A single bit is flipped 40 bytes into the sheet's packed data. A second copy gets one bit
  // flipped in the directory's CRC of the same member.
  flipped[data + 40] = static_cast<char>(flipped[data + 40] ^ 0x01);
  badCrc[crc] = static_cast<char>(badCrc[crc] ^ 0x01);

  // A workbook of another program with a first row of 33 cells on a sheet
  // of the list's name.
  const std::string foreign = (dir_ / "foreign.xlsx").string();
  lxw_workbook* book = workbook_new(foreign.c_str());
  lxw_worksheet* list = workbook_add_worksheet(book, kListSheetName);
  // The header cells are named 列0, 列1 and so on, so the first row differs from the headings this
  // program writes.
  for (int c = 0; c < kCsvBaseColumns; ++c)
    worksheet_write_string(list, 0, static_cast<lxw_col_t>(c), ("列" + std::to_string(c)).c_str(), nullptr);
  worksheet_write_string(list, 1, 0, "0110100001", nullptr);
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
  const std::string notOurs = ReadFileBytes(dir_ / "foreign.xlsx");
  // The foreign file is removed so that the snapshots hold only the test's own workbooks.
  fs::remove(dir_ / "foreign.xlsx");

  const std::string broken = "を読めませんでした（Excel ブックが壊れています）";
  const struct {
    const char* what;
    std::string bytes;
    std::string sentence;
  } files[] = {
      {"a byte flipped inside the list's member", flipped, broken},
      {"the member's CRC changed", badCrc, broken},
      {"cut short", whole.substr(0, whole.size() * 2 / 3), broken},
      {"another program's workbook", notOurs,
       "は Pelun が書いた Excel ブックではありません（1行目が見出しと違います）"},
  };
  const std::string bad = Bad().string(), good = Good().string();
  const struct {
    std::vector<std::string> args;
    const char* sentence;  // nullptr: the file's own
  } commands[] = {
      {{"sync", "-o", bad}, nullptr},
      {{"diff", bad, good}, nullptr},
      {{"diff", good, bad}, nullptr},
      {{"convert", bad, (dir_ / "out.xlsx").string()}, "は Pelun が書いた CSV ファイルではありません"},
      // Its rows file is gone: a resume would start from the workbook's rows.
      {{"--resume", "-o", bad, "--pref", "1"}, nullptr},
  };
  // Each damaged version is written as list.xlsx and handed to every command in turn. The
  // byte-for-byte snapshot comparison requires that nothing is created, replaced or removed.
  for (const auto& file : files) {
    WriteFileBytes(Bad(), file.bytes);
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(file.what) + ": " + command.args[0] + " " + command.args[1]);
      const auto before = Snapshot(dir_.path());
      const auto r = Cli(command.args);
      EXPECT_NE(r.status, 0);
      // convert reads a CSV, so it gives its own sentence whatever the damage. The other commands
      // must name the file's particular fault.
      EXPECT_NE(r.err.find(command.sentence ? command.sentence : file.sentence), std::string::npos) << r.err;
      EXPECT_TRUE(Snapshot(dir_.path()) == before) << "a file was written, replaced or left behind";
    }
  }
  // This counts the requests of every run in the loop, so no command may have fetched anything.
  EXPECT_TRUE(test::TheSite().Requests().empty()) << "nothing is fetched for a file that is refused";
}

}  // namespace
}  // namespace pelun

// A list the program wrote, read whole for comparing and merging (sync,
// diff): its mode (33 columns, or 34 with 更新種別) and its rows. Each row is
// held as one line of the program's CSV form (code page 932, every field in
// double quotes, without the CR LF), all rows back to back in one buffer, so
// a national list of 250,000 rows stays about the size of its file and a CSV
// row passes through a merge byte for byte.
//
// The file formats sit behind ReadListFile, StreamListFile and WriteListFile:
// a CSV file (engine/csv.h) is read and written as it is; a workbook (a name
// ending in .xlsx, engine/workbook.h) has its rows turned into this line form
// on reading, row by row, and back into fields on writing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelun {

class ListTable {
 public:
  explicit ListTable(bool updatedOnly = false) : updatedOnly_(updatedOnly) {}

  // 34 columns, the last 更新種別.
  bool UpdatedOnly() const { return updatedOnly_; }
  std::size_t Columns() const;
  std::size_t Size() const { return rows_.size(); }
  // Row `i`: its line, without CR LF.
  std::string_view Row(std::size_t i) const { return {text_.data() + rows_[i].offset, rows_[i].length}; }
  // Adds a row line of this table's form (without CR LF).
  void Append(std::string_view line);

  // For readers: the rows are lines of `text` (taken whole) at these places.
  void Adopt(std::string text);
  void AddRowAt(std::size_t offset, std::size_t length) { rows_.push_back({offset, length}); }

 private:
  struct Span {
    std::size_t offset, length;
  };
  bool updatedOnly_;
  std::string text_;
  std::vector<Span> rows_;
};

// Why a file is not a list of ours.
enum class ListProblem {
  None,
  Missing,      // no file at the path
  Unreadable,   // it could not be read
  ForeignFile,  // a first line that is neither of our headers
  ForeignLine,  // a line that is not one of our rows (see `badLine`)
  CutOff,       // its last line ends without CR LF: the run writing it was cut short
};

struct ListRead {
  ListTable table;
  ListProblem problem = ListProblem::None;
  std::size_t badLine = 0;  // ForeignLine: its 1-based line number
  std::string reason;       // a workbook's problem, said as it is (UTF-8)
};

struct WorkbookSummary;

// Reads a list file of either mode (the header says which).
ListRead ReadListFile(const std::filesystem::path& file);

// Reads a list file row by row, without holding it: `onMode` once with its
// mode (from the header), then `onRow` with each row line (without CR LF)
// in file order. Stops at the first problem and returns it (`badLine` set
// for ForeignLine and CutOff, `reason` for a workbook's): rows before it have
// been given already.
ListProblem StreamListFile(const std::filesystem::path& file, const std::function<void(bool updatedOnly)>& onMode,
                           const std::function<void(std::string_view line)>& onRow, std::size_t* badLine = nullptr,
                           std::string* reason = nullptr);

// The user's sentence for a problem of `file` (UTF-8); "" for None.
std::string ListProblemSentence(const std::filesystem::path& file, const ListRead& read);

// Writes `rows` (lines of the table's form, without CR LF) with the header of
// the mode to FILE.part and renames it over `file`, in the format its name
// says (a workbook with `summary` on its sheet 「集計」, else CSV). Throws
// RunError (output file) when that fails; `file` is then as it was.
void WriteListFile(const std::filesystem::path& file, bool updatedOnly, const std::vector<std::string_view>& rows,
                   const WorkbookSummary* summary = nullptr);

// The same for a CSV file of the program's form with another header
// (`headerLine` with its CR LF).
void WriteCsvLines(const std::filesystem::path& file, const std::string& headerLine,
                   const std::vector<std::string_view>& rows);

// Splits a row line of our form into its fields as they stand between the
// quotes (a doubled quote stays doubled): cheap, and equal fields compare
// equal. False when the line is not of our form.
bool ScanRowLine(std::string_view line, std::vector<std::string_view>& rawFields);

// A row line's 詳細ページURL as it stands; "" when the line is not a row of
// our form (a table filled by hand). `fields` is scratch space.
std::string_view DetailUrlOf(std::string_view line, std::vector<std::string_view>& fields);

// The value of a field ScanRowLine gave (a doubled quote made one).
std::string FieldValue(std::string_view rawField);

// A row's place in a list the program writes: its prefecture (the code in
// the detail URL's path), then business number and service code (the
// detail URL's query, as BusinessKey). `key` is BusinessKey's.
struct RowOrder {
  std::string prefecture;  // "13"; "" when the URL has none
  std::string key;         // "1310100001-00 110"
  bool operator<(const RowOrder& o) const {
    return prefecture != o.prefecture ? prefecture < o.prefecture : key < o.key;
  }
};
RowOrder RowOrderOf(std::string_view detailUrl);

// The prefecture code in a detail URL's path ("…/13/index.php?…" → "13"),
// "" when there is none.
std::string PrefectureOfUrl(std::string_view detailUrl);

}  // namespace pelun

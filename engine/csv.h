// The CSV output file: code page 932, every field in double quotes, CR LF after
// every line, no byte order mark. 33 columns, plus "更新種別" in the
// updated-only mode.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace pelun {

// Column numbers (0-based) of BusinessRow, in file order.
enum CsvColumn : int {
  kColJigyosyoNo = 0,       // 介護保険事業所番号
  kColName,                 // 事業所名
  kColNameKana,             // 事業所名読み
  kColServiceKind,          // 介護サービスの種類
  kColPostalCode,           // 郵便番号
  kColAddress,              // 住所
  kColTel,                  // 電話番号
  kColFax,                  // FAX番号
  kColUrl,                  // URL（連絡先）
  kColManager,              // 管理者
  kColManagerTitle,         // 管理者役職
  kColStartDate,            // 事業開始日
  kColDesignatedDate,       // 事業指定日
  kColRenewalDate,          // 直近更新日
  kColCorpKind,             // 法人種別
  kColCorpName,             // 法人名
  kColCorpNameKana,         // 法人名読み
  kColCorpNumber,           // 法人番号
  kColCorpPostalCode,       // 法人郵便番号
  kColCorpAddress,          // 法人住所
  kColCorpTel,              // 法人電話番号
  kColCorpFax,              // 法人FAX番号
  kColCorpUrl,              // 法人URL
  kColCorpRepresentative,   // 法人代表者
  kColCorpRepresentativeTitle,  // 法人代表者役職
  kColCorpFoundedDate,      // 法人設立年月日
  kColWelfareAid,           // 生活保護の介護扶助を行う機関の指定
  kColSuction,              // 登録喀痰吸引等事業者の有無
  kColTransport,            // 事業所交通手段
  kColLatitude,             // 緯度（世界測地系）
  kColLongitude,            // 経度（世界測地系）
  kColEntryDate,            // 記入日
  kColDetailUrl,            // 詳細ページURL
  kColUpdateType,           // 更新種別 (updated-only mode)
  kCsvColumnCount           // 34
};

constexpr int kCsvBaseColumns = 33;

// The 34 header names, in code page 932.
const std::array<std::string, kCsvColumnCount>& CsvHeaderNames();

// One business: 34 code page 932 fields in column order.
struct BusinessRow {
  std::array<std::string, kCsvColumnCount> fields;

  std::string& operator[](int column) { return fields[static_cast<std::size_t>(column)]; }
  const std::string& operator[](int column) const { return fields[static_cast<std::size_t>(column)]; }

  // A row of defaults: "なし" in the two yes/no columns, the URL in the last
  // column, everything else empty.
  static BusinessRow WithDefaults(std::string_view detailUrl);
};

// One CSV line: each field quoted (a double quote inside is doubled), joined by
// commas, followed by CR LF. `count` fields of `fields` are written.
std::string FormCsvLine(const std::string* fields, std::size_t count);

// The header line, with its CR LF.
std::string CsvHeaderLine(bool updatedOnly);

// The row's line (33 or 34 fields), with its CR LF.
std::string CsvRowLine(const BusinessRow& row, bool updatedOnly);

// The job's output file. Every line is written in one piece and flushed, so a
// row written is a row kept whatever happens to the process afterwards.
//
// A new file is written beside the old one (FILE.part) and put in its place
// once its first row is written. A run that writes no row leaves a file
// already at FILE exactly as it was; where there was none, the file of the
// header alone takes its place at Close(). A device or a pipe at the path is
// written directly.
class CsvFile {
 public:
  CsvFile() = default;
  ~CsvFile();
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;

  // Creates the new file beside `path` and writes the header. False when it
  // cannot be created; nothing is written then.
  bool Open(const std::filesystem::path& path, bool updatedOnly);
  // Opens an existing file of this format to append rows; no header is
  // written. False when it cannot be opened.
  bool OpenToAppend(const std::filesystem::path& path, bool updatedOnly);
  // Appends one row (the first one puts a new file in place). False when the
  // file is not open, the write failed or the new file could not be put in
  // place.
  bool AppendRow(const BusinessRow& row);
  // Flushes and closes; false when a write, the close or putting the file in
  // place failed.
  bool Close();

  bool IsOpen() const { return file_ != nullptr; }
  bool UpdatedOnly() const { return updatedOnly_; }
  // True once any write has failed (disk full, folder removed, ...).
  bool WriteFailed() const { return writeFailed_; }
  long RowsWritten() const { return rows_; }
  // True once the file written is the one at the path given (at once when
  // appending; after the first row, or at Close(), for a new file).
  bool InPlace() const { return inPlace_; }

  // Where a new file for `path` is written until it is put in place.
  static std::filesystem::path NewFileOf(const std::filesystem::path& path);

 private:
  bool OpenFile(const std::filesystem::path& path, bool updatedOnly, bool append);
  bool WriteLine(const std::string& line);
  // The new file replaces the one at path_ (closed, renamed, opened again to
  // append, which every platform allows).
  bool PutInPlace();

  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  bool updatedOnly_ = false;
  bool writeFailed_ = false;
  bool inPlace_ = false;
  long rows_ = 0;
};

}  // namespace pelun

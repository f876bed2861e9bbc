/*
 * Builds quoted code page 932 CSV lines and writes them through CsvFile. Open and OpenToAppend
 * both go through OpenFile, which resets the state and chooses the target. That target is the path
 * itself when appending or when the path is a device or pipe, and otherwise the .part file beside
 * it. The first AppendRow on a .part file calls PutInPlace, which renames it over the path and
 * reopens it for appending. Close finishes a .part file that got no row, and writeFailed_ carries
 * every failure through to the result.
 */
#include "engine/csv.h"

#include "base/text.h"

namespace pelun {

const std::array<std::string, kCsvColumnCount>& CsvHeaderNames() {
  // Built once; each name is converted to code page 932 so that the reader can compare the header
  // with the file byte for byte.
  static const std::array<std::string, kCsvColumnCount> names = [] {
    static constexpr std::array<std::string_view, kCsvColumnCount> utf8 = {
        "介護保険事業所番号", "事業所名", "事業所名読み", "介護サービスの種類", "郵便番号",
        "住所", "電話番号", "FAX番号", "URL（連絡先）", "管理者", "管理者役職", "事業開始日",
        "事業指定日", "直近更新日", "法人種別", "法人名", "法人名読み", "法人番号",
        "法人郵便番号", "法人住所", "法人電話番号", "法人FAX番号", "法人URL", "法人代表者",
        "法人代表者役職", "法人設立年月日", "生活保護の介護扶助を行う機関の指定",
        "登録喀痰吸引等事業者の有無", "事業所交通手段", "緯度（世界測地系）",
        "経度（世界測地系）", "記入日", "詳細ページURL", "更新種別"};
    std::array<std::string, kCsvColumnCount> out;
    for (std::size_t i = 0; i < utf8.size(); ++i) out[i] = Cp932Literal(utf8[i]);
    return out;
  }();
  return names;
}

BusinessRow BusinessRow::WithDefaults(std::string_view detailUrl) {
  static const std::string nashi = Cp932Literal("なし");
  BusinessRow row;
  row[kColWelfareAid] = nashi;
  row[kColSuction] = nashi;
  row[kColDetailUrl] = std::string(detailUrl);
  return row;
}

std::string FormCsvLine(const std::string* fields, std::size_t count) {
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) line.push_back(',');
    line.push_back('"');
    // A quote inside a value is doubled, or a spreadsheet would end the field
    // there and shift every later column. No code page 932 trail byte is 0x22,
    // so this never splits a character.
    for (const char c : fields[i]) {
      if (c == '"') line.push_back('"');
      line.push_back(c);
    }
    line.push_back('"');
  }
  // CR LF ends every line, the last included; the reader uses a missing CR LF to tell a cut-off
  // row.
  line.append("\r\n");
  return line;
}

std::string CsvHeaderLine(bool updatedOnly) {
  const auto& names = CsvHeaderNames();
  // The header is 34 names in updated-only mode and 33 otherwise; only the trailing update-type
  // column is dropped.
  return FormCsvLine(names.data(), updatedOnly ? kCsvColumnCount : kCsvBaseColumns);
}

std::string CsvRowLine(const BusinessRow& row, bool updatedOnly) {
  return FormCsvLine(row.fields.data(), updatedOnly ? kCsvColumnCount : kCsvBaseColumns);
}

namespace {

std::FILE* OpenStream(const std::filesystem::path& path, bool append) {
#ifdef _WIN32
  // r+b keeps the existing contents and fails on a missing file; wb creates or truncates. The wide
  // call lets non-ASCII folders open on Windows.
  return _wfopen(path.c_str(), append ? L"r+b" : L"wb");
#else
  return std::fopen(path.c_str(), append ? "r+b" : "wb");
#endif
}

}  // namespace

CsvFile::~CsvFile() { Close(); }

std::filesystem::path CsvFile::NewFileOf(const std::filesystem::path& path) {
  return std::filesystem::path(path) += ".part";
}

bool CsvFile::OpenFile(const std::filesystem::path& path, bool updatedOnly, bool append) {
  Close();
  // Every member is reset, so one CsvFile can be opened again after a Close.
  writeFailed_ = false;
  rows_ = 0;
  updatedOnly_ = updatedOnly;
  path_ = path;
  // A device or a pipe (/dev/null, a FIFO) is written as it is: nothing is
  // ever renamed over it.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A failed status, or a path that does not exist, counts as not special, so a new regular file
  // goes through .part.
  const bool special = !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
                       !std::filesystem::is_directory(status);
  inPlace_ = append || special;
  file_ = OpenStream(inPlace_ ? path : NewFileOf(path), append);
  // A new file is ready as opened. An appended one must first seek to its end, since r+b starts at
  // offset zero and would overwrite the header.
  if (file_ == nullptr || !append) return file_ != nullptr;
  if (std::fseek(file_, 0, SEEK_END) != 0) {
    std::fclose(file_);
    file_ = nullptr;
  }
  return file_ != nullptr;
}

bool CsvFile::Open(const std::filesystem::path& path, bool updatedOnly) {
  return OpenFile(path, updatedOnly, false) && WriteLine(CsvHeaderLine(updatedOnly));
}

bool CsvFile::OpenToAppend(const std::filesystem::path& path, bool updatedOnly) {
  return OpenFile(path, updatedOnly, true);
}

bool CsvFile::AppendRow(const BusinessRow& row) {
  if (file_ == nullptr) return false;
  if (!WriteLine(CsvRowLine(row, updatedOnly_))) return false;
  // Only the first row of a new file takes this branch, because PutInPlace sets inPlace_. If
  // PutInPlace fails, the row is in .part but rows_ is not counted.
  if (!inPlace_ && !PutInPlace()) return false;
  ++rows_;
  return true;
}

bool CsvFile::PutInPlace() {
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  std::error_code ec;
  // The rename is tried only after a successful close, so a file whose close failed never replaces
  // the old one.
  if (closed) std::filesystem::rename(NewFileOf(path_), path_, ec);
  if (!closed || ec) {
    // The old file stays as it was; the new one, rows and all, beside it.
    writeFailed_ = true;
    return false;
  }
  inPlace_ = true;
  file_ = OpenStream(path_, true);
  if (file_ == nullptr || std::fseek(file_, 0, SEEK_END) != 0) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    writeFailed_ = true;
    return false;
  }
  return true;
}

bool CsvFile::Close() {
  // A second Close, or one after PutInPlace failed, only reports the failure state kept so far.
  if (file_ == nullptr) return !writeFailed_;
  if (std::fclose(file_) != 0) writeFailed_ = true;
  file_ = nullptr;
  if (inPlace_) return !writeFailed_;
  // No row was written: an old file stays as it was; where there was none,
  // the header alone is the file.
  std::error_code ec;
  const std::filesystem::path fresh = NewFileOf(path_);
  // symlink_status makes even a dangling link count as existing, so it is left alone. After a
  // failed write, the .part file is discarded as well.
  if (writeFailed_ || std::filesystem::exists(std::filesystem::symlink_status(path_, ec))) {
    std::filesystem::remove(fresh, ec);
    return !writeFailed_;
  }
  // For example, a first run into new.csv that writes no row leaves new.csv holding only the
  // header line.
  std::filesystem::rename(fresh, path_, ec);
  if (ec) {
    std::filesystem::remove(fresh, ec);
    writeFailed_ = true;
  } else {
    inPlace_ = true;
  }
  return !writeFailed_;
}

bool CsvFile::WriteLine(const std::string& line) {
  // A short write or a failed flush sets writeFailed_, which Close still reports even when the
  // stream closes normally.
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
    writeFailed_ = true;
    return false;
  }
  return true;
}

}  // namespace pelun

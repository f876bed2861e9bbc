// The rows of our lists: a business as 34 code page 932 fields, and the CSV
// line form every list file uses (code page 932, every field in double
// quotes, CR LF after every line, no byte order mark). 33 columns, plus
// "更新種別" in the updated-only mode.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace pelun {

// Column numbers (0-based) of BusinessRow, in file order.
enum CsvColumn : int {
  kColJigyosyoNo = 0,           // 介護保険事業所番号
  kColName,                     // 事業所名
  kColNameKana,                 // 事業所名読み
  kColServiceKind,              // 介護サービスの種類
  kColPostalCode,               // 郵便番号
  kColAddress,                  // 住所
  kColTel,                      // 電話番号
  kColFax,                      // FAX番号
  kColUrl,                      // URL（連絡先）
  kColManager,                  // 管理者
  kColManagerTitle,             // 管理者役職
  kColStartDate,                // 事業開始日
  kColDesignatedDate,           // 事業指定日
  kColRenewalDate,              // 直近更新日
  kColCorpKind,                 // 法人種別
  kColCorpName,                 // 法人名
  kColCorpNameKana,             // 法人名読み
  kColCorpNumber,               // 法人番号
  kColCorpPostalCode,           // 法人郵便番号
  kColCorpAddress,              // 法人住所
  kColCorpTel,                  // 法人電話番号
  kColCorpFax,                  // 法人FAX番号
  kColCorpUrl,                  // 法人URL
  kColCorpRepresentative,       // 法人代表者
  kColCorpRepresentativeTitle,  // 法人代表者役職
  kColCorpFoundedDate,          // 法人設立年月日
  kColWelfareAid,               // 生活保護の介護扶助を行う機関の指定
  kColSuction,                  // 登録喀痰吸引等事業者の有無
  kColTransport,                // 事業所交通手段
  kColLatitude,                 // 緯度（世界測地系）
  kColLongitude,                // 経度（世界測地系）
  kColEntryDate,                // 記入日
  kColDetailUrl,                // 詳細ページURL
  kColUpdateType,               // 更新種別 (updated-only mode)
  kCsvColumnCount               // 34
};

constexpr int kCsvBaseColumns = 33;

// The columns of a list of either mode.
constexpr std::size_t ColumnsOf(bool updatedOnly) { return updatedOnly ? kCsvColumnCount : kCsvBaseColumns; }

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

}  // namespace pelun

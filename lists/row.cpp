/*
 * Builds the header names and CSV lines of the list format. The 34 names are converted once from
 * UTF-8 literals and kept. CsvHeaderLine and CsvRowLine both go through FormCsvLine, which quotes
 * and joins the first 33 or 34 strings by mode, so a header and its rows agree in field count and
 * quoting.
 */
#include "lists/row.h"

#include "base/text.h"

namespace pelun {

const std::array<std::string, kCsvColumnCount>& CsvHeaderNames() {
  // A function-local static is initialized once, even with concurrent first callers. The lambda
  // passes each UTF-8 literal through Cp932Literal, so callers compare and write names in the
  // files' code page.
  static const std::array<std::string, kCsvColumnCount> names = [] {
    static constexpr std::array<std::string_view, kCsvColumnCount> utf8 = {"介護保険事業所番号",
                                                                           "事業所名",
                                                                           "事業所名読み",
                                                                           "介護サービスの種類",
                                                                           "郵便番号",
                                                                           "住所",
                                                                           "電話番号",
                                                                           "FAX番号",
                                                                           "URL（連絡先）",
                                                                           "管理者",
                                                                           "管理者役職",
                                                                           "事業開始日",
                                                                           "事業指定日",
                                                                           "直近更新日",
                                                                           "法人種別",
                                                                           "法人名",
                                                                           "法人名読み",
                                                                           "法人番号",
                                                                           "法人郵便番号",
                                                                           "法人住所",
                                                                           "法人電話番号",
                                                                           "法人FAX番号",
                                                                           "法人URL",
                                                                           "法人代表者",
                                                                           "法人代表者役職",
                                                                           "法人設立年月日",
                                                                           "生活保護の介護扶助を行う機関の指定",
                                                                           "登録喀痰吸引等事業者の有無",
                                                                           "事業所交通手段",
                                                                           "緯度（世界測地系）",
                                                                           "経度（世界測地系）",
                                                                           "記入日",
                                                                           "詳細ページURL",
                                                                           "更新種別"};
    std::array<std::string, kCsvColumnCount> out;
    for (std::size_t i = 0; i < utf8.size(); ++i) out[i] = Cp932Literal(utf8[i]);
    return out;
  }();
  return names;
}

BusinessRow BusinessRow::WithDefaults(std::string_view detailUrl) {
  // Converted once and shared by every call.
  static const std::string nashi = Cp932Literal("なし");
  BusinessRow row;
  row[kColWelfareAid] = nashi;
  row[kColSuction] = nashi;
  row[kColDetailUrl] = std::string(detailUrl);
  return row;
}

// With fields a"b and c and a count of 2, the result is "a""b","c" followed by CR LF. A count of 0
// gives the CR LF alone.
std::string FormCsvLine(const std::string* fields, std::size_t count) {
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    // The comma goes before every field but the first, so a line never ends in a comma.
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
  // Every line, the header included, ends in CR LF. The reader splits on that pair and treats a
  // last line without it as cut off.
  line.append("\r\n");
  return line;
}

std::string CsvHeaderLine(bool updatedOnly) {
  const auto& names = CsvHeaderNames();
  // The 33-column header is the 34-name array cut just before 更新種別, its last name.
  return FormCsvLine(names.data(), updatedOnly ? kCsvColumnCount : kCsvBaseColumns);
}

std::string CsvRowLine(const BusinessRow& row, bool updatedOnly) {
  // In the 33-column mode the row's 更新種別 field is left out, even when it holds a value.
  return FormCsvLine(row.fields.data(), updatedOnly ? kCsvColumnCount : kCsvBaseColumns);
}

}  // namespace pelun

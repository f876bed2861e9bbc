/*
 * Builds the --help and --version texts. Options takes the option table's rows of one help section
 * in table order and hands each to OptionLines, which writes its names and value as a label, pads
 * it to a fixed column and puts each line of the help text under that column. HelpText joins a
 * fixed usage header, the four sections in the order Conditions, LongRuns, Lists, Other, the exit
 * statuses and the shared examples, in Japanese or in English. VersionText names the version only
 * when PELUN_VERSION is defined at build time.
 */
#include "cli/help_text.h"

#include <algorithm>

#include "cli/display_width.h"
#include "cli/option_table.h"

namespace pelun::cli {
namespace {

// Where an option's help begins; a longer name and value gets two spaces.
constexpr int kHelpColumn = 24;

// "  -o, --output FILE     the CSV file ...", the help's later lines under
// its first.
std::string OptionLines(const OptionSpec& o, bool english) {
  // The label starts as two spaces, so a size above 2 means a name is already in it and the next
  // needs ", " first: "-o,--output" becomes "  -o, --output".
  std::string label = "  ";
  for (const std::string& name : OptionNamesOf(o)) label += (label.size() > 2 ? ", " : "") + name;
  const std::string_view value = english ? o.valueEn : o.valueJa;
  // Flags have an empty value string and get nothing appended; "-o,--output" gets " FILE" in
  // English.
  if (!value.empty()) label.append(" ").append(value);
  // DisplayWidth counts East Asian characters as two columns, so Japanese value names line up too.
  // "  -o, --output FILE" is 19 wide and gets 5 spaces; "  -o, --output ファイル" is 23 wide and gets
  // the minimum of 2, which pushes its help one column right.
  const int pad = std::max(2, kHelpColumn - DisplayWidth(label));
  std::string out = label + std::string(static_cast<std::size_t>(pad), ' ');
  const std::string indent(kHelpColumn, ' ');
  const std::string_view help = english ? o.helpEn : o.helpJa;
  // Splits the help at each '\n': the first piece follows the label, later pieces start with the
  // 24-space indent. Every piece, the last included, ends with "\n", so an empty help still ends
  // the option's line.
  for (std::size_t start = 0;;) {
    const std::size_t end = help.find('\n', start);
    if (start > 0) out += indent;
    out.append(help.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)).append("\n");
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Keeps the table's row order inside one section, so a row's place in the table is its place in
// the help.
std::string Options(OptionGroup group, bool english) {
  std::string out;
  for (const OptionSpec& o : OptionTable())
    if (o.group == group) out += OptionLines(o, english);
  return out;
}

// The examples both help texts end with.
constexpr const char* kExamples = R"(  pelun-cli -o tokyo.csv --pref 東京都
  pelun-cli -o kanto.csv --pref 8-14 --service 訪問介護 --corp 05,06
  pelun-cli -o wards.csv --pref 13 --city 千代田区,中央区 --keyword "介護 福祉" --and
  pelun-cli -o updated.csv --pref all --updated-only --quiet
  pelun-cli --resume -o kanto.csv
  pelun-cli -o hokkaido.xlsx --pref 北海道
  pelun-cli convert kanto.csv kanto.xlsx
  pelun-cli --list cities 東京都
  pelun-cli sync -o japan.csv --quiet
  pelun-cli diff japan-11.csv japan-12.csv -o changes.csv
  pelun-cli check-site --pref 東京都
)";

}  // namespace

std::string VersionText() {
#ifdef PELUN_VERSION
  // PELUN_VERSION is pasted in as a string literal, so it must be defined as a quoted string.
  return std::string("pelun-cli ") + PELUN_VERSION + "\n";
#else
  return "pelun-cli\n";
#endif
}

// The option sections come from the table, but the usage lines, the exit statuses and the examples
// are fixed text written here in each language.
std::string HelpText(bool english) {
  if (english) {
    return R"(pelun-cli - collects Japan's long-term-care business list into a CSV file
(code page 932, CR LF), the same file the Pelun window writes for the same conditions,
or into an Excel workbook (-o FILE.xlsx) with the codes kept as text and a summary sheet.

Usage:
  pelun-cli -o FILE [--pref LIST] [--city LIST] [--service CODE|NAME] [--keyword TEXT] [--and]
            [--corp LIST] [--updated-only] [--quiet]
  pelun-cli --list prefs | services | corps | cities PREF
  pelun-cli --refresh-cities [--yes] [--quiet]
  pelun-cli sync -o LIST [--pref LIST] [--resume] [--retries N] [--pause MS]
            [--yes] [--refetch-stale] [--quiet]
  pelun-cli diff OLD NEW [-o CHANGES] [--quiet]
  pelun-cli check-site [--pref PREF]
  pelun-cli convert CSV WORKBOOK
  pelun-cli --help | --version

Conditions:
)" + Options(OptionGroup::Conditions, true) +
           "\nLong runs:\n" + Options(OptionGroup::LongRuns, true) + "\nKeeping a list current:\n" +
           Options(OptionGroup::Lists, true) + "\nOther commands:\n" + Options(OptionGroup::Other, true) + R"(
Exit status:
  0 rows written   1 nothing found   2 usage error   3 output file cannot be written
  4 the site could not be reached   5 the site refused access (the rows written are kept)
  130 interrupted (Ctrl-C; the rows written are kept)
  sync: 0 the list is current (merged, a gap told or not); 2, 3, 4, 5, 130 as above, and
        6 more than a tenth of a prefecture's rows would close, not confirmed: the list left as it was
  diff: 0 compared (with or without differences); 2 not a list of ours, or two modes; 3 -o failed

Arguments are read as UTF-8 and converted to code page 932 for the site.

Examples:
)" + kExamples;
  }
  return R"(pelun-cli - 介護事業所の一覧を CSV ファイル（Shift_JIS, CR LF）に取得します。
同じ条件なら画面版 Pelun と同じ内容のファイルになります。-o に .xlsx の名前を指定すると、
番号を文字列のまま残し、集計のシートを付けた Excel ブックに取得します。

使い方:
  pelun-cli -o ファイル [--pref 一覧] [--city 一覧] [--service コード|名前] [--keyword 文字列]
            [--and] [--corp 一覧] [--updated-only] [--quiet]
  pelun-cli --list prefs | services | corps | cities 都道府県
  pelun-cli --refresh-cities [--yes] [--quiet]
  pelun-cli sync -o 一覧 [--pref 一覧] [--resume] [--retries 回数] [--pause ミリ秒]
            [--yes] [--refetch-stale] [--quiet]
  pelun-cli diff 古い一覧 新しい一覧 [-o 変更.csv] [--quiet]
  pelun-cli check-site [--pref 都道府県]
  pelun-cli convert CSV ブック
  pelun-cli --help | --version

取得の条件:
)" + Options(OptionGroup::Conditions, false) +
         "\n長時間の取得:\n" + Options(OptionGroup::LongRuns, false) + "\n一覧を最新に保つ:\n" +
         Options(OptionGroup::Lists, false) + "\nそのほか:\n" + Options(OptionGroup::Other, false) + R"(
終了コード:
  0 取得した行あり   1 該当なし   2 指定の誤り   3 出力ファイルに書けない
  4 サイトにアクセスできない   5 サイトにアクセスを拒否された（書き込んだ行は残ります）
  130 中断（Ctrl-C。書き込んだ行は残ります）
  sync: 0 一覧に反映した（更新の空白を知らせたときも）。2・3・4・5・130 は上と同じ、
        6 都道府県の行の1割より多くが廃止になり、確かめられなかった。どちらも一覧はそのまま
  diff: 0 比べた（違いのあるなしによらず）。2 pelun の一覧でない・列の数が違う。3 -o に書けない

引数は UTF-8 として読み、Shift_JIS（CP932）に変換してサイトに送ります。

例:
)" + kExamples;
}

}  // namespace pelun::cli

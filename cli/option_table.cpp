/*
 * Holds pelun-cli's one table of options, each row giving the option's names, the kind of value it
 * takes, its help section and its help in Japanese and in English, and the functions that read it.
 * OptionTable hands out the whole table in help order, and Option finds one row by its id.
 * OptionNamesOf splits a row's comma-joined names, and ShownName, Cli11Name and AllOptionNames are
 * built on it. The table is a constexpr array with static storage, so the span and the references
 * handed out stay valid for the whole run.
 */
#include "cli/option_table.h"

#include <array>

namespace pelun::cli {
namespace {

using V = OptionValue;
using G = OptionGroup;

// The size must equal the count of rows written: more rows than 22 do not compile, fewer would
// leave value-initialized rows with empty names. Row order is help order, each row appears in the
// section its group names, and a '\n' in a help text is where OptionLines breaks and indents. Each
// of the 22 OptionId values has one row here.
constexpr std::array<OptionSpec, 22> kOptions = {{
    {OptionId::Output, "-o,--output", V::One, G::Conditions, "ファイル", "FILE",
     "保存先の CSV ファイル（同じ名前のファイルは最初の行で置き換えます）",
     "the CSV file to write; an existing file is replaced at the first row"},
    {OptionId::Pref, "--pref", V::Items, G::Conditions, "一覧", "LIST",
     "都道府県の番号（1〜47、8-14 のような範囲、all）か名前（東京都、東京）。\n"
     "カンマ区切り、繰り返し指定できます。指定の順にかかわらず\n"
     "北海道から沖縄県の順に取得します。",
     "prefectures by number (1-47, ranges such as 8-14, \"all\") or name\n"
     "(東京都, or 東京); comma-separated, repeatable. Taken in the fixed\n"
     "order 北海道 ... 沖縄県 whatever order they are given in."},
    {OptionId::City, "--city", V::Items, G::Conditions, "一覧", "LIST",
     "--pref で指定した1つの都道府県の市区町村名（--list cities で確認）。\n"
     "市区町村一覧の順に取得します。",
     "city names of the one prefecture --pref names (see --list cities);\n"
     "taken in the area list's order."},
    {OptionId::Service, "--service", V::One, G::Conditions, "コード|名前", "CODE|NAME",
     "サービスの種類: サイトのコード（110）か名前（訪問介護）",
     "service type: the site's code (110) or the name (訪問介護)"},
    {OptionId::Keyword, "--keyword", V::One, G::Conditions, "文字列", "TEXT",
     "キーワード（入力どおり。Shift_JIS で 50 バイトまで）。既定は OR 検索",
     "keywords as typed (at most 50 bytes of Shift_JIS); OR unless --and"},
    {OptionId::And, "--and", V::None, G::Conditions, "", "", "AND 検索にします", "all keywords must match"},
    {OptionId::Corp, "--corp", V::Items, G::Conditions, "一覧", "LIST",
     "法人種別: コード（01〜12, 99）か名前。カンマ区切り", "corporation types: HoujinType codes (01-12, 99) or names"},
    {OptionId::UpdatedOnly, "--updated-only", V::None, G::Conditions, "", "",
     "更新された介護事業所のみを取得します（都道府県単位のみ）",
     "only the businesses the site lists as recently updated\n"
     "(whole prefectures only)"},
    {OptionId::Quiet, "--quiet", V::None, G::Conditions, "", "",
     "進捗とまとめを表示しません（エラーと、取得できなかった詳細ページの\n"
     "知らせは表示します）",
     "no progress and no summary (errors, and pages that never arrived,\n"
     "are still reported)"},
    {OptionId::Resume, "--resume", V::None, G::LongRuns, "", "",
     "ファイルの続きから取得します。取得済みの行は残し、まだない事業所だけを\n"
     "取得します。`--resume -o ファイル` だけで、ファイル.pelun.json に\n"
     "保存した条件を使います",
     "continue FILE: keep its rows, fetch only the businesses not yet in it;\n"
     "`--resume -o FILE` alone reuses the conditions saved in FILE.pelun.json"},
    {OptionId::Retries, "--retries", V::Number, G::LongRuns, "回数", "N",
     "応答がない・5xx のときに取り直す回数（既定 2）",
     "try a request that got no answer or a 5xx again, N times (default 2)"},
    {OptionId::Pause, "--pause", V::Number, G::LongRuns, "ミリ秒", "MS",
     "要求ごとの間隔（300 以上、既定 300）。サイトの応答が遅いときは、\n"
     "応答にかかった時間（10 秒まで）だけ間隔を延ばします。--resume では\n"
     "前回の間隔を使います",
     "the pause after every request, in milliseconds (300 or more; default\n"
     "300). A slow answer makes it as long as the answer took (up to 10 s).\n"
     "--resume keeps the pause of the run it continues"},
    {OptionId::Sync, "--sync", V::None, G::Lists, "", "",
     "sync -o 一覧: 一覧の都道府県（--pref で選べます）を最新にします。毎週の\n"
     "実行を想定しています。都道府県ごとに更新一覧と、一覧を取得したときの\n"
     "条件での一覧表すべて（点呼）を読み、事業所番号とサービスで照合します:\n"
     "一覧表にあって一覧にない事業所は取得して加え（新規）、名前が変わった\n"
     "事業所と更新一覧の事業所は取り直し（変更）、一覧にあって一覧表にない\n"
     "事業所は一覧から外します（廃止。一覧表を最後まで読めた都道府県だけ）。\n"
     "ほかの行はそのままです。新規・変更・廃止は 一覧.changes.csv に追記し、\n"
     "条件と反映した更新一覧の日時は 一覧.list.json に残します。前回の\n"
     "更新一覧から7日を超えていれば知らせます。都道府県の行の1割より多くが\n"
     "廃止になるときは確かめます（端末がなければ --yes がない限り置き換え\n"
     "ません）。一覧は取得が終わってから置き換え、中断や失敗のときは変え\n"
     "ません。中断したら --resume で続きを取得します。一覧が .xlsx なら\n"
     "ブックのまま書き直します（--sync とも書けます）",
     "sync -o LIST: bring the list's prefectures (or --pref) up to date; meant\n"
     "to run weekly. Per prefecture it reads the latest-updates list and a roll\n"
     "call: the whole search listing under the conditions LIST was collected\n"
     "with. By business number and service: listed but not in LIST is fetched\n"
     "and added (new); renamed or recently updated is fetched again (changed);\n"
     "in LIST but no longer listed leaves LIST (closed; only where the listing\n"
     "was read whole). Every other row is kept byte for byte. New, changed and\n"
     "closed go to LIST.changes.csv; the conditions and the time of the\n"
     "latest-updates list merged to LIST.list.json. A gap of more than seven\n"
     "days since the last one merged is told. More than a tenth of a\n"
     "prefecture's rows closing is asked first (without a terminal, refused\n"
     "unless --yes). LIST is replaced only when the run has finished; after a\n"
     "stop, --resume goes on. A LIST named *.xlsx stays a workbook (also\n"
     "written --sync)"},
    {OptionId::RefetchStale, "--refetch-stale", V::None, G::Lists, "", "",
     "sync で、更新一覧に7日を超える空白がある都道府県の事業所をすべて\n"
     "取り直し、全件の取得と同じ一覧にします（--resume で続けられます）",
     "with sync: fetch every business of a prefecture whose latest-updates\n"
     "lists left a gap of more than seven days, making LIST what a full run\n"
     "would write (resumable)"},
    {OptionId::Diff, "--diff", V::None, G::Lists, "", "",
     "diff 古い一覧 新しい一覧 [-o 変更.csv]: 2つの一覧を事業所番号とサービスで\n"
     "比べ、都道府県ごとに追加（開設）・削除（廃止）・変更（変わった列）の\n"
     "件数を表示します。-o で違い 1 件を 1 行に書き出します。一覧は CSV でも\n"
     ".xlsx でもかまいません（--diff とも書けます）",
     "diff OLD NEW [-o CHANGES.csv]: compare two lists by business number and\n"
     "service; print per prefecture how many were added (opened), removed\n"
     "(closed) and changed (with the columns); -o writes one row per difference.\n"
     "Either list may be a CSV file or a workbook (.xlsx) (also written --diff)"},
    {OptionId::List, "--list", V::ListWhat, G::Other, "種類", "WHAT",
     "prefs（都道府県）, services（サービスの種類）, corps（法人種別）,\n"
     "cities 都道府県（市区町村）の名前を表示します",
     "prefs, services, corps, or cities PREF: print the names to use"},
    {OptionId::RefreshCities, "--refresh-cities", V::None, G::Other, "", "", "市区町村の一覧をサイトから取り直します",
     "rebuild the city list of the area database from the site"},
    {OptionId::Yes, "--yes", V::None, G::Other, "", "",
     "--refresh-cities で市区町村が1割より多く減るとき、sync で都道府県の行の\n"
     "1割より多くが廃止になるときも、確かめずに置き換えます（端末がないときは\n"
     "--yes がなければ置き換えません）",
     "with --refresh-cities: replace the city list without asking even when\n"
     "more than a tenth of the cities would go; with sync, likewise when more\n"
     "than a tenth of a prefecture's rows would close (without a terminal\n"
     "either stops unless --yes is given)"},
    {OptionId::CheckSite, "--check-site", V::None, G::Other, "", "",
     "サイトがこのプログラムの読む形のままかを確かめます（check-site とも書けます。\n"
     "--pref で都道府県を1つ指定、既定は東京都。要求は12回まで）。\n"
     "取得で何も見つからない・おかしな行があるときは、この出力を添えて報告してください",
     "check that the site is still what this program reads (also written\n"
     "check-site; --pref names one prefecture, 東京都 by default; at most\n"
     "twelve requests). When a run finds nothing or odd rows, attach its\n"
     "output to a report"},
    {OptionId::Convert, "--convert", V::TwoFiles, G::Other, "CSV ブック", "CSV WORKBOOK",
     "Pelun が書いた CSV ファイルを Excel ブック（.xlsx）にします（convert とも\n"
     "書けます: pelun-cli convert list.csv list.xlsx）",
     "turn a CSV file that Pelun wrote into an Excel workbook (.xlsx); also\n"
     "written convert: pelun-cli convert list.csv list.xlsx"},
    {OptionId::Help, "-h,--help", V::None, G::Other, "", "", "このヘルプ（ロケールが日本語以外なら英語で表示します）",
     "this help (Japanese unless the locale names another language)"},
    {OptionId::Version, "--version", V::None, G::Other, "", "", "バージョン", "the version"},
}};

}  // namespace

// The span views the static array, so it never dangles and the rows come in the order written
// above.
std::span<const OptionSpec> OptionTable() { return kOptions; }

// A linear search over the 22 rows; the first row whose id matches is returned.
const OptionSpec& Option(OptionId id) {
  for (const OptionSpec& o : kOptions)
    if (o.id == id) return o;
  // Reached only for an id with no row; with a row for each id, the first row is returned as a
  // fallback instead of throwing.
  return kOptions.front();  // every id has its row
}

// Splits at each comma with no trimming, so names must be written without spaces: "-o,--output"
// gives {"-o", "--output"} and "--pref" gives {"--pref"}.
std::vector<std::string> OptionNamesOf(const OptionSpec& option) {
  std::vector<std::string> names;
  std::string_view rest = option.names;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    names.emplace_back(rest.substr(0, comma));
    // After the last comma-free piece the rest becomes empty and the loop ends, so a trailing
    // comma adds no empty name.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return names;
}

// Every row in the table has at least one name, so front() has an element; for "-h,--help" this is
// "-h".
std::string ShownName(const OptionSpec& option) { return OptionNamesOf(option).front(); }

// The first name beginning with "--" wins: "-o,--output" gives "--output" and "-h,--help" gives
// "--help".
std::string Cli11Name(const OptionSpec& option) {
  for (const std::string& name : OptionNamesOf(option))
    if (name.rfind("--", 0) == 0) return name;
  // A row with no long name falls back to its first name.
  return ShownName(option);
}

// Names come in table order and, within a row, in the order written, so "-o" comes before
// "--output"; each name is moved out of the temporary vector rather than copied.
std::vector<std::string> AllOptionNames() {
  std::vector<std::string> out;
  for (const OptionSpec& o : kOptions)
    for (std::string& name : OptionNamesOf(o)) out.push_back(std::move(name));
  return out;
}

}  // namespace pelun::cli

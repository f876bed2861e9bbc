/*
 * Turns the command line into Arguments and then into a JobRequest. ParseCommandLine refuses any
 * argument that is not well-formed UTF-8, runs CLI11 over the options, turns CLI11's errors into
 * Japanese CliError messages, refuses leftover arguments with a suggested option, splits the list
 * options at commas and picks the command. ResolveRequest then resolves prefectures, cities,
 * service, keyword and corporation types, checking the areas before the city names are looked up.
 * Name lookups share FindName with its loose matching, and an unknown name goes through
 * ThrowUnknown, which adds up to three close names ranked by ClosestNames. The --list lines, the
 * help language and the help and version texts are built here too.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include "web/catalog.h"
#include "web/text.h"
#include "web/utf8_path.h"

namespace pelun::cli {
namespace {

// ---------------------------------------------------------------- UTF-8

// Code points of well-formed UTF-8, or nothing.
std::optional<std::u32string> DecodeUtf8(std::string_view s) {
  // Rejects lead bytes 0x80 to 0xC1 and above 0xF4, which also excludes overlong two-byte forms.
  // Example: C3 A9 gives 0x03 from the lead byte, then (0x03 << 6) | 0x29 = 0xE9.
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    int len = 0;
    char32_t cp = 0;
    if (b < 0x80) { len = 1; cp = b; }
    else if (b >= 0xC2 && b <= 0xDF) { len = 2; cp = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; cp = b & 0x0F; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; cp = b & 0x07; }
    else return std::nullopt;
    // A sequence cut off by the end of the string makes the whole string invalid rather than being
    // dropped.
    if (i + static_cast<std::size_t>(len) > s.size()) return std::nullopt;
    for (int k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong three- and four-byte forms (E0 80 80 decodes to 0, below 0x800), values past
    // 0x10FFFF and the surrogates 0xD800 to 0xDFFF are refused, so every code point returned can
    // be encoded back.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return std::nullopt;
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// Writes one code point back as UTF-8; ArgumentToCp932 calls it for each code point DecodeUtf8
// produced, so the input is at most 0x10FFFF and never a surrogate.
std::string EncodeUtf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

// For matching names: full-width ASCII and the ideographic space made
// half-width, spaces dropped, ASCII letters lower-cased.
std::u32string Loose(std::string_view utf8) {
  std::u32string out;
  // Text that is not valid UTF-8 loosens to an empty sequence, which ClosestNames then treats as
  // no query.
  for (char32_t c : DecodeUtf8(utf8).value_or(std::u32string{})) {
    // Full-width '!' (0xFF01) to '~' (0xFF5E) move down by 0xFEE0 onto ASCII 0x21 to 0x7E;
    // full-width 'Ａ' (0xFF21) becomes 'A', which the lower-casing below turns into 'a'. The width
    // fold comes first so full-width letters and spaces are folded too.
    if (c >= 0xFF01 && c <= 0xFF5E) c = c - 0xFF01 + 0x21;
    if (c == 0x3000) c = U' ';
    if (c == U' ' || c == U'\t') continue;
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    out.push_back(c);
  }
  return out;
}

// Levenshtein distance kept in one row: before row[j] is overwritten, diag holds the previous
// row's value at j-1. "tokyo" and "tokio" are 1 apart.
std::size_t EditDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// Trims only ASCII spaces and tabs; an ideographic space at either end stays.
std::string TrimAscii(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// At most six digits, so std::atoi on the result stays within int; an empty string is not a
// number.
bool AllDigits(std::string_view s) {
  return !s.empty() && s.size() <= 6 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "a,b、c" -> {"a", "b", "c"}: commas (ASCII, full-width or the ideographic
// comma) separate items; spaces around an item and empty items go.
std::vector<std::string> SplitList(const std::vector<std::string>& values) {
  // Separators of different byte lengths are searched for together; for each item the earliest one
  // found ends it and its own length is skipped. "北海道、 東京都,," gives {"北海道", "東京都"}, the blanks
  // trimmed and the empty items dropped.
  static const std::vector<std::string> kSeparators = {",", "\xEF\xBC\x8C" /* ， */, "\xE3\x80\x81" /* 、 */};
  std::vector<std::string> out;
  for (const auto& value : values) {
    std::size_t start = 0;
    for (;;) {
      std::size_t best = std::string::npos, bestLen = 0;
      for (const auto& sep : kSeparators) {
        const std::size_t at = value.find(sep, start);
        // std::string::npos is the largest size_t, so a separator not found never beats one found.
        if (at < best) { best = at; bestLen = sep.size(); }
      }
      std::string item = TrimAscii(std::string_view(value).substr(start, best == std::string::npos ? std::string::npos : best - start));
      if (!item.empty()) out.push_back(std::move(item));
      if (best == std::string::npos) break;
      start = best + bestLen;
    }
  }
  return out;
}

// Each name is converted from CP932 to UTF-8, keeping order and count so an index into the result
// is an index into the input.
std::vector<std::string> ToUtf8(const std::vector<std::string>& cp932) {
  std::vector<std::string> out;
  out.reserve(cp932.size());
  for (const auto& s : cp932) out.push_back(Cp932ToUtf8(s));
  return out;
}

// Joins with the ideographic comma for the "もしかして" line; one name comes out as it is, none as an
// empty string.
std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += "、";
    out += n;
  }
  return out;
}

// "「X」…" message with the closest names and where to find the list.
[[noreturn]] void ThrowUnknown(const std::string& head, const std::string& text,
                               const std::vector<std::string>& candidates, const std::string& listHint) {
  // Declared [[noreturn]], so callers may end a value-returning function with it and no return
  // after it.
  std::string message = head;
  const auto close = ClosestNames(text, candidates, 3);
  if (!close.empty()) message += "\nもしかして: " + JoinNames(close);
  message += "\n一覧は " + listHint + " で表示できます。";
  throw CliError(message);
}

// Index in `names` (UTF-8) of `text`: the exact name, else the one name that
// matches loosely; -1 when none or several.
int FindName(const std::string& text, const std::vector<std::string>& names) {
  // An exact match wins even when several names match loosely.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return static_cast<int>(i);
  const auto loose = Loose(text);
  int found = -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A second loose match makes the text ambiguous: -1 is returned and the caller reports it as
    // unknown.
    if (Loose(names[i]) == loose) {
      if (found >= 0) return -1;
      found = static_cast<int>(i);
    }
  }
  return found;
}

// Built on first use and kept; index i belongs to prefecture number i + 1, as ResolvePrefecture
// returns found + 1.
const std::vector<std::string>& PrefNamesUtf8() {
  static const std::vector<std::string> names = NamesOf(kPrefectures);
  return names;
}

// The message of a problem CheckRequest found, in the command line's words.
std::string ProblemMessage(RequestProblem problem, const JobRequest& request) {
  // RequestProblem::None gives an empty string; Check calls this only for another problem.
  switch (problem) {
    case RequestProblem::UpdatedOnlyWithCities:
      return "更新された介護情報の取得は市区町村ごとにはできません。\n"
             "--city を付けずに --pref で都道府県を指定してください。";
    case RequestProblem::NoArea:
      return "取得する地域は1つ以上を指定してください。（--pref）";
    case RequestProblem::KeywordTooLong:
      // request.keyword is already CP932 here, so its size is the byte count the limit is about.
      return "キーワードが長すぎます（Shift_JIS で " + std::to_string(request.keyword.size()) +
             " バイト）。画面の入力欄と同じく 50 バイト（全角 25 文字）までです。";
    case RequestProblem::None:
      break;
  }
  return {};
}

constexpr const char* kUpdatedOnlyAlone =
    "--updated-only のときは --service, --keyword, --and, --corp は使えません。\n"
    "更新された介護事業所の一覧は都道府県ごとに全件を取得します。";

// Throws the first problem CheckRequest reports, in this file's wording; returns normally when
// there is none.
void Check(const JobRequest& request) {
  const RequestProblem problem = CheckRequest(request);
  if (problem != RequestProblem::None) throw CliError(ProblemMessage(problem, request));
}

// --------------------------------------------------------- command line

struct OptionName {
  // CLI11's errors name an option by its long name; only -o differs from what the user is shown.
  const char* cli11;  // as CLI11 names it in its errors
  const char* shown;  // as the user typed it
};
const OptionName kOptionNames[] = {
    {"--output", "-o"},        {"--pref", "--pref"},       {"--city", "--city"},
    {"--service", "--service"}, {"--keyword", "--keyword"}, {"--corp", "--corp"},
    {"--list", "--list"},      {"--retries", "--retries"},
};

// Which of our options a CLI11 error message is about ("" when none).
std::string OptionInMessage(const std::string& message) {
  // When a message contains several of the names, the longest one found is returned; an empty
  // string means none of them.
  std::string best;
  std::size_t bestLen = 0;
  for (const auto& o : kOptionNames) {
    const std::string name = o.cli11;
    if (message.find(name) != std::string::npos && name.size() > bestLen) {
      best = o.shown;
      bestLen = name.size();
    }
  }
  return best;
}

// The candidates for "もしかして" after an unknown option; this list is kept here separately from the
// options registered with CLI11 below.
std::vector<std::string> KnownOptions() {
  return {"-o",    "--output", "--pref",    "--city",         "--service",  "--keyword", "--and",
          "--corp", "--updated-only", "--quiet", "--list",     "--refresh-cities", "--help", "-h",
          "--version", "--resume", "--retries"};
}

constexpr const char* kSeeHelp = "\n使い方は pelun-cli --help で表示できます。";

}  // namespace

// Converts one code point at a time so the message can name the character that failed. An empty
// result, or "?" for any character other than "?" itself, counts as a character CP932 cannot hold.
std::string ArgumentToCp932(const std::string& utf8, const std::string& what) {
  const auto cps = DecodeUtf8(utf8);
  if (!cps) throw CliError(what + "が UTF-8 の文字列ではありません。端末の文字コードを UTF-8 にしてください。");
  std::string out;
  for (char32_t c : *cps) {
    const std::string ch = EncodeUtf8(c);
    const std::string converted = Utf8ToCp932(ch);
    if (converted.empty() || (converted == "?" && ch != "?"))
      throw CliError(what + "に Shift_JIS (CP932) で表せない文字「" + ch + "」があります。");
    out += converted;
  }
  return out;
}

std::vector<std::string> ClosestNames(const std::string& text, const std::vector<std::string>& candidates,
                                      std::size_t max) {
  // Both sides are loosened, so "--PREF" and "--pref" compare equal; an empty query and empty
  // candidates give no suggestions.
  const auto query = Loose(text);
  if (query.empty()) return {};
  struct Scored {
    std::size_t rank;
    std::size_t index;
  };
  std::vector<Scored> scored;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto name = Loose(candidates[i]);
    if (name.empty()) continue;
    const bool contains = name.find(query) != std::u32string::npos || query.find(name) != std::u32string::npos;
    const std::size_t d = EditDistance(query, name);
    // A candidate is close when one contains the other, or when the distance is at most half the
    // longer length rounded up, and never less than 1. "--prf" (5) against "--pref" (6): distance
    // 1, limit (6 + 1) / 2 = 3, so it is kept with rank 1.
    const std::size_t limit = std::max<std::size_t>(1, (std::max(query.size(), name.size()) + 1) / 2);
    if (contains || d <= limit) scored.push_back({contains ? std::min(d, query.size()) : d, i});
  }
  // The stable sort keeps candidates of equal rank in the order they were given, so the table's
  // order breaks ties.
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.rank < b.rank; });
  std::vector<std::string> out;
  for (const auto& s : scored) {
    if (out.size() >= max) break;
    out.push_back(candidates[s.index]);
  }
  return out;
}

Arguments ParseCommandLine(int argc, const char* const argv[]) {
  std::vector<std::string> raw;
  for (int i = 1; i < argc; ++i) {
    raw.emplace_back(argv[i]);
    // Each argument is checked before CLI11 sees it; the message shows the bytes read as CP932,
    // which makes a Shift_JIS terminal's input readable.
    if (!DecodeUtf8(raw.back()))
      throw CliError("引数「" + Cp932ToUtf8(raw.back()) +
                     "」が UTF-8 の文字列ではありません。端末の文字コードを UTF-8 にしてください。");
  }

  Arguments a;
  bool help = false, version = false, refresh = false;
  CLI::App app{"pelun-cli", "pelun-cli"};
  // Called with no arguments, set_help_flag removes CLI11's own help flag, so -h and --help are
  // plain flags read below.
  app.set_help_flag();
  // Unknown options and extra words go to remaining() instead of failing the parse, so they get
  // the messages and the suggestion written further down.
  app.allow_extras();
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  app.add_option("-o,--output", a.output);
  // One value per occurrence: without this a word after "--pref 13" would be taken as a second
  // prefecture; repeating the option adds more.
  app.add_option("--pref", a.prefs)->allow_extra_args(false);
  app.add_option("--city", a.cities)->allow_extra_args(false);
  app.add_option("--service", a.service);
  app.add_option("--keyword", a.keyword);
  app.add_flag("--and", a.andSearch);
  app.add_option("--corp", a.corps)->allow_extra_args(false);
  app.add_flag("--updated-only", a.updatedOnly);
  app.add_flag("--quiet", a.quiet);
  // One value, or two for "--list cities PREF"; which values are allowed is checked later in
  // ListLines.
  app.add_option("--list", a.list)->expected(1, 2);
  app.add_flag("--refresh-cities", refresh);
  app.add_flag("--resume", a.resume);
  // The option handle is kept so its count can tell whether --retries was given at all.
  auto* retries = app.add_option("--retries", a.retries);

  // CLI11 wants argv in reverse order for its vector form.
  std::vector<std::string> args(raw.rbegin(), raw.rend());
  try {
    app.parse(args);
  } catch (const CLI::ConversionError& e) {
    const std::string name = OptionInMessage(e.what());
    if (name == "--retries") throw CliError("--retries には 0 以上の整数を指定してください。" + std::string(kSeeHelp));
    throw CliError("オプション " + name + " の値が正しくありません。" + kSeeHelp);
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string what = e.what();
    const std::string name = OptionInMessage(what);
    // CLI11's text decides the case: "At Most" or "Expected exactly" is read as the option given
    // too often, any other mismatch as a missing value.
    if (what.find("At Most") != std::string::npos || what.find("Expected exactly") != std::string::npos)
      throw CliError("オプション " + name + " は1回だけ指定してください。" + kSeeHelp);
    throw CliError("オプション " + name + " に値を指定してください。" + kSeeHelp);
  } catch (const CLI::ParseError& e) {
    const std::string name = OptionInMessage(e.what());
    if (!name.empty()) throw CliError("オプション " + name + " の指定が正しくありません。" + kSeeHelp);
    throw CliError(std::string("引数を解釈できませんでした。") + kSeeHelp);
  }

  // Help and version return before extras and the other options are checked, so "--help --bogus"
  // still shows the help.
  if (help) { a.command = Command::Help; return a; }
  if (version) { a.command = Command::Version; return a; }

  // Only the first leftover is reported. A word beginning with '-' other than "-" itself is an
  // unknown option; its suggestion is computed from the part before '=', so "--prefs=13" suggests
  // "--pref".
  for (const auto& extra : app.remaining()) {
    if (!extra.empty() && extra[0] == '-' && extra != "-") {
      std::string message = "知らないオプションです: " + extra;
      const std::string bare = extra.substr(0, extra.find('='));
      const auto close = ClosestNames(bare, KnownOptions(), 1);
      if (!close.empty()) message += "\nもしかして: " + close.front();
      throw CliError(message + kSeeHelp);
    }
    throw CliError("余分な引数です: " + extra + "\n複数の値はカンマで区切るか、オプションを繰り返してください。" + kSeeHelp);
  }

  // CLI11 keeps each occurrence's text whole; splitting here turns "--pref 13,14 --pref 東京都" into
  // three items.
  a.prefs = SplitList(a.prefs);
  a.cities = SplitList(a.cities);
  a.corps = SplitList(a.corps);
  // Read from the count, not the value, so a --retries equal to its default still counts as given.
  a.retriesGiven = retries->count() > 0;
  if (a.retries < 0) throw CliError("--retries には 0 以上の整数を指定してください。" + std::string(kSeeHelp));

  // --quiet is not a run option here, so "--list prefs --quiet" is accepted.
  const bool runOptions = !a.output.empty() || !a.prefs.empty() || !a.cities.empty() || a.service || a.keyword ||
                          a.andSearch || !a.corps.empty() || a.updatedOnly || a.resume || a.retriesGiven;
  // --list is checked before --refresh-cities and both before a run, so --list is reported first
  // when both are given.
  if (!a.list.empty()) {
    if (refresh || runOptions)
      throw CliError("--list はほかのオプションと一緒には使えません。" + std::string(kSeeHelp));
    a.command = Command::List;
    return a;
  }
  if (refresh) {
    if (runOptions) throw CliError("--refresh-cities はほかのオプションと一緒には使えません。" + std::string(kSeeHelp));
    a.command = Command::RefreshCities;
    return a;
  }
  a.command = Command::Run;
  // Only a run reaches here, and a run needs -o.
  if (a.output.empty()) throw CliError("出力ファイルを -o ファイル名 で指定してください。" + std::string(kSeeHelp));
  return a;
}

int ResolvePrefecture(const std::string& text) {
  // Leading zeros are allowed: "07" is 7. Six digits at most keep std::atoi in range, and anything
  // outside 1 to 47 is refused.
  if (AllDigits(text)) {
    const int n = std::atoi(text.c_str());
    if (n >= 1 && n <= 47) return n;
    throw CliError("都道府県の番号は 1〜47 で指定してください: " + text);
  }
  const auto& names = PrefNamesUtf8();
  int found = FindName(text, names);
  if (found < 0) {
    // "東京" for 東京都, "大阪" for 大阪府 ...
    for (const char* suffix : {"都", "道", "府", "県"}) {
      // "東京" finds nothing by itself; adding "都" gives "東京都", an exact match, and the loop stops
      // at the first suffix that matches.
      found = FindName(text + suffix, names);
      if (found >= 0) break;
    }
  }
  if (found >= 0) return found + 1;
  // ThrowUnknown does not return, so no return is needed after the last branch.
  ThrowUnknown("都道府県「" + text + "」はありません。", text, names, "pelun-cli --list prefs");
}

std::string ResolveService(const std::string& text) {
  if (AllDigits(text)) {
    // A numeric code is accepted only when the catalog has it, and is returned exactly as typed.
    if (FindByCode(kServiceTypes, text)) return text;
    std::vector<std::string> codes;
    for (const CatalogEntry& e : kServiceTypes) codes.emplace_back(e.code);
    ThrowUnknown("サービスの種類のコード「" + text + "」はありません。", text, codes, "pelun-cli --list services");
  }
  // The window's list begins with "（指定なし）", which a name may choose too.
  std::vector<std::string> names{std::string(kNoServiceName)};
  for (const CatalogEntry& e : kServiceTypes) names.emplace_back(e.name);
  const int found = FindName(text, names);
  // Index 0 is kNoServiceName, chosen by name, and means no service filter: an empty code. Index k
  // above 0 is catalog entry k - 1.
  if (found == 0) return {};
  if (found > 0) return std::string(kServiceTypes[static_cast<std::size_t>(found - 1)].code);
  ThrowUnknown("サービスの種類「" + text + "」はありません。", text,
               std::vector<std::string>(names.begin() + 1, names.end()), "pelun-cli --list services");
}

std::string ResolveCorporationType(const std::string& text) {
  const int count = static_cast<int>(kCorporationTypes.size());
  if (AllDigits(text)) {
    const int n = std::atoi(text.c_str());
    // Codes 1 to count - 1 map to entry n - 1 and 99 to the last entry: "05" gives std::atoi 5 and
    // entry 4. Any other number is refused with the valid range in the message.
    if (n == 99 || (n >= 1 && n <= count - 1))
      return std::string(kCorporationTypes[static_cast<std::size_t>(n == 99 ? count - 1 : n - 1)].code);
    throw CliError("法人種別のコード「" + text + "」はありません。01〜" + std::to_string(count - 1) +
                   " か 99 で指定してください。\n一覧は pelun-cli --list corps で表示できます。");
  }
  const auto names = NamesOf(kCorporationTypes);
  const int found = FindName(text, names);
  if (found >= 0) return std::string(kCorporationTypes[static_cast<std::size_t>(found)].code);
  ThrowUnknown("法人種別「" + text + "」はありません。", text, names, "pelun-cli --list corps");
}

JobRequest ResolveRequest(const Arguments& args, const CityLister& cities, const CityCodeLookup& cityCode) {
  // A std::set keeps prefectures sorted and once each, so they are taken in number order whatever
  // order and repeats were given.
  std::set<int> prefs;
  for (const auto& item : args.prefs) {
    if (item == "all" || item == "全国" || item == "全都道府県") {
      for (int p = 1; p <= kPrefectureCount; ++p) prefs.insert(p);
      continue;
    }
    const auto dash = item.find('-');
    // A range needs digits on both sides of the dash, "8-14"; any other item with a dash goes to
    // ResolvePrefecture as a name or number.
    if (dash != std::string::npos && AllDigits(item.substr(0, dash)) && AllDigits(item.substr(dash + 1))) {
      const int from = ResolvePrefecture(item.substr(0, dash));
      const int to = ResolvePrefecture(item.substr(dash + 1));
      // "14-8" is refused rather than swapped; each end has already been checked to be 1 to 47.
      if (from > to) throw CliError("都道府県の範囲は小さい番号から指定してください: " + item);
      for (int p = from; p <= to; ++p) prefs.insert(p);
      continue;
    }
    prefs.insert(ResolvePrefecture(item));
  }

  // The areas first, as the window checks them: updated-only with cities,
  // then no area. The cities' names are looked up only after that.
  JobRequest r;
  r.updatedOnly = args.updatedOnly;
  const bool cityMode = !args.cities.empty();
  if (cityMode) {
    // Before the names are resolved, the request gets "--" for a prefecture unless exactly one was
    // given and one empty city per name, so the Check below sees a city request and reports the
    // window's problems first; the count of prefectures is checked only after it.
    r.cityPrefecture = prefs.size() == 1 ? PrefectureCode(*prefs.begin()) : "--";
    r.cities.resize(args.cities.size());
  } else {
    for (int p : prefs) r.prefectures.push_back(PrefectureCode(p));
  }
  Check(r);
  if (cityMode && prefs.size() != 1)
    throw CliError("--city を使うときは、その市区町村の都道府県を --pref で1つだけ指定してください。");

  // --updated-only takes whole prefectures with no other condition; this is checked before the
  // city names are looked up.
  if (args.updatedOnly && (args.service || args.keyword || !args.corps.empty() || args.andSearch))
    throw CliError(kUpdatedOnlyAlone);

  if (cityMode) {
    const int pref = *prefs.begin();
    // The lister's names are CP932; they are matched in UTF-8, and the set of positions puts the
    // cities in the area list's order, each once even when named twice.
    const std::vector<std::string> list = cities(pref);
    const std::vector<std::string> listUtf8 = ToUtf8(list);
    std::set<int> positions;
    for (const auto& name : args.cities) {
      const int found = FindName(name, listUtf8);
      if (found < 0) {
        const std::string prefName = PrefNamesUtf8()[static_cast<std::size_t>(pref - 1)];
        // An empty list means the prefecture has no cities stored, which gets its own message
        // pointing to --refresh-cities instead of suggestions.
        if (list.empty())
          throw CliError("市区町村「" + name + "」は" + prefName + "の一覧にありません（" + prefName +
                         "の市区町村が登録されていません）。\n"
                         "pelun-cli --refresh-cities で市区町村の一覧を取り直せます。");
        ThrowUnknown("市区町村「" + name + "」は" + prefName + "の一覧にありません。", name, listUtf8,
                     "pelun-cli --list cities " + std::to_string(pref));
      }
      positions.insert(found);
    }
    r.cities.clear();
    for (int pos : positions) {
      const std::string& listed = list[static_cast<std::size_t>(pos)];
      // The code is looked up by the trimmed name, while the name is stored as the list gives it.
      r.cities.push_back({cityCode(pref, TrimText(listed)), listed});
    }
  }

  if (args.service) r.serviceCode = ResolveService(TrimAscii(*args.service));
  if (args.keyword) r.keyword = ArgumentToCp932(*args.keyword, "キーワード");
  r.keywordAnd = args.andSearch;
  std::set<std::string> corps;
  for (const auto& item : args.corps) corps.insert(ResolveCorporationType(item));
  // Corporation codes go into the request in catalog order, each once, whatever order they were
  // given in.
  for (const CatalogEntry& type : kCorporationTypes)
    if (corps.count(std::string(type.code))) r.corporationTypes.emplace_back(type.code);
  // The second Check sees the keyword, now CP932, so its byte limit can be reported.
  Check(r);

  std::error_code ec;
  // An absolute path keeps the output fixed if the working directory changes later; when that
  // fails the path is kept as given.
  r.output = std::filesystem::absolute(Utf8Path(args.output), ec);
  if (ec) r.output = Utf8Path(args.output);
  return r;
}

// Makes the same two checks ResolveRequest makes, on a request that is already built.
void CheckConditions(const JobRequest& request) {
  Check(request);
  if (request.updatedOnly && (!request.serviceCode.empty() || !request.keyword.empty() ||
                              !request.corporationTypes.empty() || request.keywordAnd))
    throw CliError(kUpdatedOnlyAlone);
}

void FillCityCodes(JobRequest& request, const CityCodeLookup& cityCode) {
  // cityPrefecture holds a number as text; std::atoi reads its leading digits.
  const int pref = std::atoi(request.cityPrefecture.c_str());
  // Only cities still without a code are looked up; codes already there are kept.
  for (City& city : request.cities)
    if (city.code.empty()) city.code = cityCode(pref, TrimText(city.name));
}

void PrepareOutputFile(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status does not follow a link, so a link whose target is gone still counts as existing
  // and is removed; a failed status call returns and leaves the file alone.
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return;
  // The directory check follows links, so a link to a folder is refused rather than removed.
  if (fs::is_directory(fs::status(path, ec)))
    throw CliError("出力先「" + PathUtf8(path) + "」はフォルダです。ファイル名を指定してください。", kExitOutputFile);
  // fs::remove removes a link itself, not its target; a false result or an error code stops the
  // run with kExitOutputFile.
  if (!fs::remove(path, ec) || ec)
    throw CliError("出力ファイル「" + PathUtf8(path) +
                       "」を置き換えられません（削除できませんでした" + (ec ? ": " + ec.message() : std::string()) +
                       "）。\nほかのプログラムが使用していないか、書き込みの権限があるかを確かめてください。",
                   kExitOutputFile);
}

std::vector<std::string> ListLines(const Arguments& args, const CityLister& cities) {
  std::vector<std::string> lines;
  const std::string what = args.list.empty() ? std::string() : args.list[0];
  const bool hasPref = args.list.size() > 1;
  if (what != "cities" && hasPref)
    throw CliError("--list " + what + " には値を1つだけ指定してください。" + std::string(kSeeHelp));
  auto listAll = [&lines](const auto& catalog) {
    for (const CatalogEntry& e : catalog) lines.push_back(std::string(e.code) + "\t" + std::string(e.name));
  };
  if (what == "prefs") {
    listAll(kPrefectures);
  } else if (what == "services") {
    listAll(kServiceTypes);
  } else if (what == "corps") {
    listAll(kCorporationTypes);
  } else if (what == "cities") {
    if (!hasPref) throw CliError("--list cities には都道府県を指定してください（例: --list cities 東京都）。");
    const int pref = ResolvePrefecture(TrimAscii(args.list[1]));
    // The lister's names are CP932 and are converted to UTF-8 for printing.
    for (const auto& name : cities(pref)) lines.push_back(Cp932ToUtf8(name));
  } else {
    throw CliError("--list には prefs, services, corps, cities のどれかを指定してください。" + std::string(kSeeHelp));
  }
  return lines;
}

bool PreferEnglish() {
  // Only the first set, non-empty variable decides: "ja_JP.UTF-8" gives Japanese, "en_US.UTF-8"
  // English, and "C", "POSIX" or "C.UTF-8" Japanese.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == '\0') continue;
    const std::string value = v;
    if (value == "C" || value == "POSIX" || value.rfind("C.", 0) == 0) return false;
    return value.rfind("ja", 0) != 0;
  }
  return false;
}

std::string VersionText() {
#ifdef PELUN_VERSION
  // PELUN_VERSION must expand to a string literal to be appended here.
  return std::string("pelun-cli ") + PELUN_VERSION + "\n";
#else
  return "pelun-cli\n";
#endif
}

// The examples both help texts end with.
constexpr const char* kExamples = R"(  pelun-cli -o tokyo.csv --pref 東京都
  pelun-cli -o kanto.csv --pref 8-14 --service 訪問介護 --corp 05,06
  pelun-cli -o wards.csv --pref 13 --city 千代田区,中央区 --keyword "介護 福祉" --and
  pelun-cli -o updated.csv --pref all --updated-only --quiet
  pelun-cli --resume -o kanto.csv
  pelun-cli --list cities 東京都
)";

// The option lines in this text are written out by hand rather than built from a table, so they
// must be edited here when an option changes.
std::string HelpText(bool english) {
  if (english) {
    return R"(pelun-cli - collects Japan's long-term-care business list into a CSV file
(code page 932, CR LF), the same file the Pelun window writes for the same conditions.

Usage:
  pelun-cli -o FILE [--pref LIST] [--city LIST] [--service CODE|NAME] [--keyword TEXT] [--and]
            [--corp LIST] [--updated-only] [--quiet]
  pelun-cli --list prefs | services | corps | cities PREF
  pelun-cli --refresh-cities
  pelun-cli --help | --version

Conditions:
  -o, --output FILE     the CSV file to write; an existing file is deleted first
  --pref LIST           prefectures by number (1-47, ranges such as 8-14, "all") or name
                        (東京都, or 東京); comma-separated, repeatable. Taken in the fixed
                        order 北海道 ... 沖縄県 whatever order they are given in.
  --city LIST           city names of the one prefecture --pref names (see --list cities);
                        taken in the area list's order.
  --service CODE|NAME   service type: the site's code (110) or the name (訪問介護)
  --keyword TEXT        keywords as typed (at most 50 bytes of Shift_JIS); OR unless --and
  --and                 all keywords must match
  --corp LIST           corporation types: HoujinType codes (01-12, 99) or names
  --updated-only        only the businesses the site lists as recently updated
                        (whole prefectures only)
  --quiet               no progress and no summary (errors, and pages that never arrived,
                        are still reported)

Long runs:
  --resume              continue FILE: keep its rows, fetch only the businesses not yet in it;
                        `--resume -o FILE` alone reuses the conditions saved in FILE.pelun.json
  --retries N           try a request that got no answer or a 5xx again, N times (default 2)

Other commands:
  --list WHAT           prefs, services, corps, or cities PREF: print the names to use
  --refresh-cities      rebuild the city list of the area database from the site
  -h, --help            this help (Japanese unless the locale names another language)
  --version             the version

Exit status:
  0 rows written   1 nothing found   2 usage error   3 output file cannot be written
  4 the site could not be reached   130 interrupted (Ctrl-C; the rows written are kept)

Arguments are read as UTF-8 and converted to code page 932 for the site.

Examples:
)" + std::string(kExamples);
  }
  return R"(pelun-cli - 介護事業所の一覧を CSV ファイル（Shift_JIS, CR LF）に取得します。
同じ条件なら画面版 Pelun と同じ内容のファイルになります。

使い方:
  pelun-cli -o ファイル [--pref 一覧] [--city 一覧] [--service コード|名前] [--keyword 文字列]
            [--and] [--corp 一覧] [--updated-only] [--quiet]
  pelun-cli --list prefs | services | corps | cities 都道府県
  pelun-cli --refresh-cities
  pelun-cli --help | --version

取得の条件:
  -o, --output ファイル  保存先の CSV ファイル（同じ名前のファイルは先に削除します）
  --pref 一覧           都道府県の番号（1〜47、8-14 のような範囲、all）か名前（東京都、東京）。
                        カンマ区切り、繰り返し指定できます。指定の順にかかわらず
                        北海道から沖縄県の順に取得します。
  --city 一覧           --pref で指定した1つの都道府県の市区町村名（--list cities で確認）。
                        市区町村一覧の順に取得します。
  --service コード|名前  サービスの種類: サイトのコード（110）か名前（訪問介護）
  --keyword 文字列       キーワード（入力どおり。Shift_JIS で 50 バイトまで）。既定は OR 検索
  --and                 AND 検索にします
  --corp 一覧           法人種別: コード（01〜12, 99）か名前。カンマ区切り
  --updated-only        更新された介護事業所のみを取得します（都道府県単位のみ）
  --quiet               進捗とまとめを表示しません（エラーと、取得できなかった詳細ページの
                        知らせは表示します）

長時間の取得:
  --resume              ファイルの続きから取得します。取得済みの行は残し、まだない事業所だけを
                        取得します。`--resume -o ファイル` だけで、ファイル.pelun.json に
                        保存した条件を使います
  --retries 回数        応答がない・5xx のときに取り直す回数（既定 2）

そのほか:
  --list 種類           prefs（都道府県）, services（サービスの種類）, corps（法人種別）,
                        cities 都道府県（市区町村）の名前を表示します
  --refresh-cities      市区町村の一覧をサイトから取り直します
  -h, --help            このヘルプ（ロケールが日本語以外なら英語で表示します）
  --version             バージョン

終了コード:
  0 取得した行あり   1 該当なし   2 指定の誤り   3 出力ファイルに書けない
  4 サイトにアクセスできない   130 中断（Ctrl-C。書き込んだ行は残ります）

引数は UTF-8 として読み、Shift_JIS（CP932）に変換してサイトに送ります。

例:
)" + std::string(kExamples);
}

}  // namespace pelun::cli

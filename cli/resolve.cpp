/*
 * Turns the command line's names into a JobRequest for the engine. Prefectures, services and
 * corporation types are matched by number or code when the text is all digits, else by name
 * through FindOrRefuse, which throws CliError listing the closest names. ResolveRequest builds the
 * areas first and runs CheckRequest, looks up cities only after that, then adds the search
 * conditions and runs CheckRequest again, so problems are reported in the same order as the window
 * reports them. CheckConditions repeats the request-only checks for a request read back from a
 * conditions file.
 */
#include "cli/resolve.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include "cli/closest_names.h"
#include "site/catalog.h"
#include "base/text.h"
#include "base/utf8_path.h"

namespace pelun::cli {
namespace {

// The six-digit cap keeps atoi below int overflow; an empty text is never a number.
bool AllDigits(std::string_view s) {
  return !s.empty() && s.size() <= 6 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += "、";
    out += n;
  }
  return out;
}

// The entry of `names` that `text` names; else throws CliError: `head`, the
// closest names, and where to find the list.
std::size_t FindOrRefuse(const std::string& text, const std::vector<std::string>& names, const std::string& head,
                         const std::string& listHint, const std::vector<std::string>& endings = {},
                         std::size_t suggestFrom = 0) {
  const NameLookup lookup = LookUpName(text, names, endings, suggestFrom);
  // A negative index means no entry matched.
  if (lookup.index >= 0) return static_cast<std::size_t>(lookup.index);
  std::string message = head;
  // With no close name the suggestion line is left out, but the hint to the list is always added.
  if (!lookup.closest.empty()) message += "\nもしかして: " + JoinNames(lookup.closest);
  message += "\n一覧は " + listHint + " で表示できます。";
  throw CliError(message);
}

// Built on first use and shared after that.
const std::vector<std::string>& PrefNamesUtf8() {
  static const std::vector<std::string> names = NamesOf(kPrefectures);
  return names;
}

// The message of a problem CheckRequest found, in the command line's words.
std::string ProblemMessage(RequestProblem problem, const JobRequest& request) {
  switch (problem) {
    case RequestProblem::UpdatedOnlyWithCities:
      return "更新された介護情報の取得は市区町村ごとにはできません。\n"
             "--city を付けずに --pref で都道府県を指定してください。";
    case RequestProblem::NoArea:
      return "取得する地域は1つ以上を指定してください。（--pref）";
    case RequestProblem::KeywordTooLong:
      // The byte count is of the CP932 form, so "東京" counts as 4 bytes although it is 6 in UTF-8.
      return "キーワードが長すぎます（Shift_JIS で " + std::to_string(Utf8ToCp932(request.keyword).size()) +
             " バイト）。画面の入力欄と同じく 50 バイト（全角 25 文字）までです。";
  }
  // Reached only for a value outside the enum.
  return {};
}

constexpr const char* kUpdatedOnlyAlone =
    "--updated-only のときは --service, --keyword, --and, --corp は使えません。\n"
    "更新された介護事業所の一覧は都道府県ごとに全件を取得します。";

// An empty check result carries the problem as its error.
void Check(const JobRequest& request) {
  if (const auto checked = CheckRequest(request); !checked) throw CliError(ProblemMessage(checked.error(), request));
}

}  // namespace

std::string Cp932Argument(const std::string& utf8, const std::string& what) {
  // Input that is not valid UTF-8 is refused before any conversion.
  const auto points = DecodeUtf8(utf8);
  if (!points) throw CliError(what + "が UTF-8 の文字列ではありません。端末の文字コードを UTF-8 にしてください。");
  // Each character is converted alone so that the message can name the first one that fails.
  for (char32_t c : *points) {
    const std::string ch = EncodeUtf8(c);
    const std::string converted = Utf8ToCp932(ch);
    // A "?" from a character other than "?" is taken as the converter's replacement mark, so that
    // character has no CP932 form.
    if (converted.empty() || (converted == "?" && ch != "?"))
      throw CliError(what + "に Shift_JIS (CP932) で表せない文字「" + ch + "」があります。");
  }
  // Only after every character has passed is the whole text converted.
  return Cp932Form(utf8);
}

int ResolvePrefecture(const std::string& text) {
  if (AllDigits(text)) {
    const int n = std::atoi(text.c_str());
    // "0" and "48" fail here; leading zeros pass through atoi, so "08" gives 8.
    if (n >= 1 && n <= 47) return n;
    throw CliError("都道府県の番号は 1〜47 で指定してください: " + text);
  }
  // "東京" for 東京都, "大阪" for 大阪府 ...
  static const std::vector<std::string> endings = {"都", "道", "府", "県"};
  // The names are 0-based and prefecture numbers start at 1, so index 12 becomes 13.
  return static_cast<int>(FindOrRefuse(text, PrefNamesUtf8(), "都道府県「" + text + "」はありません。",
                                       "pelun-cli --list prefs", endings)) +
         1;
}

std::string ResolveService(const std::string& text) {
  if (AllDigits(text)) {
    std::vector<std::string> codes;
    // Digits are matched as a code, not as a position, so "110" must be a listed code.
    for (const CatalogEntry& e : kServiceTypes) codes.emplace_back(e.code);
    const std::size_t found =
        FindOrRefuse(text, codes, "サービスの種類のコード「" + text + "」はありません。", "pelun-cli --list services");
    return codes[found];
  }
  // The window's list begins with "（指定なし）", which a name may choose too
  // (and is never suggested).
  std::vector<std::string> names{std::string(kNoServiceName)};
  for (const CatalogEntry& e : kServiceTypes) names.emplace_back(e.name);
  // suggestFrom 1 keeps entry 0, the no-service name, out of the suggestions.
  const std::size_t found =
      FindOrRefuse(text, names, "サービスの種類「" + text + "」はありません。", "pelun-cli --list services", {}, 1);
  // Entry 0 means no service (an empty code); any other index is one past the catalog index, so
  // found 3 gives kServiceTypes[2].
  return found == 0 ? std::string() : std::string(kServiceTypes[found - 1].code);
}

std::string ResolveCorporationType(const std::string& text) {
  const int count = static_cast<int>(kCorporationTypes.size());
  if (AllDigits(text)) {
    const int n = std::atoi(text.c_str());
    // The last catalog entry holds code 99; 1..count-1 pick index n-1. atoi makes "01" and "1" the
    // same, so both give the first entry.
    if (n == 99 || (n >= 1 && n <= count - 1))
      return std::string(kCorporationTypes[static_cast<std::size_t>(n == 99 ? count - 1 : n - 1)].code);
    throw CliError("法人種別のコード「" + text + "」はありません。01〜" + std::to_string(count - 1) +
                   " か 99 で指定してください。\n一覧は pelun-cli --list corps で表示できます。");
  }
  // Names are matched against the catalog's names; the code comes from the same index.
  const std::size_t found = FindOrRefuse(text, NamesOf(kCorporationTypes), "法人種別「" + text + "」はありません。",
                                         "pelun-cli --list corps");
  return std::string(kCorporationTypes[found].code);
}

namespace {

// The prefectures that --pref's items name: numbers, names, ranges ("8-14")
// and "all", each once, in number order.
std::set<int> PrefectureNumbers(const std::vector<std::string>& items) {
  // A std::set drops duplicates such as "13,東京" and yields the numbers in ascending order.
  std::set<int> prefs;
  for (const auto& item : items) {
    if (item == "all" || item == "全国" || item == "全都道府県") {
      for (int p = 1; p <= kPrefectureCount; ++p) prefs.insert(p);
      continue;
    }
    const auto dash = item.find('-');
    // A range needs digits on both sides, so a name containing '-' is still resolved as a name.
    // "8-14" adds 8 through 14.
    if (dash != std::string::npos && AllDigits(item.substr(0, dash)) && AllDigits(item.substr(dash + 1))) {
      const int from = ResolvePrefecture(item.substr(0, dash));
      const int to = ResolvePrefecture(item.substr(dash + 1));
      // "14-8" is refused rather than read as an empty range.
      if (from > to) throw CliError("都道府県の範囲は小さい番号から指定してください: " + item);
      for (int p = from; p <= to; ++p) prefs.insert(p);
      continue;
    }
    prefs.insert(ResolvePrefecture(item));
  }
  return prefs;
}

}  // namespace

std::vector<std::string> ResolvePrefectures(const std::vector<std::string>& items) {
  std::vector<std::string> codes;
  for (int p : PrefectureNumbers(items)) codes.push_back(PrefectureCode(p));
  return codes;
}

JobRequest ResolveRequest(const Arguments& args, const CityLister& cities, const CityCodeLookup& cityCode) {
  const std::set<int> prefs = PrefectureNumbers(args.prefs);

  // The areas first, as the window checks them: updated-only with cities,
  // then no area. The cities' names are looked up only after that.
  JobRequest r;
  r.updatedOnly = args.updatedOnly;
  const bool cityMode = !args.cities.empty();
  if (cityMode) {
    // "--" marks city mode without a single prefecture; the exact-one rule is enforced only after
    // Check so that Check's own messages come first.
    r.cityPrefecture = prefs.size() == 1 ? PrefectureCode(*prefs.begin()) : "--";
    // Placeholder cities let Check see city mode before any name is looked up.
    r.cities.resize(args.cities.size());
  } else {
    for (int p : prefs) r.prefectures.push_back(PrefectureCode(p));
  }
  Check(r);
  if (cityMode && prefs.size() != 1)
    throw CliError("--city を使うときは、その市区町村の都道府県を --pref で1つだけ指定してください。");

  if (args.updatedOnly && (args.service || args.keyword || !args.corps.empty() || args.andSearch))
    throw CliError(kUpdatedOnlyAlone);

  if (cityMode) {
    const int pref = *prefs.begin();
    // The lister may throw CliError when the area database cannot be read.
    const std::vector<std::string> list = cities(pref);
    const std::string prefName = PrefNamesUtf8()[static_cast<std::size_t>(pref - 1)];
    // Positions in a set keep each city once and in the list's order, whatever order the command
    // line gives.
    std::set<std::size_t> positions;
    for (const auto& name : args.cities) {
      // An empty list means the prefecture has no cities registered, so the message suggests
      // --refresh-cities instead of listing the cities.
      if (list.empty())
        throw CliError("市区町村「" + name + "」は" + prefName + "の一覧にありません（" + prefName +
                       "の市区町村が登録されていません）。\n"
                       "pelun-cli --refresh-cities で市区町村の一覧を取り直せます。");
      positions.insert(FindOrRefuse(name, list, "市区町村「" + name + "」は" + prefName + "の一覧にありません。",
                                    "pelun-cli --list cities " + std::to_string(pref)));
    }
    // Removes the placeholders before the real cities are added.
    r.cities.clear();
    for (std::size_t pos : positions) {
      const std::string& listed = list[pos];
      // The lookup gets the trimmed name; the listed name is kept as it is for display. An empty
      // code still lets the search go ahead.
      r.cities.push_back({cityCode(pref, TrimText(listed)), listed});
    }
  }

  if (args.service) r.serviceCode = ResolveService(TrimSpaces(*args.service));
  if (args.keyword) r.keyword = Cp932Argument(*args.keyword, "キーワード");
  r.keywordAnd = args.andSearch;
  std::set<std::string> corps;
  for (const auto& item : args.corps) corps.insert(ResolveCorporationType(item));
  // Corporation codes are stored once each, in catalog order, not command-line order.
  for (const CatalogEntry& type : kCorporationTypes)
    if (corps.count(std::string(type.code))) r.corporationTypes.emplace_back(type.code);
  // The second check sees the keyword, so its length can now be refused.
  Check(r);

  std::error_code ec;
  // If absolute() fails, the path is used as given.
  r.output = std::filesystem::absolute(Utf8Path(args.output), ec);
  if (ec) r.output = Utf8Path(args.output);
  return r;
}

void CheckConditions(const JobRequest& request) {
  // The --updated-only rule is checked after CheckRequest, as in ResolveRequest.
  Check(request);
  if (request.updatedOnly && (!request.serviceCode.empty() || !request.keyword.empty() ||
                              !request.corporationTypes.empty() || request.keywordAnd))
    throw CliError(kUpdatedOnlyAlone);
}

}  // namespace pelun::cli

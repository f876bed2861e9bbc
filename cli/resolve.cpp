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

// "「X」…" message with the closest names and where to find the list.
[[noreturn]] void ThrowUnknown(const std::string& head, const std::string& text,
                               const std::vector<std::string>& candidates, const std::string& listHint) {
  std::string message = head;
  const auto close = ClosestNames(text, candidates, 3);
  if (!close.empty()) message += "\nもしかして: " + JoinNames(close);
  message += "\n一覧は " + listHint + " で表示できます。";
  throw CliError(message);
}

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
      return "キーワードが長すぎます（Shift_JIS で " + std::to_string(Utf8ToCp932(request.keyword).size()) +
             " バイト）。画面の入力欄と同じく 50 バイト（全角 25 文字）までです。";
    case RequestProblem::None:
      break;
  }
  return {};
}

constexpr const char* kUpdatedOnlyAlone =
    "--updated-only のときは --service, --keyword, --and, --corp は使えません。\n"
    "更新された介護事業所の一覧は都道府県ごとに全件を取得します。";

void Check(const JobRequest& request) {
  const RequestProblem problem = CheckRequest(request);
  if (problem != RequestProblem::None) throw CliError(ProblemMessage(problem, request));
}

}  // namespace

std::string Cp932Argument(const std::string& utf8, const std::string& what) {
  const auto points = DecodeUtf8(utf8);
  if (!points) throw CliError(what + "が UTF-8 の文字列ではありません。端末の文字コードを UTF-8 にしてください。");
  for (char32_t c : *points) {
    const std::string ch = EncodeUtf8(c);
    const std::string converted = Utf8ToCp932(ch);
    if (converted.empty() || (converted == "?" && ch != "?"))
      throw CliError(what + "に Shift_JIS (CP932) で表せない文字「" + ch + "」があります。");
  }
  return Cp932Form(utf8);
}

int ResolvePrefecture(const std::string& text) {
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
      found = FindName(text + suffix, names);
      if (found >= 0) break;
    }
  }
  if (found >= 0) return found + 1;
  ThrowUnknown("都道府県「" + text + "」はありません。", text, names, "pelun-cli --list prefs");
}

std::string ResolveService(const std::string& text) {
  if (AllDigits(text)) {
    if (FindByCode(kServiceTypes, text)) return text;
    std::vector<std::string> codes;
    for (const CatalogEntry& e : kServiceTypes) codes.emplace_back(e.code);
    ThrowUnknown("サービスの種類のコード「" + text + "」はありません。", text, codes, "pelun-cli --list services");
  }
  // The window's list begins with "（指定なし）", which a name may choose too.
  std::vector<std::string> names{std::string(kNoServiceName)};
  for (const CatalogEntry& e : kServiceTypes) names.emplace_back(e.name);
  const int found = FindName(text, names);
  if (found == 0) return {};
  if (found > 0) return std::string(kServiceTypes[static_cast<std::size_t>(found - 1)].code);
  ThrowUnknown("サービスの種類「" + text + "」はありません。", text,
               std::vector<std::string>(names.begin() + 1, names.end()), "pelun-cli --list services");
}

std::string ResolveCorporationType(const std::string& text) {
  const int count = static_cast<int>(kCorporationTypes.size());
  if (AllDigits(text)) {
    const int n = std::atoi(text.c_str());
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
  std::set<int> prefs;
  for (const auto& item : args.prefs) {
    if (item == "all" || item == "全国" || item == "全都道府県") {
      for (int p = 1; p <= kPrefectureCount; ++p) prefs.insert(p);
      continue;
    }
    const auto dash = item.find('-');
    if (dash != std::string::npos && AllDigits(item.substr(0, dash)) && AllDigits(item.substr(dash + 1))) {
      const int from = ResolvePrefecture(item.substr(0, dash));
      const int to = ResolvePrefecture(item.substr(dash + 1));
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
    r.cityPrefecture = prefs.size() == 1 ? PrefectureCode(*prefs.begin()) : "--";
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
    const std::vector<std::string> list = cities(pref);
    std::set<int> positions;
    for (const auto& name : args.cities) {
      const int found = FindName(name, list);
      if (found < 0) {
        const std::string prefName = PrefNamesUtf8()[static_cast<std::size_t>(pref - 1)];
        if (list.empty())
          throw CliError("市区町村「" + name + "」は" + prefName + "の一覧にありません（" + prefName +
                         "の市区町村が登録されていません）。\n"
                         "pelun-cli --refresh-cities で市区町村の一覧を取り直せます。");
        ThrowUnknown("市区町村「" + name + "」は" + prefName + "の一覧にありません。", name, list,
                     "pelun-cli --list cities " + std::to_string(pref));
      }
      positions.insert(found);
    }
    r.cities.clear();
    for (int pos : positions) {
      const std::string& listed = list[static_cast<std::size_t>(pos)];
      r.cities.push_back({cityCode(pref, TrimText(listed)), listed});
    }
  }

  if (args.service) r.serviceCode = ResolveService(TrimSpaces(*args.service));
  if (args.keyword) r.keyword = Cp932Argument(*args.keyword, "キーワード");
  r.keywordAnd = args.andSearch;
  std::set<std::string> corps;
  for (const auto& item : args.corps) corps.insert(ResolveCorporationType(item));
  for (const CatalogEntry& type : kCorporationTypes)
    if (corps.count(std::string(type.code))) r.corporationTypes.emplace_back(type.code);
  Check(r);

  std::error_code ec;
  r.output = std::filesystem::absolute(Utf8Path(args.output), ec);
  if (ec) r.output = Utf8Path(args.output);
  return r;
}

void CheckConditions(const JobRequest& request) {
  Check(request);
  if (request.updatedOnly && (!request.serviceCode.empty() || !request.keyword.empty() ||
                              !request.corporationTypes.empty() || request.keywordAnd))
    throw CliError(kUpdatedOnlyAlone);
}

}  // namespace pelun::cli

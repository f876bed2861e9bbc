#include "run/site_search.h"

#include "engine/search_body.h"
#include "site/site_urls.h"
#include "base/text.h"

namespace pelun::site_check {
namespace {

// The first bytes of a page as they can be shown on one line.
std::string Opening(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 60)) out.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
  // A cut through a multi-byte character is dropped.
  while (!out.empty() && !DecodeUtf8(out)) out.pop_back();
  return out;
}

}  // namespace

// Why a page is not there to read, or "" when it arrived whole.
std::string Missing(const FetchResult& r) {
  if (!r.responded) return "応答がありません";
  if (!r.Success()) return "HTTP " + std::to_string(r.status);
  if (!r.complete) return "受信が途中で切れました";
  return {};
}

std::string Count(std::size_t n) { return std::to_string(n) + "件"; }

// What a listing page held, in a few words.
std::string ListingSummary(const ListingRead& read) {
  return std::string(read.hasTotal ? "total " + std::to_string(read.total) : "total がありません") + "、事業所 " +
         Count(read.businesses.size()) + (read.statusOk ? "" : "、status が success ではありません") +
         (read.whole ? "" : "、入れ子が深すぎます");
}

Search RunSearch(Budget& site, PageText& page, const JobRequest& request, std::string_view prefCode,
                 std::string_view cityCode, int rows) {
  Search s;
  if (!site.Left()) {
    s.problem = "要求しませんでした（中断、または要求の上限）";
    return s;
  }
  const FetchResult form = site.Post(PrefectureTopUrl(prefCode), BuildSearchBody(request, prefCode, cityCode));
  if (!form.Whole()) {
    s.problem = "検索フォームの送信に失敗しました（" + Missing(form) + "）";
    return s;
  }
  FetchResult listing = site.Get(ListingUrl(prefCode, rows, 0));
  if (const std::string why = Missing(listing); !why.empty()) {
    s.problem = "一覧を取得できませんでした（" + why + "）";
    return s;
  }
  page.Assign(std::move(listing.body));
  std::string businessCode;
  s.read = ReadListing(page.lines(), businessCode);
  if (!s.read.json) {
    const std::string_view first = page.lines().empty() ? std::string_view() : page.lines().front();
    s.problem = "JSON ではありません（先頭: " + Opening(first) + "）";
  }
  return s;
}

// Two words from the names of a listing's businesses for a keyword search:
// the first piece (up to a blank) of a name, at most 8 characters, from two
// rows whose pieces differ and neither holds the other; "" when there are
// not two. Each word finds its own business, so the OR search finds some;
// few names hold both.
std::string KeywordWords(const std::vector<ListingBusiness>& rows) {
  std::vector<std::string> words;
  for (const ListingBusiness& b : rows) {
    std::string name = b.name;
    for (std::size_t at; (at = name.find("\xE3\x80\x80")) != std::string::npos;) name.replace(at, 3, " ");
    const std::string piece = TrimText(name).substr(0, TrimText(name).find(' '));
    const auto chars = DecodeUtf8(piece);
    if (!chars || chars->empty()) continue;
    const std::string word = EncodeUtf8(std::u32string_view(*chars).substr(0, 8));
    // A word the search form cannot send as it is would find something else.
    if (Cp932ToUtf8(Utf8ToCp932(word)) != word) continue;
    if (!words.empty() && (words[0].find(word) != std::string::npos || word.find(words[0]) != std::string::npos))
      continue;
    words.push_back(word);
    if (words.size() == 2) return words[0] + " " + words[1];
  }
  return {};
}

}  // namespace pelun::site_check

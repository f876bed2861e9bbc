/*
 * Matches typed text against name lists after loosening both sides, then ranks near misses by a
 * character edit distance. LookUpName walks the names once. For the text and for each
 * ending-extended form, it records the first exact hit and the loose hits, and it scores the names
 * from suggestFrom on as suggestions. ClosestNames only scores. Both hand their scores to Ranking,
 * which returns the closest entries in ascending score, with ties kept in list order.
 */
#include "cli/closest_names.h"

#include <algorithm>
#include <optional>

#include "base/text.h"

namespace pelun::cli {
namespace {

// For matching names: full-width ASCII and the ideographic space made
// half-width, spaces dropped, ASCII letters lower-cased.
std::u32string Loose(std::string_view utf8) {
  std::u32string out;
  // Text that is not valid UTF-8 loosens to an empty string, which Closeness never scores.
  for (char32_t c : DecodeUtf8(utf8).value_or(std::u32string{})) {
    // Folding comes before lower-casing, so a full-width Ａ ends up as a.
    if (c >= 0xFF01 && c <= 0xFF5E) c = c - 0xFF01 + 0x21;
    if (c == 0x3000) c = U' ';
    if (c == U' ' || c == U'\t') continue;
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    out.push_back(c);
  }
  return out;
}

// Levenshtein distance kept in one row: diag carries the previous row's value at j-1 before row[j]
// is overwritten.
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

// How close a candidate is to the query (lower is closer), when it is
// reasonably close.
std::optional<std::size_t> Closeness(const std::u32string& query, const std::u32string& name) {
  if (query.empty() || name.empty()) return std::nullopt;
  const bool contains = name.find(query) != std::u32string::npos || query.find(name) != std::u32string::npos;
  const std::size_t distance = EditDistance(query, name);
  // The allowed distance is half the longer length, rounded up and at least 1: lengths 3 and 4
  // give (4+1)/2 = 2.
  const std::size_t limit = std::max<std::size_t>(1, (std::max(query.size(), name.size()) + 1) / 2);
  if (!contains && distance > limit) return std::nullopt;
  // Containment passes at any distance, capped at the query length: query "tokyo" inside "tokyoto"
  // scores min(2, 5) = 2.
  return contains ? std::min(distance, query.size()) : distance;
}

// Candidates ranked by closeness, each with its index; the closest `max`
// taken in order, ties in the candidates' order.
struct Ranking {
  struct Scored {
    std::size_t rank;
    std::size_t index;
  };
  std::vector<Scored> scored;

  std::vector<std::string> Closest(const std::vector<std::string>& candidates, std::size_t max) {
    // Scores are pushed in candidate order, so the stable sort keeps ties in that order; each
    // index refers to the vector passed in here.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& x, const Scored& y) { return x.rank < y.rank; });
    std::vector<std::string> out;
    for (const Scored& s : scored) {
      if (out.size() >= max) break;
      out.push_back(candidates[s.index]);
    }
    return out;
  }
};

}  // namespace

NameLookup LookUpName(const std::string& text, const std::vector<std::string>& names,
                      const std::vector<std::string>& endings, std::size_t suggestFrom) {
  // The forms tried, in order: the text as typed, then with each ending.
  std::vector<std::string> forms{text};
  for (const std::string& ending : endings) forms.push_back(text + ending);
  std::vector<std::u32string> looseForms;
  for (const std::string& form : forms) looseForms.push_back(Loose(form));
  struct Found {
    int exact = -1;
    int loose = -1;
    int looseCount = 0;
  };
  std::vector<Found> found(forms.size());
  Ranking ranking;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::u32string name = Loose(names[i]);
    for (std::size_t f = 0; f < forms.size(); ++f) {
      if (found[f].exact < 0 && names[i] == forms[f]) found[f].exact = static_cast<int>(i);
      // The post-increment records only the first loose hit but keeps counting, so a form that two
      // names match loosely counts as ambiguous.
      if (name == looseForms[f] && found[f].looseCount++ == 0) found[f].loose = static_cast<int>(i);
    }
    if (i < suggestFrom) continue;
    // Suggestions are scored against the text without any ending.
    if (const auto rank = Closeness(looseForms[0], name)) ranking.scored.push_back({*rank, i});
  }
  // Forms are tried in order. Within a form, an exact hit beats a unique loose hit, and an
  // ambiguous form falls through to the next one.
  for (const Found& form : found) {
    if (form.exact >= 0) return {form.exact, {}};
    if (form.looseCount == 1) return {form.loose, {}};
  }
  return {-1, ranking.Closest(names, 3)};
}

std::vector<std::string> ClosestNames(const std::string& text, const std::vector<std::string>& candidates,
                                      std::size_t max) {
  const auto query = Loose(text);
  Ranking ranking;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (const auto rank = Closeness(query, Loose(candidates[i]))) ranking.scored.push_back({*rank, i});
  return ranking.Closest(candidates, max);
}

}  // namespace pelun::cli

// Merging a latest-updates run into a list by business key, and the change
// log beside the list: the part of keeping a list current that needs no site.
#include "run/sync.h"

#include <fstream>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <iterator>
#include <string>
#include <vector>

#include "lists/business_key.h"
#include "lists/csv_line.h"
#include "lists/row.h"
#include "run/end_report.h"
#include "run/run_error.h"
#include "site/site_urls.h"
#include "base/text.h"

namespace pelun {

namespace fs = std::filesystem;

fs::path UpdatesFileOf(const fs::path& list) { return fs::path(list) += ".updates.csv"; }
fs::path ChangeLogOf(const fs::path& list) { return fs::path(list) += ".changes.csv"; }

namespace {

// A row of defaults: the page never arrived (lists/row.h's WithDefaults).
bool IsDefaults(const std::vector<std::string_view>& f) {
  static const std::string nashi = Cp932Literal("なし");
  for (int k = 0; k < kCsvBaseColumns; ++k) {
    if (k == kColDetailUrl) continue;
    const bool yesNo = k == kColWelfareAid || k == kColSuction;
    if (yesNo ? f[static_cast<std::size_t>(k)] != nashi : !f[static_cast<std::size_t>(k)].empty()) return false;
  }
  return true;
}

// An update to merge.
struct Update {
  RowOrder order;
  std::string_view head;  // the row up to its 詳細ページURL, the field's opening quote included
  std::string_view url;   // the update's detail URL
  std::size_t row;        // the updates table's row
};

// The part of a row line before the value of its field `column`.
std::string_view HeadBefore(std::string_view line, const std::vector<std::string_view>& f, int column) {
  return line.substr(0, static_cast<std::size_t>(f[static_cast<std::size_t>(column)].data() - line.data()));
}

// A new business's detail URL as a search listing names the page (the
// latest-updates list names it without "&Type=search"), as a full run
// writes it.
std::string ListingFormOf(std::string_view url) {
  std::string out(url);
  if (out.find("Type=") == std::string::npos) out += "&Type=search";
  return out;
}

}  // namespace

SyncMerge MergeUpdates(const ListTable& list, const ListTable& updates) {
  SyncMerge out;
  std::vector<std::string_view> f;

  // The list's rows by key (the first row of a key, as a resume keeps).
  std::vector<RowOrder> orders;
  orders.reserve(list.Size());
  std::unordered_map<std::string, std::size_t> rowOf;
  rowOf.reserve(list.Size());
  for (std::size_t i = 0; i < list.Size(); ++i) {
    orders.push_back(RowOrderOf(DetailUrlOf(list.Row(i), f)));
    rowOf.try_emplace(orders.back().key, i);
  }

  // The updates, each key at its last row.
  std::map<std::string, Update> byKey;
  for (std::size_t i = 0; i < updates.Size(); ++i) {
    const std::string_view line = updates.Row(i);
    if (!ScanRowLine(line, f) || f.size() != kCsvColumnCount) continue;
    if (IsDefaults(f)) {
      ++out.counts.notFetched;
      continue;
    }
    RowOrder order = RowOrderOf(f[kColDetailUrl]);
    std::string key = order.key;
    byKey.insert_or_assign(std::move(key),
                           Update{std::move(order), HeadBefore(line, f, kColDetailUrl), f[kColDetailUrl], i});
  }

  // A known key keeps the list's detail URL (the same page, named as the
  // list names it): its row changed when what comes before differs.
  std::vector<std::string_view> replacement(list.Size());
  std::vector<const Update*> added;
  std::unordered_map<std::size_t, const Update*> updateOfRow;  // the changed rows'
  for (const auto& [key, u] : byKey) {
    const auto it = rowOf.find(key);
    if (it == rowOf.end()) {
      added.push_back(&u);
      continue;
    }
    const std::string_view row = list.Row(it->second);
    const bool ours = ScanRowLine(row, f) && f.size() >= kCsvBaseColumns;
    const std::string_view head = ours ? HeadBefore(row, f, kColDetailUrl) : row;
    if (head == u.head) {
      ++out.counts.unchanged;
      continue;
    }
    out.lines.push_back(std::string(u.head).append(row.substr(head.size())));
    replacement[it->second] = out.lines.back();
    updateOfRow.emplace(it->second, &u);
    ++out.counts.changed;
  }
  out.counts.added = static_cast<long>(added.size());
  std::sort(added.begin(), added.end(), [](const Update* a, const Update* b) { return a->order < b->order; });

  auto logOf = [&](const Update& u, bool isNew) {
    ScanRowLine(updates.Row(u.row), f);
    ChangeLogEntry e;
    e.number = FieldValue(f[kColJigyosyoNo]);
    e.service = FieldValue(f[kColServiceKind]);
    e.name = FieldValue(f[kColName]);
    e.updateType = FieldValue(f[kColUpdateType]);
    e.detailUrl = ListingFormOf(FieldValue(f[kColDetailUrl]));
    e.added = isNew;
    out.log.push_back(std::move(e));
  };
  auto addNew = [&](const Update& u) {
    out.lines.push_back(std::string(u.head).append(ListingFormOf(u.url)).append("\""));
    out.rows.push_back(out.lines.back());
    logOf(u, true);
  };

  out.rows.reserve(list.Size() + added.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < list.Size(); ++i) {
    while (next < added.size() && added[next]->order < orders[i]) addNew(*added[next++]);
    if (!replacement[i].empty()) {
      out.rows.push_back(replacement[i]);
      logOf(*updateOfRow.at(i), false);
    } else {
      out.rows.push_back(list.Row(i));
    }
  }
  for (; next < added.size(); ++next) addNew(*added[next]);
  return out;
}

void AppendChangeLog(const fs::path& log, std::string_view date, const std::vector<ChangeLogEntry>& entries,
                     const std::vector<SyncGap>& gaps) {
  std::error_code ec;
  const bool fresh = !fs::exists(log, ec) || fs::file_size(log, ec) == 0;
  std::string text;
  if (fresh) {
    static const std::string header[] = {
        Cp932Literal("日付"),         Cp932Literal("介護保険事業所番号"), Cp932Literal("介護サービスの種類"),
        Cp932Literal("事業所名"),     Cp932Literal("更新種別"),           Cp932Literal("反映"),
        Cp932Literal("詳細ページURL")};
    text = FormCsvLine(header, std::size(header));
  }
  static const std::string kNew = Cp932Literal("新規"), kChanged = Cp932Literal("変更"), kClosed = Cp932Literal("廃止"),
                           kGap = Cp932Literal("更新の空白");
  for (const SyncGap& g : gaps) {
    const std::string span =
        Cp932Literal("前回 " + (g.previous.empty() ? std::string("不明") : g.previous) + " / 今回 " +
                     (g.latest.empty() ? std::string("不明") : g.latest) + (g.refetched ? "（全件を取り直し）" : ""));
    const std::string fields[] = {std::string(date), "", "", Cp932Literal(g.prefecture), span, kGap, ""};
    text += FormCsvLine(fields, std::size(fields));
  }
  for (const ChangeLogEntry& e : entries) {
    const std::string fields[] = {
        std::string(date), e.number, e.service, e.name, e.updateType, e.closed ? kClosed : e.added ? kNew : kChanged,
        e.detailUrl};
    std::string line = FormCsvLine(fields, std::size(fields));
    // A closed business's last row follows, as the list held it.
    if (e.closed && !e.lastRow.empty()) line.insert(line.size() - 2, "," + e.lastRow);
    text += line;
  }
  std::ofstream out(log, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) throw RunError(SyncProblemText(SyncProblem::ChangeLogUnwritten, log), RunError::Kind::OutputFile);
}

}  // namespace pelun

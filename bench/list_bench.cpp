// pelun_list_bench: sync's merge and diff over a generated national list.
//
//   pelun_list_bench [--rows N] [--updates U] [--rounds R] [--workbook]
//
// Writes a list of N rows (default 250,000; rows made from the stand-in's
// sample businesses with their own numbers, 47 prefectures, in list order),
// a later list (1 % of the rows changed, 0.5 % opened, 0.5 % closed) and an
// updated-only file of U rows (default 20,000: half new, half known, of
// which half changed). Then, each in a child process of its own, so that
// its peak memory (ru_maxrss) is that step's alone:
//
//   sync  - what sync does once its run has finished: the list and the
//           updates read, merged, the list written beside and renamed, the
//           change log appended;
//   diff  - two lists compared (the old one read whole, the new one row by
//           row, as pelun-cli diff does), the changes file written.
//
// With --workbook the two lists are workbooks (.xlsx, made from the CSV
// files beforehand): sync reads and writes the list as a workbook, diff reads
// both (the old one whole, the new one row by row).
//
// Targets: each under 10 s and under 500 MB (with --workbook, 500 MB; the
// time is reported). Exit status 0 when both are
// met, 1 when one is missed, 2 on a set-up error. bench/README.md has the
// figures of one run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lists/row.h"
#include "lists/workbook_writer.h"
#include "lists/csv_to_workbook.h"
#include "run/list_diff.h"
#include "lists/list_file.h"
#include "lists/csv_line.h"
#include "lists/business_key.h"
#include "run/sync.h"
#include "testsite/site.h"
#include "base/text.h"

namespace fs = std::filesystem;
using namespace pelun;

namespace {

constexpr double kMaxSeconds = 10.0;
constexpr long kMaxKiB = 500L * 1000 * 1000 / 1024;

std::string Pad(long value, int width) {
  std::string s = std::to_string(value);
  return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
}

struct Generator {
  const std::vector<testsite::Business>& samples = testsite::SampleBusinesses();

  // Row `i` of a list of `rows` rows: prefecture by its share, a number of
  // its own, the sample's texts; `variant` changes the telephone number.
  BusinessRow Row(long i, long rows, int variant = 0, bool updatedOnly = false) const {
    const testsite::Business& b = samples[static_cast<std::size_t>(i) % samples.size()];
    const long pref = 1 + i * 47 / rows;
    const std::string number = Pad(pref, 2) + Pad(i, 8);
    const std::string url = "https://www.kaigokensaku.mhlw.go.jp/" + Pad(pref, 2) +
                            "/index.php?action_kouhyou_detail_001_kihon=true&JigyosyoCd=" + number +
                            "-00&ServiceCd=110" + (updatedOnly ? "" : "&Type=search");
    const std::vector<std::string> fields = testsite::ExpectedRow(b, url);
    BusinessRow row;
    for (std::size_t k = 0; k < fields.size() && k < static_cast<std::size_t>(kCsvBaseColumns); ++k)
      row.fields[k] = fields[k];
    row[kColJigyosyoNo] = number;
    if (variant) row[kColTel] = "03-" + Pad(variant, 4) + "-" + Pad(i % 10000, 4);
    if (updatedOnly) row[kColUpdateType] = Cp932Literal(variant ? "公表情報更新" : "新規事業所");
    return row;
  }
};

void Write(const fs::path& file, bool updatedOnly, const std::vector<BusinessRow>& rows) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << CsvHeaderLine(updatedOnly);
  for (const BusinessRow& r : rows) out << CsvRowLine(r, updatedOnly);
}

// Runs `step` in a child; its wall time and peak resident memory.
struct Measure {
  double seconds = 0;
  long maxKiB = 0;
  bool ok = false;
};

template <typename F>
Measure InChild(F step) {
  Measure m;
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      step();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.maxKiB = usage.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 250000, updates = 20000;
  int rounds = 3;
  bool workbook = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--workbook") {
      workbook = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) return 2;
    if (arg == "--rows")
      rows = std::atol(argv[i + 1]);
    else if (arg == "--updates")
      updates = std::atol(argv[i + 1]);
    else if (arg == "--rounds")
      rounds = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: pelun_list_bench [--rows N] [--updates U] [--rounds R] [--workbook]\n");
      return 2;
    }
  }
  if (rows < 100 || updates < 2 || updates > rows || rounds < 1) return 2;
  char tmpl[] = "/tmp/pelun-list-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  const fs::path dir = tmpl;

  // Made in a child, so that what it allocates is not resident in the
  // children measured later.
  const Measure made = InChild([&] {
    const Generator g;
    std::vector<BusinessRow> list, later, fetched;
    list.reserve(static_cast<std::size_t>(rows));
    for (long i = 0; i < rows; ++i) list.push_back(g.Row(i, rows));
    Write(dir / "list.csv", false, list);
    // The later list: every 100th row changed, every 200th closed, a row
    // opened after every 200th (the numbers between: i + 0.5 → odd numbers
    // of a doubled index would be simpler, but the list's own numbers stay).
    for (long i = 0; i < rows; ++i) {
      if (i % 200 == 7) continue;
      later.push_back(i % 100 == 3 ? g.Row(i, rows, 1) : list[static_cast<std::size_t>(i)]);
      if (i % 200 == 11) {
        BusinessRow opened = list[static_cast<std::size_t>(i)];
        opened[kColJigyosyoNo] += "9";
        opened[kColDetailUrl].replace(opened[kColDetailUrl].find("-00&"), 4, "9-00&");
        later.push_back(opened);
      }
    }
    Write(dir / "later.csv", false, later);
    // The updates: known businesses (every other one changed), then new ones.
    for (long u = 0; u < updates / 2; ++u) {
      const long i = u * (rows / (updates / 2));
      fetched.push_back(g.Row(i, rows, u % 2 ? 2 : 0, true));
    }
    for (long u = 0; u < updates - updates / 2; ++u) {
      BusinessRow opened = g.Row(u * (rows / (updates / 2)) + 1, rows, 0, true);
      opened[kColJigyosyoNo] += "8";
      opened[kColDetailUrl].replace(opened[kColDetailUrl].find("-00&"), 4, "8-00&");
      fetched.push_back(opened);
    }
    Write(dir / "updates.csv", true, fetched);
    if (workbook && (!WriteWorkbookFromCsv(dir / "list.csv", dir / "list.xlsx", {}) ||
                     !WriteWorkbookFromCsv(dir / "later.csv", dir / "later.xlsx", {})))
      std::exit(3);
  });
  if (!made.ok) return 2;
  const std::string ext = workbook ? ".xlsx" : ".csv";
  const fs::path listFile = dir / ("list" + ext), laterFile = dir / ("later" + ext), synced = dir / ("synced" + ext);
  std::printf("list: %ld rows, %.1f MB; later list %.1f MB; updates %ld rows (%s)\n", rows,
              static_cast<double>(fs::file_size(dir / "list.csv")) / 1e6,
              static_cast<double>(fs::file_size(dir / "later.csv")) / 1e6, updates, dir.c_str());

  Measure bestSync, bestDiff;
  for (int round = 0; round < rounds; ++round) {
    fs::copy_file(listFile, synced, fs::copy_options::overwrite_existing);
    fs::remove(ChangeLogOf(synced));
    const Measure s = InChild([&] {
      const auto list = ReadListFile(synced);
      const auto fetched = ReadListFile(dir / "updates.csv");
      if (!list || !fetched) std::exit(3);
      const SyncMerge merge = MergeUpdates(*list, *fetched);
      if (!WriteListFile(synced, false, merge.rows)) std::exit(3);
      AppendChangeLog(ChangeLogOf(synced), "2026/12/13", merge.log);
      std::printf("  sync: new %ld, changed %ld, unchanged %ld\n", merge.counts.added, merge.counts.changed,
                  merge.counts.unchanged);
      std::fflush(stdout);
    });
    const Measure d = InChild([&] {
      const auto a = ReadListFile(listFile);
      if (!a) std::exit(3);
      ListComparer comparer(*a);
      if (!StreamListFile(
              laterFile, [](bool) {}, [&](std::string_view line) { comparer.Add(line); }))
        std::exit(3);
      const ListComparison c = comparer.Finish();
      if (!WriteDifferences(dir / "changes.csv", c, *a)) std::exit(3);
      std::printf("  diff: added %ld, removed %ld, changed %ld, unchanged %ld\n", c.Added(), c.Removed(), c.Changed(),
                  c.unchanged);
      std::fflush(stdout);
    });
    std::printf("round %d: sync %.2f s, %ld KiB; diff %.2f s, %ld KiB\n", round + 1, s.seconds, s.maxKiB, d.seconds,
                d.maxKiB);
    if (!s.ok || !d.ok) {
      std::printf("FAIL: a step did not finish\n");
      return 2;
    }
    if (round == 0 || s.seconds < bestSync.seconds) bestSync.seconds = s.seconds;
    if (round == 0 || d.seconds < bestDiff.seconds) bestDiff.seconds = d.seconds;
    bestSync.maxKiB = std::max(bestSync.maxKiB, s.maxKiB);
    bestDiff.maxKiB = std::max(bestDiff.maxKiB, d.maxKiB);
  }
  bool met = true;
  auto judge = [&](const char* name, const Measure& m) {
    const bool ok = (workbook || m.seconds < kMaxSeconds) && m.maxKiB < kMaxKiB;
    met = met && ok;
    std::printf("%s %s: best %.2f s (target < %.0f s), peak %ld KiB = %.0f MB (target < 500 MB)\n",
                ok ? "ok  " : "FAIL", name, m.seconds, kMaxSeconds, m.maxKiB, m.maxKiB * 1024.0 / 1e6);
  };
  judge("sync merge", bestSync);
  judge("diff", bestDiff);
  if (!std::getenv("PELUN_BENCH_KEEP")) fs::remove_all(dir);
  return met ? 0 : 1;
}

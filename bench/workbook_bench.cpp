// Benchmark of the workbook: writing it from a run's rows file
// (WriteWorkbookFromCsv, as a run's end and `pelun-cli convert` do) for 1,000,
// 10,000 and 50,000 rows of the CSV's shape, in turns, R rounds. Prints the
// wall and CPU time of each and the peak resident memory during each write,
// against the targets: 10,000 rows in under 2 s, memory flat (the peak during
// 50,000 rows within 2 MiB of the peak during 1,000).
//
//   BUILD/bin/pelun_workbook_bench [--rows N] [--rounds R]
//
// Exit status 0 when every target is met, 1 when one is missed.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lists/row.h"
#include "lists/workbook_writer.h"
#include "lists/csv_to_workbook.h"
#include "site/catalog.h"
#include "base/text.h"

namespace {

namespace fs = std::filesystem;
using namespace pelun;

// A row like the site's: a business of prefecture `p`, every column filled.
BusinessRow SampleRow(long i) {
  // The prefecture cycles 1 to 47 with the row index, and the number is that prefecture in two
  // digits followed by 10000000 + i in eight digits. For example, i = 5 gives prefecture 6 and the
  // number "0610000005", and i = 48 gives prefecture 2.
  const int pref = static_cast<int>(i % 47) + 1;
  char number[16];
  std::snprintf(number, sizeof number, "%02d%08ld", pref, 10000000 + i % 90000000);
  const std::string cd = std::string(number);
  const auto& service = kServiceTypes[static_cast<std::size_t>(i % 8)];
  BusinessRow row = BusinessRow::WithDefaults("https://www.kaigokensaku.mhlw.go.jp/" + PrefectureCode(pref) +
                                              "/index.php?action_kouhyou_detail_001_kihon=true&JigyosyoCd=" + cd +
                                              "-00&ServiceCd=" + std::string(service.code) + "&Type=search");
  // Text columns hold CP932, so each UTF-8 literal goes through Utf8ToCp932, while the ASCII-only
  // columns are assigned directly.
  auto cp = [](const std::string& utf8) { return Utf8ToCp932(utf8); };
  row[kColJigyosyoNo] = cd;
  row[kColName] = cp("ひまわりヘルパーステーション" + std::to_string(i));
  row[kColNameKana] = cp("ひまわりへるぱーすてーしょん");
  row[kColServiceKind] = cp(std::string(service.name));
  row[kColPostalCode] = cp("〒060-0001");
  row[kColAddress] =
      cp(std::string(PrefectureName(PrefectureCode(pref))) + "札幌市中央区北一条西2-3-" + std::to_string(i % 50));
  row[kColTel] = "011-000-" + std::to_string(1000 + i % 9000);
  row[kColFax] = "011-000-" + std::to_string(2000 + i % 7000);
  row[kColUrl] = "https://www.example.jp/jigyosyo/" + cd + "/";
  row[kColManager] = cp("鈴木　花子");
  row[kColManagerTitle] = cp("管理者");
  row[kColStartDate] = "2006/04/01";
  row[kColDesignatedDate] = "2006/02/01";
  row[kColRenewalDate] = "2023/02/01";
  row[kColCorpKind] = cp("医療法人");
  row[kColCorpName] = cp("医療法人社団向日葵会");
  row[kColCorpNameKana] = cp("ひまわりかい");
  row[kColCorpNumber] = std::to_string(1011010000101LL + i);
  row[kColCorpPostalCode] = cp("〒060-0001");
  row[kColCorpAddress] = cp("北海道札幌市中央区北一条西2-1");
  row[kColCorpTel] = "011-000-0000";
  row[kColCorpFax] = "011-000-0001";
  row[kColCorpUrl] = "https://www.example.jp/houjin/" + std::to_string(i % 300) + "/";
  row[kColCorpRepresentative] = cp("高橋　次郎");
  row[kColCorpRepresentativeTitle] = cp("理事長");
  row[kColCorpFoundedDate] = "1971/10/01";
  row[kColTransport] = cp("地下鉄東西線駅から徒歩３分");
  // The whole part runs 35 to 41 and the fraction has six digits. For example, i = 3 gives
  // "38.100003".
  row[kColLatitude] = std::to_string(35 + i % 7) + "." + std::to_string(100000 + i % 800000);
  row[kColLongitude] = std::to_string(135 + i % 7) + "." + std::to_string(200000 + i % 700000);
  row[kColEntryDate] = "2024/02/02";
  return row;
}

// Writes the header and then rows 0 to rows - 1, so each size's file starts with the same rows.
void WriteCsv(const fs::path& file, long rows) {
  std::ofstream out(file, std::ios::binary);
  out << CsvHeaderLine(false);
  for (long i = 0; i < rows; ++i) out << CsvRowLine(SampleRow(i), false);
}

// Returns the number after the first line of /proc/self/status that begins with `field`, read with
// atol, which skips the spaces and stops at " kB". Returns -1 when no line matches.
long ReadKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::char_traits<char>::length(field));
  return -1;
}

// The peak resident memory from now on starts at what is resident now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The sum of user and system time of this process in seconds.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wall and CPU start at 1e9 so the first round's std::min takes its value, and a peakKib of 0
// means no round has been measured yet.
struct Run {
  double wall = 1e9, cpu = 1e9;
  long peakKib = 0;
  long bytes = 0;
};

// Resets the peak before the write, so VmHWM read afterwards covers only this write. Keeps the
// best time and the smallest peak over the rounds, and exits with status 2 if a write fails.
void Measure(const fs::path& csv, const fs::path& book, Run& best) {
  WorkbookSummary summary;
  summary.conditions = {{"都道府県", "全国（47都道府県）"}};
  ResetPeak();
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = WriteWorkbookFromCsv(csv, book, summary);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds() - cpu0;
  if (!r) {
    std::fprintf(stderr, "workbook_bench: problem %d with %s\n", static_cast<int>(r.error().problem),
                 r.error().file.string().c_str());
    std::exit(2);
  }
  best.wall = std::min(best.wall, wall);
  best.cpu = std::min(best.cpu, cpu);
  const long peak = ReadKib("VmHWM:");
  // The smallest peak over the rounds is kept, so one round that runs high does not decide the
  // flatness target.
  best.peakKib = best.peakKib == 0 ? peak : std::min(best.peakKib, peak);
  best.bytes = static_cast<long>(fs::file_size(book));
}

}  // namespace

// Options are read in pairs, so a last option without a value is ignored.
int main(int argc, char** argv) {
  long timedRows = 10000;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--rows")
      timedRows = std::atol(argv[i + 1]);
    else if (arg == "--rounds")
      rounds = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: pelun_workbook_bench [--rows N] [--rounds R]\n");
      return 2;
    }
  }
  const fs::path dir = fs::temp_directory_path() / ("pelun-workbook-bench-" + std::to_string(std::time(nullptr)));
  fs::create_directories(dir);
  // The middle size is the timed one, so runs[1] is judged on time and runs[0] and runs[2] on
  // memory.
  const std::vector<long> sizes = {1000, timedRows, 50000};
  std::vector<Run> runs(sizes.size());
  // All CSV files are written before any round, so making the rows is neither timed nor part of
  // the peaks.
  for (std::size_t s = 0; s < sizes.size(); ++s) WriteCsv(dir / (std::to_string(sizes[s]) + ".csv"), sizes[s]);
  // The sizes take turns within each round instead of running all rounds of one size in a row.
  for (int round = 0; round < rounds; ++round)
    for (std::size_t s = 0; s < sizes.size(); ++s)
      Measure(dir / (std::to_string(sizes[s]) + ".csv"), dir / (std::to_string(sizes[s]) + ".xlsx"), runs[s]);

  std::printf("rows     wall (best)  CPU (best)  peak RSS during the write  workbook\n");
  for (std::size_t s = 0; s < sizes.size(); ++s)
    std::printf("%6ld  %9.3f s  %9.3f s  %10ld KiB  %10ld bytes  (%.1f us/row)\n", sizes[s], runs[s].wall, runs[s].cpu,
                runs[s].peakKib, runs[s].bytes, runs[s].wall / static_cast<double>(sizes[s]) * 1e6);
  const bool fast = runs[1].wall < 2.0;
  // For example, peaks of 9,000 KiB at 1,000 rows and 10,500 KiB at 50,000 rows give a growth of
  // +1,500 KiB, which meets the target.
  const long growth = runs[2].peakKib - runs[0].peakKib;
  const bool flat = growth < 2048;
  std::printf("target: %ld rows in < 2 s: %.3f s, %s\n", timedRows, runs[1].wall, fast ? "met" : "MISSED");
  std::printf("target: memory flat (peak during 50,000 rows - peak during 1,000 < 2,048 KiB): %+ld KiB, %s\n", growth,
              flat ? "met" : "MISSED");
  // With PELUN_BENCH_KEEP set, the directory and its CSV and workbook files are left in place.
  if (!std::getenv("PELUN_BENCH_KEEP")) fs::remove_all(dir);
  return fast && flat ? 0 : 1;
}

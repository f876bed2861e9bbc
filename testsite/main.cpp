// testsite --https-port N --http-port M [--cert-dir DIR]
//          [--shape public-record|original] [--ignore-conditions [KINDS]]
//          [--fault KIND[,on=TEXT][,times=N][,for=SECONDS]]... [--retry-after S] [--answer-delay MS]
//          [--detail-layout served|one-line|browser-copy|breaks]
//          [--keyword-field either|searchKeyword|SearchKeyword]
//          [--edition sample|updated|reorganised|unannounced] [--latest-time "YYYY-MM-DD HH:MM"]
//          [--request-log FILE]
// Serves the stand-in site on loopback until interrupted. Prints one line:
// https-port=N http-port=M connect-to=... ca-file=...
// It speaks the site as its public record shows it unless told otherwise.
// With --request-log, it writes every request it had to FILE when it stops,
// one a line: the microseconds since the first one, the method, the target.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "testsite/site.h"

namespace {
// Set by the signal handler and polled by the wait loop; sig_atomic_t keeps the handler's write
// well defined.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void WriteRequestLog(const std::vector<pelun::testsite::RequestRecord>& requests, const std::filesystem::path& file) {
  // The file is created or truncated even when there were no requests; front() is reached only
  // inside the loop, so an empty list writes nothing.
  std::ofstream out(file, std::ios::binary);
  for (const auto& r : requests) {
    // Each time is counted from the first request, so the first line always starts with 0.
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(r.received - requests.front().received);
    out << since.count() << ' ' << r.method << ' ' << r.target << '\n';
  }
}

int Usage() {
  // Every bad argument ends main through this function, with exit status 2.
  std::cerr << "usage: testsite [--https-port N] [--http-port M] [--cert-dir DIR]\n"
               "                [--shape public-record|original] [--ignore-conditions [KINDS]]\n"
               "                [--fault KIND[,on=TEXT][,times=N][,for=SECONDS]]...\n"
               "                [--retry-after S] [--answer-delay MS]\n"
               "                [--detail-layout served|one-line|browser-copy|breaks]\n"
               "                [--keyword-field either|searchKeyword|SearchKeyword]\n"
               "                [--edition sample|updated|reorganised|unannounced]\n"
               "                [--latest-time \"YYYY-MM-DD HH:MM\"]\n"
               "                [--request-log FILE]\n"
               "  ports default to 0 (a free port); DIR defaults to a new folder under /tmp;\n"
               "  --shape: the listing, detail pages and latest list as the site's public record\n"
               "  shows them (the default), or as the program first read them;\n"
               "  --ignore-conditions: every listing is the whole prefecture's; with KINDS\n"
               "  (keyword, city, corporation-type, service, joined by commas) only those\n"
               "  conditions go unapplied;\n"
               "  --fault: requests whose path and query contain TEXT (every request when\n"
               "  not given) get KIND: 429 (Retry-After in seconds), 429-date (Retry-After\n"
               "  as an HTTP date), 403, slow (the answer after a delay), 500, 404; the first\n"
               "  N such requests, or all of them for SECONDS from the start, or for good\n"
               "  --retry-after: the seconds of a 429's Retry-After (default 1)\n"
               "  --answer-delay: the delay of a slow answer in milliseconds (default 1500);\n"
               "  --detail-layout: the public record's detail pages with their lines as the site\n"
               "  serves them (the default), with every line break removed, as a browser saves them,\n"
               "  or as served with <br /> inside the values;\n"
               "  --keyword-field: the search form's keyword read under either name (the default)\n"
               "  or under that one only;\n"
               "  --edition: the sample businesses (the default), or later: some opened and\n"
               "  some changed, all in the latest-updates lists (updated), and some closed\n"
               "  besides (reorganised), and some the latest-updates lists never showed: one\n"
               "  opened, one renamed (unannounced);\n"
               "  --latest-time: the time in Japan the latest-updates lists stand at, as their\n"
               "  \"時点\" line says (default 2021-12-02 00:40);\n"
               "  --request-log: when stopped, every request to FILE, one a line: the\n"
               "  microseconds since the first, the method, the target\n";
  return 2;
}

// One --fault option once parsed. The default needle "/" stands for every request, as the usage
// text says. times is -1 when times= is not given. seconds is 0 unless for= sets it, and in that
// case the times limit is used instead.
struct FaultSwitch {
  pelun::testsite::Fault fault;
  std::string needle = "/";
  int times = -1;
  int seconds = 0;  // > 0: active for that long
};

// KIND[,on=TEXT][,times=N][,for=SECONDS]; false when it is not one.
bool ParseFault(const std::string& text, FaultSwitch& out) {
  using pelun::testsite::Fault;
  // Splits on every comma and keeps empty pieces, so "429,,times=2" yields an empty piece that
  // matches no option and the switch is rejected.
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const std::pair<const char*, Fault> kinds[] = {
      {"429", Fault::TooManyRequests}, {"429-date", Fault::TooManyRequestsDate},
      {"403", Fault::Forbidden},       {"slow", Fault::SlowAnswer},
      {"500", Fault::Status500},       {"404", Fault::Status404}};
  bool known = false;
  // Kind names are compared whole, so "429-date" never matches the entry "429".
  for (const auto& [name, fault] : kinds)
    if (parts[0] == name) {
      out.fault = fault;
      known = true;
    }
  if (!known) return false;
  // A repeated option overrides the earlier one, e.g. "500,times=2,times=5" ends with times 5.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    // "on=" with nothing after it is not accepted as an option; it falls to the last branch and
    // fails the whole switch.
    if (p.rfind("on=", 0) == 0 && p.size() > 3)
      out.needle = p.substr(3);
    else if (p.rfind("times=", 0) == 0)
      out.times = std::atoi(p.c_str() + 6);
    else if (p.rfind("for=", 0) == 0)
      out.seconds = std::atoi(p.c_str() + 4);
    else
      return false;
  }
  // times=0 and a negative for= are rejected. atoi reads text that is not a number as 0, so
  // "times=x" is rejected too. For example, "slow,on=/api,times=3" gives needle "/api", times 3
  // and seconds 0.
  return out.times != 0 && out.seconds >= 0;
}
}  // namespace

int main(int argc, char** argv) {
  pelun::testsite::Site::Options options;
  // These defaults are the ones the usage text names: the public-record shape, the sample edition,
  // a one-second Retry-After and a 1500 ms slow answer.
  auto shape = pelun::testsite::Shape::PublicRecord;
  pelun::testsite::IgnoredConditions ignored;
  std::vector<FaultSwitch> faults;
  int retryAfter = 1, answerDelayMs = 1500;
  auto layout = pelun::testsite::DetailLayout::AsServed;
  auto keywordField = pelun::testsite::KeywordField::Either;
  auto edition = pelun::testsite::Edition::Sample;
  std::filesystem::path requestLog;
  auto latestTime = pelun::testsite::kLatestTimeOfSample;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The only option whose value may be left out. The next argument counts as its KINDS only when
    // it does not start with '-', so "--ignore-conditions --edition updated" ignores every
    // condition and still reads --edition.
    if (arg == "--ignore-conditions") {
      ignored = pelun::testsite::IgnoredConditions::All();
      if (i + 1 < argc && argv[i + 1][0] != '-') {
        const auto kinds = pelun::testsite::ParseIgnoredConditions(argv[++i]);
        if (!kinds) return Usage();
        ignored = *kinds;
      }
      continue;
    }
    // Every other option needs a value, so an option given last without one is a usage error.
    if (i + 1 >= argc) return Usage();
    if (arg == "--shape") {
      const std::string value = argv[++i];
      if (value == "public-record")
        shape = pelun::testsite::Shape::PublicRecord;
      else if (value == "original")
        shape = pelun::testsite::Shape::Original;
      else
        return Usage();
    } else if (arg == "--edition") {
      const std::string value = argv[++i];
      if (value == "sample")
        edition = pelun::testsite::Edition::Sample;
      else if (value == "updated")
        edition = pelun::testsite::Edition::Updated;
      else if (value == "reorganised")
        edition = pelun::testsite::Edition::Reorganised;
      else if (value == "unannounced")
        edition = pelun::testsite::Edition::Unannounced;
      else
        return Usage();
    } else if (arg == "--latest-time") {
      // "2021-12-02 00:40", Japan's time.
      int y = 0, mo = 0, d = 0, h = 0, mi = 0;
      // Fewer than five numbers read is a usage error; the ranges of the numbers are not checked.
      if (std::sscanf(argv[++i], "%d-%d-%d %d:%d", &y, &mo, &d, &h, &mi) != 5) return Usage();
      std::tm tm{};
      tm.tm_year = y - 1900;
      tm.tm_mon = mo - 1;
      tm.tm_mday = d;
      tm.tm_hour = h;
      tm.tm_min = mi;
      // timegm reads the fields as UTC, and taking away nine hours turns the Japanese wall-clock
      // time into the real instant; 00:40 in Japan becomes 15:40 UTC on the day before.
      latestTime = std::chrono::system_clock::from_time_t(timegm(&tm)) - std::chrono::hours(9);
    } else if (arg == "--fault") {
      FaultSwitch f;
      // Each --fault adds one more switch; all of them are handed to the site in the order given.
      if (!ParseFault(argv[++i], f)) return Usage();
      faults.push_back(f);
    } else if (arg == "--retry-after")
      retryAfter = std::atoi(argv[++i]);
    else if (arg == "--answer-delay")
      answerDelayMs = std::atoi(argv[++i]);
    else if (arg == "--detail-layout") {
      const std::string value = argv[++i];
      if (value == "served")
        layout = pelun::testsite::DetailLayout::AsServed;
      else if (value == "one-line")
        layout = pelun::testsite::DetailLayout::OneLine;
      else if (value == "browser-copy")
        layout = pelun::testsite::DetailLayout::BrowserCopy;
      else if (value == "breaks")
        layout = pelun::testsite::DetailLayout::BreaksInValues;
      else
        return Usage();
    } else if (arg == "--keyword-field") {
      const std::string value = argv[++i];
      if (value == "either")
        keywordField = pelun::testsite::KeywordField::Either;
      else if (value == "searchKeyword")
        keywordField = pelun::testsite::KeywordField::OnlyLowerCase;
      else if (value == "SearchKeyword")
        keywordField = pelun::testsite::KeywordField::OnlyCapital;
      else
        return Usage();
    } else if (arg == "--https-port")
      options.httpsPort = std::atoi(argv[++i]);
    else if (arg == "--http-port")
      options.httpPort = std::atoi(argv[++i]);
    else if (arg == "--cert-dir")
      options.workDir = argv[++i];
    else if (arg == "--request-log")
      requestLog = argv[++i];
    else
      return Usage();
  }
  // Without --cert-dir a new folder is made under the system temporary directory.
  if (options.workDir.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelun-testsite-XXXXXX").string();
    // mkdtemp replaces the six X's inside the buffer itself, so afterwards tmpl holds the real
    // name of the folder.
    if (!mkdtemp(tmpl.data())) {
      std::cerr << "testsite: cannot create a folder for the certificates\n";
      return 1;
    }
    options.workDir = tmpl;
  }
  // The handlers are set before the site starts, so an interrupt that arrives after the status
  // line is printed ends the wait loop.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  try {
    // Building the site and every setter below run inside the try block, so any exception ends the
    // program with status 1 and a message.
    pelun::testsite::Site site(options);
    site.SetShape(shape);
    site.SetIgnoredConditions(ignored);
    site.SetEdition(edition);
    site.SetLatestTime(latestTime);
    site.SetRetryAfter(retryAfter);
    site.SetAnswerDelay(std::chrono::milliseconds(answerDelayMs));
    for (const FaultSwitch& f : faults) {
      // A fault with for= lasts that many seconds from the start. Otherwise it is limited by
      // times, which is -1 when times= was not given.
      if (f.seconds > 0)
        site.SetFaultFor(f.needle, f.fault, std::chrono::seconds(f.seconds));
      else
        site.SetFault(f.needle, f.fault, f.times);
    }
    site.SetDetailLayout(layout);
    site.SetKeywordField(keywordField);
    // Start runs after all settings are made. The printed line then carries the ports actually
    // bound, which is what matters when 0 asked for a free one.
    site.Start();
    // std::endl flushes, so a parent process reading this line through a pipe gets it at once.
    std::cout << "https-port=" << site.HttpsPort() << " http-port=" << site.HttpPort()
              << " connect-to=" << site.ConnectTo() << " ca-file=" << site.CaFile().string() << std::endl;
    while (!g_stop) pause();
    site.Stop();
    // The request log is written only after the wait loop has ended and Stop has returned.
    if (!requestLog.empty()) WriteRequestLog(site.Requests(), requestLog);
  } catch (const std::exception& e) {
    std::cerr << "testsite: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

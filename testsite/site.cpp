// The stand-in site's servers: request log, sessions, faults and routing.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

#include "testsite/certs.h"
#include "testsite/site.h"

namespace pelun::testsite {
namespace {

// The host name that ConnectTo maps onto the local ports, so that a client resolving it through
// that mapping reaches these servers.
constexpr char kHost[] = "www.kaigokensaku.mhlw.go.jp";
// The cookie under which SessionOf looks for a known session and under which the top page hands
// out a new one.
constexpr char kCookieName[] = "PHPSESSID";

// The search conditions the form submitted, kept per session.
struct Conditions {
  // Starts as the path's prefecture and is overwritten by a posted PrefCd; atoi makes a
  // non-numeric PrefCd 0. A session made by the top page also holds 0, and the listing comes back
  // empty for such a session unless every condition is ignored.
  int pref = 0;
  // Each repeated form field is appended in posting order. Empty values are kept here and dropped
  // only by NonEmpty inside Search.
  std::vector<std::string> cities, services, houjin, words;
  bool all = false;  // KeywordConjunction=1: every word must match
};

// -1 marks a character that is not a hex digit, which makes FormDecode keep the '%' literally.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a space, "%xx" a byte; anything malformed stays as is.
std::string FormDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits at '&' before decoding, so an encoded "%26" never splits a pair. Empty pieces such as
// "a=1&&b=2" are skipped. A piece with no '=' gets an empty value, and only the first '='
// separates, so "k=a=b" gives ("k", "a=b"). The loop ends once end reaches the body's size and
// start passes it.
std::vector<std::pair<std::string, std::string>> ParseForm(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string part = body.substr(start, end - start);
    if (!part.empty()) {
      const std::size_t eq = part.find('=');
      if (eq == std::string::npos)
        out.emplace_back(FormDecode(part), "");
      else
        out.emplace_back(FormDecode(part.substr(0, eq)), FormDecode(part.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

// Splits at ASCII spaces and ideographic spaces, dropping empty words.
std::vector<std::string> SplitWords(const std::string& text) {
  // First pass: each three-byte ideographic space becomes one ASCII space, and i skips its two
  // remaining bytes. Second pass: the text splits at single spaces, and a run of spaces yields no
  // empty word, so "a  b" gives {"a", "b"}.
  std::string s;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\xE3\x80\x80") == 0) {
      s += ' ';
      i += 2;
    } else {
      s += text[i];
    }
  }
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t end = s.find(' ', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) words.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// A field posted empty, such as "CityCdList[]=", then imposes no condition instead of matching
// nothing.
std::vector<std::string> NonEmpty(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) {
    if (!s.empty()) out.push_back(s);
  }
  return out;
}

// The keyword the search form posted: the value of its keyword field.
// The keyword as the search form sends it, under the field name (or names)
// the site reads.
std::string KeywordOf(const std::vector<std::pair<std::string, std::string>>& form, KeywordField field) {
  // Because the loop overwrites, the last occurrence of each name wins. Under Either, a non-empty
  // lower-case value is preferred over the capitalised one.
  std::string lower, capital;
  for (const auto& [k, v] : form) {
    if (k == "searchKeyword")
      lower = v;
    else if (k == "SearchKeyword")
      capital = v;
  }
  if (field == KeywordField::OnlyLowerCase) return lower;
  if (field == KeywordField::OnlyCapital) return capital;
  return !lower.empty() ? lower : capital;
}

// A list condition applies only when it is non-empty after blanks are dropped and its kind is not
// ignored. A business must match one value of each applied list (any within a list, all lists
// together), and the result keeps the order of `held`.
std::vector<const Business*> Search(const Conditions& c, const IgnoredConditions& ignored,
                                    const std::vector<const Business*>& held) {
  std::vector<const Business*> out;
  const auto cities = ignored.city ? std::vector<std::string>{} : NonEmpty(c.cities);
  const auto services = ignored.service ? std::vector<std::string>{} : NonEmpty(c.services);
  const auto houjin = ignored.corporationType ? std::vector<std::string>{} : NonEmpty(c.houjin);
  for (const Business* b : held) {
    if (!cities.empty() && !Contains(cities, b->cityCd)) continue;
    if (!services.empty() && !Contains(services, b->serviceCd)) continue;
    if (!houjin.empty() && !Contains(houjin, b->houjinType)) continue;
    if (!c.words.empty() && !ignored.keyword) {
      int hits = 0;
      for (const auto& w : c.words) hits += b->name.find(w) != std::string::npos ? 1 : 0;
      // Example: words {"A", "B"} and the name "A house" give 1 hit. The business is kept when
      // c.all is false and skipped when it is true, since all then needs 2 hits.
      if (c.all ? hits != static_cast<int>(c.words.size()) : hits == 0) continue;
    }
    out.push_back(b);
  }
  return out;
}

std::string ErrorPage(int status, const std::string& text) {
  return "<!DOCTYPE html>\n<html>\n<head>\n<title>" + std::to_string(status) + " " + text +
         "</title>\n</head>\n<body>\n<h1>" + text + "</h1>\n</body>\n</html>\n";
}

// A needle with a method prefix is searched in "METHOD target", so "POST /13/" matches only POSTs
// to that path. Any other needle is searched in the target alone (path and query), whatever the
// method.
bool Matches(const std::string& needle, const httplib::Request& req) {
  if (needle.rfind("GET ", 0) == 0 || needle.rfind("POST ", 0) == 0) {
    return (req.method + " " + req.target).find(needle) != std::string::npos;
  }
  return req.target.find(needle) != std::string::npos;
}

// Closes the connection that carries `req` before anything is written to it:
// httplib gives handlers no socket, so find it by its two port numbers.
void CloseConnection(const httplib::Request& req) {
  // Every descriptor of the process is tried. Numbers up to 2 are skipped, and atoi turns "." and
  // ".." into 0, so those are skipped as well. Descriptors that are not connected sockets fail
  // getsockname or getpeername and are passed over.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    if (fd <= 2) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    auto port = [](const sockaddr_storage& a) -> int {
      if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
      if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
      return -1;
    };
    // The local and remote ports together pick out the connection the request came in on.
    if (port(local) == req.local_port && port(peer) == req.remote_port) {
      // shutdown ends both directions without closing the descriptor, which httplib still holds
      // and closes itself. The client sees the connection end with no answer.
      shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  closedir(dir);
}

// What Generate and WrongPage produce; Handle turns it into the response. It defaults to status
// 200 with an HTML content type.
struct Answer {
  Answer() = default;
  Answer(int s, std::string b) : status(s), body(std::move(b)) {}
  int status = 200;
  std::string body;
  std::string contentType = "text/html; charset=UTF-8";
  std::vector<std::pair<std::string, std::string>> headers;
};

}  // namespace

// "all" counts only as the whole text. Every other piece is split at commas, and any unknown piece
// gives nullopt, including an empty one, so "" and "city," are both rejected. Repeating a kind is
// harmless.
std::optional<IgnoredConditions> ParseIgnoredConditions(const std::string& text) {
  if (text == "all") return IgnoredConditions::All();
  IgnoredConditions ignored;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string kind = text.substr(start, end - start);
    if (kind == "keyword")
      ignored.keyword = true;
    else if (kind == "city")
      ignored.city = true;
    else if (kind == "corporation-type")
      ignored.corporationType = true;
    else if (kind == "service")
      ignored.service = true;
    else
      return std::nullopt;
    start = end + 1;
  }
  return ignored;
}

// Holds both servers and all state the handlers share. Handlers run on httplib's threads, so each
// field from faults down to keywordField is read or written under mu.
class Site::Impl {
 public:
  explicit Impl(Options o) : options(std::move(o)) {}

  Options options;
  // Made once and kept across Stop and Start, so a restarted site serves the same certificates.
  std::optional<Certificates> certs;
  std::unique_ptr<httplib::SSLServer> https;
  std::unique_ptr<httplib::Server> http;
  std::thread httpsThread, httpThread;
  int httpsPort = 0, httpPort = 0;
  // Read by Linger and the SlowBody provider without mu; set by Stop before the servers are
  // stopped.
  std::atomic<bool> stopping{false};

  struct FaultRule {
    std::string needle;
    Fault fault;
    // -1 means unlimited, 0 means used up (the rule stays in the vector but never fires again),
    // and a positive value counts down on each match.
    int remaining;
    std::optional<std::chrono::steady_clock::time_point> until;  // active until then
  };
  struct OverrideRule {
    std::string needle, body, contentType;
  };
  mutable std::mutex mu;
  std::vector<FaultRule> faults;
  std::vector<OverrideRule> overrides;
  std::vector<RequestRecord> requests;
  // Session id mapped to the conditions last posted under it. The top page creates entries holding
  // empty conditions.
  std::map<std::string, Conditions> sessions;
  int nextSession = 1;
  Shape shape = Shape::Original;
  Edition edition = Edition::Sample;
  // A shared_ptr, so a request that copied it keeps its list alive even if SetBusinesses replaces
  // or erases the entry meanwhile.
  std::map<int, std::shared_ptr<const std::vector<Business>>> ownBusinesses;
  std::chrono::system_clock::time_point latestTime = kLatestTimeOfSample;
  IgnoredConditions ignored;
  int retryAfterSeconds = 1;
  std::chrono::milliseconds answerDelay{1500};
  DetailLayout detailLayout = DetailLayout::AsServed;
  KeywordField keywordField = KeywordField::Either;

  // Both servers get one catch-all handler for GET and POST that differs only in the tls flag.
  // Keep-alive connections idle for more than a second are closed.
  void Setup(httplib::Server& server, bool tls) {
    auto handler = [this, tls](const httplib::Request& req, httplib::Response& res) { Handle(req, res, tls); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(10);
    server.set_write_timeout(10);
  }

  // Called before any fault is taken, so requests that are faulted, closed or stalled still appear
  // in Requests(). The record is built outside the lock and only appended under it.
  void Record(const httplib::Request& req, bool tls) {
    RequestRecord r;
    r.method = req.method;
    r.target = req.target;
    r.version = req.version;
    r.body = req.body;
    r.tls = tls;
    r.remotePort = req.remote_port;
    r.received = std::chrono::steady_clock::now();
    for (const auto& [k, v] : req.headers) {
      // httplib adds the connection's addresses as pseudo headers.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      r.headers.emplace(k, v);
    }
    std::lock_guard lock(mu);
    requests.push_back(std::move(r));
  }

  // The newest rule is tried first; exhausted and expired rules are skipped. Example: with
  // SetFault("x", Status500, 2), the first two matching requests get Status500 and the third falls
  // through to older rules, or to Fault::None.
  Fault TakeFault(const httplib::Request& req) {
    std::lock_guard lock(mu);
    for (auto it = faults.rbegin(); it != faults.rend(); ++it) {
      if (it->remaining == 0 || !Matches(it->needle, req)) continue;
      if (it->until && std::chrono::steady_clock::now() >= *it->until) continue;
      if (it->remaining > 0) --it->remaining;
      return it->fault;
    }
    return Fault::None;
  }

  // Newest first, as with faults. The rule is returned by value, so its body stays valid once mu
  // is released.
  std::optional<OverrideRule> FindOverride(const httplib::Request& req) {
    std::lock_guard lock(mu);
    for (auto it = overrides.rbegin(); it != overrides.rend(); ++it) {
      if (Matches(it->needle, req)) return *it;
    }
    return std::nullopt;
  }

  // Every Cookie header is searched, and within each header every ';'-separated piece with its
  // leading spaces trimmed. An id counts only if sessions still holds it, so after ClearSessions a
  // client's old cookie counts as none and the top page issues a new one.
  std::string SessionOf(const httplib::Request& req) {
    const std::string prefix = std::string(kCookieName) + "=";
    for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
      const std::string cookies = req.get_header_value("Cookie", i);
      std::size_t start = 0;
      while (start < cookies.size()) {
        std::size_t end = cookies.find(';', start);
        if (end == std::string::npos) end = cookies.size();
        std::string part = cookies.substr(start, end - start);
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        if (part.rfind(prefix, 0) == 0) {
          std::string id = part.substr(prefix.size());
          std::lock_guard lock(mu);
          if (sessions.count(id)) return id;
        }
        start = end + 1;
      }
    }
    return "";
  }

  // Sleeps up to `seconds`, waking early when the site stops.
  void Linger(int seconds) { Linger(std::chrono::milliseconds(seconds * 1000)); }
  // Polls every 20 ms, so Stop wakes a lingering handler within about 20 ms instead of waiting out
  // the stall before the server thread can be joined.
  void Linger(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!stopping && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Only /NN/index.php with NN from 01 to 47 is served; anything else is a 404. A POST stores
  // search conditions. A GET without a query is the top page. A GET with a query is dispatched by
  // its action parameter.
  Answer Generate(const httplib::Request& req) {
    static const std::regex kIndex(R"(/(\d\d)/index\.php)");
    std::smatch m;
    const std::string path = req.path;
    if (!std::regex_match(path, m, kIndex)) return {404, ErrorPage(404, "Not Found")};
    // "00" gives 0, which the range check turns into a 404.
    const int pref = std::stoi(m[1].str());
    if (pref < 1 || pref > 47) return {404, ErrorPage(404, "Not Found")};

    // Conditions are stored only for a known session. Without one, the same result page is still
    // sent, but nothing is kept, and a later listing request sees empty conditions.
    if (req.method == "POST") {
      const std::string session = SessionOf(req);
      if (!session.empty()) {
        Conditions c;
        c.pref = pref;
        KeywordField field;
        {
          std::lock_guard lock(mu);
          field = keywordField;
        }
        const auto form = ParseForm(req.body);
        for (const auto& [k, v] : form) {
          if (k == "PrefCd")
            c.pref = std::atoi(v.c_str());
          else if (k == "CityCdList[]")
            c.cities.push_back(v);
          else if (k == "ServiceCd[]")
            c.services.push_back(v);
          else if (k == "HoujinType[]")
            c.houjin.push_back(v);
          else if (k == "KeywordConjunction")
            c.all = v == "1";
        }
        c.words = SplitWords(KeywordOf(form, field));
        std::lock_guard lock(mu);
        // Replaces the previous search as a whole rather than merging with it.
        sessions[session] = c;
      }
      Answer a;
      a.body =
          "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n<title>検索結果</title>\n"
          "</head>\n<body>\n<div id=\"searchResult\"></div>\n</body>\n</html>\n";
      return a;
    }

    // No query string at all. A new session is made only when the request carries no known session
    // cookie.
    if (req.params.empty()) {
      Answer a;
      a.body = TopPage(pref);
      if (SessionOf(req).empty()) {
        std::string id;
        {
          std::lock_guard lock(mu);
          // The counter is taken under the lock so concurrent top-page requests get distinct ids,
          // e.g. "pelun100001" and then "pelun100002".
          id = "pelun" + std::to_string(100000 + nextSession++);
          sessions[id] = Conditions{};
        }
        a.headers.emplace_back("Set-Cookie", std::string(kCookieName) + "=" + id + "; path=/");
      }
      return a;
    }
    // Shape and ignored kinds are read under one lock, so both come from the same moment.
    const auto [form, ignoring] = Mode();
    // The businesses held, kept alive while this request is answered.
    std::shared_ptr<const std::vector<Business>> own;
    std::vector<const Business*> businesses;
    std::chrono::system_clock::time_point asOf;
    {
      std::lock_guard lock(mu);
      asOf = latestTime;
      // The shared_ptr is copied under the lock; the pointers taken from it below stay valid for
      // the rest of this request.
      if (auto it = ownBusinesses.find(pref); it != ownBusinesses.end()) own = it->second;
    }
    if (own) {
      for (const Business& b : *own) businesses.push_back(&b);
    } else {
      businesses = BusinessesOf(pref, HeldEdition());
    }
    // The listing uses the conditions the session last posted. The result page is sliced by
    // p_count (default 50) and p_offset (default 0), and negative values are clamped to 0 below.
    if (req.has_param("action_kouhyou_pref_search_search")) {
      Conditions c;
      const std::string session = SessionOf(req);
      if (!session.empty()) {
        std::lock_guard lock(mu);
        c = sessions[session];
      }
      const int count = req.has_param("p_count") ? std::atoi(req.get_param_value("p_count").c_str()) : 50;
      const int offset = req.has_param("p_offset") ? std::atoi(req.get_param_value("p_offset").c_str()) : 0;
      Answer a;
      a.contentType = "application/json; charset=UTF-8";
      // A site that applies nothing lists the prefecture of the address.
      const std::vector<const Business*> matches = ignoring.AllOf() ? businesses
                                                   : c.pref == 0    ? std::vector<const Business*>{}
                                                                    : Search(c, ignoring, businesses);
      a.body = ListingPage(matches, std::max(count, 0), std::max(offset, 0), form);
      return a;
    }
    if (req.has_param("action_kouhyou_pref_latestinfo_list"))
      return {200, LatestListPage(businesses, pref, form, asOf)};
    if (req.has_param("action_kouhyou_pref_search_mapservice_search")) return {200, MapServicePage(pref)};
    // The first parameter whose name matches the detail pattern decides. A short tab under the
    // original shape, or a business not held, ends in a 404.
    for (const auto& [key, value] : req.params) {
      static const std::regex kDetail(R"(action_kouhyou_detail_(\d+)_(kihon|kani))");
      std::smatch d;
      if (!std::regex_match(key, d, kDetail)) continue;
      const bool shortTab = d[2].str() == "kani";
      if (shortTab && form != Shape::PublicRecord) break;
      const Business* b = DetailBusiness(req, businesses);
      if (!b) break;
      if (form == Shape::PublicRecord) {
        // Only the number of the business's service names its page.
        if (d[1].str() != VersionCdOf(b->serviceCd)) return {200, SiteErrorPage()};
        if (shortTab) return {200, ShortTabPage(*b)};
      }
      return {200, ShapedDetailPage(*b)};
    }
    return {404, ErrorPage(404, "Not Found")};
  }

  // The detail page of the shape (and layout) the site speaks.
  std::string ShapedDetailPage(const Business& b) {
    std::unique_lock lock(mu);
    const Shape form = shape;
    const DetailLayout layout = detailLayout;
    lock.unlock();
    return form == Shape::PublicRecord ? InLayout(SiteDetailPage(b), layout) : DetailPage(b);
  }

  Edition HeldEdition() {
    std::lock_guard lock(mu);
    return edition;
  }

  std::pair<Shape, IgnoredConditions> Mode() {
    std::lock_guard lock(mu);
    return {shape, ignored};
  }

  // The business a detail request names, or null.
  static const Business* DetailBusiness(const httplib::Request& req, int pref) {
    return DetailBusiness(req, BusinessesOf(pref));
  }
  // JigyosyoCd must equal BusinessCode (the number plus "-00") and ServiceCd must match exactly. A
  // missing parameter gives "", so nothing matches and the result is null.
  static const Business* DetailBusiness(const httplib::Request& req, const std::vector<const Business*>& held) {
    const std::string code = req.get_param_value("JigyosyoCd");
    const std::string service = req.get_param_value("ServiceCd");
    for (const Business* b : held) {
      if (b->BusinessCode() == code && b->serviceCd == service) return b;
    }
    return nullptr;
  }

  // The answers of the faults that send a whole page that is not the one
  // asked for.
  Answer WrongPage(const httplib::Request& req, Fault fault) {
    static const std::regex kIndex(R"(/(\d\d)/index\.php)");
    std::smatch m;
    const std::string path = req.path;
    const int pref = std::regex_match(path, m, kIndex) ? std::stoi(m[1].str()) : 0;
    const Business* b = fault == Fault::SiteError ? nullptr : DetailBusiness(req, pref);
    if (!b) return {200, SiteErrorPage()};
    if (fault == Fault::ShortTab) return {200, ShortTabPage(*b)};
    // The next business with another number (the first one after the last).
    const auto all = BusinessesOf(pref);
    const auto at = std::find(all.begin(), all.end(), b);
    for (auto it = at + 1; it != all.end(); ++it)
      if ((*it)->jigyosyoCd != b->jigyosyoCd) return {200, ShapedDetailPage(**it)};
    for (const Business* other : all)
      if (other->jigyosyoCd != b->jigyosyoCd) return {200, ShapedDetailPage(*other)};
    return {200, SiteErrorPage()};
  }

  // "Sun, 06 Nov 1994 08:49:37 GMT", `seconds` from now.
  static std::string HttpDate(int seconds) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The date is given in UTC via gmtime_r; seconds of 0 gives the current time.
    const std::time_t when = std::time(nullptr) + seconds;
    std::tm t{};
    gmtime_r(&when, &t);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday], t.tm_mday,
                  kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
  }

  // Order: record the request, take at most one fault, then either answer without a page (close,
  // stall, error status, redirect) or build a body and change its status or delivery. SlowAnswer
  // only delays and then falls through to the usual answer.
  void Handle(const httplib::Request& req, httplib::Response& res, bool tls) {
    Record(req, tls);
    const Fault fault = TakeFault(req);
    if (fault == Fault::SlowAnswer) {
      std::chrono::milliseconds delay;
      {
        std::lock_guard lock(mu);
        delay = answerDelay;
      }
      Linger(delay);
    }
    if (fault == Fault::CloseWithoutAnswer) {
      CloseConnection(req);
      // The status is set only for httplib's sake; the connection is already shut down, so the
      // client never receives it.
      res.status = 500;
      return;
    }
    if (fault == Fault::StallBeforeAnswer) {
      Linger(options.stallSeconds);
      CloseConnection(req);
      res.status = 500;
      return;
    }
    if (fault == Fault::Status500 || fault == Fault::Status404) {
      const int status = fault == Fault::Status500 ? 500 : 404;
      res.status = status;
      res.set_content(ErrorPage(status, status == 500 ? "Internal Server Error" : "Not Found"),
                      "text/html; charset=UTF-8");
      return;
    }
    if (fault == Fault::RedirectLoop) {
      res.status = 302;
      // The same target again, so a client that follows redirects loops until it gives up.
      res.set_header("Location", req.target);
      res.set_content("<html><body>Moved</body></html>\n", "text/html; charset=UTF-8");
      return;
    }

    Answer a;
    // A wrong-page fault takes precedence over an override. An override is answered with status
    // 200 even for a path Generate would reject.
    if (fault == Fault::AnotherBusiness || fault == Fault::ShortTab || fault == Fault::SiteError) {
      a = WrongPage(req, fault);
    } else if (auto o = FindOverride(req)) {
      a.body = o->body;
      a.contentType = o->contentType;
    } else {
      a = Generate(req);
    }
    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k, v);
    // Forbidden and the 429 faults keep the body built above and change only the status (and
    // Retry-After).
    if (fault == Fault::Forbidden) res.status = 403;
    if (fault == Fault::TooManyRequests || fault == Fault::TooManyRequestsDate) {
      int seconds;
      {
        std::lock_guard lock(mu);
        seconds = retryAfterSeconds;
      }
      res.status = 429;
      res.set_header("Retry-After", fault == Fault::TooManyRequests ? std::to_string(seconds) : HttpDate(seconds));
    }

    switch (fault) {
      case Fault::NulInBody:
        // Example: a 10-byte body gets the NUL at index 5 and becomes 11 bytes long.
        a.body.insert(a.body.size() / 2, 1, '\0');
        res.set_content(a.body, a.contentType);
        break;
      case Fault::CutOffBody:
      case Fault::Stall: {
        // Shared so that the body outlives this handler; the provider runs later, while httplib
        // writes the response.
        auto body = std::make_shared<std::string>(std::move(a.body));
        const std::size_t half = body->size() / 2;
        const bool stall = fault == Fault::Stall;
        // The full length is announced, but only bytes [0, half) are ever written. Example: 1001
        // bytes gives half = 500, and the call at offset 500 returns false.
        res.set_content_provider(body->size(), a.contentType,
                                 [this, body, half, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset < half) {
                                     sink.write(body->data() + offset, half - offset);
                                     return true;
                                   }
                                   if (stall) Linger(options.stallSeconds);
                                   return false;  // the connection is closed with the body unfinished
                                 });
        break;
      }
      case Fault::SlowBody: {
        auto body = std::make_shared<std::string>(std::move(a.body));
        // A twentieth of the body, rounded up and at least 1 byte: 1000 bytes goes out as 20
        // pieces of 50 bytes, 100 ms apart, about 2 s in all.
        const std::size_t piece = std::max<std::size_t>(1, (body->size() + 19) / 20);
        res.set_content_provider(body->size(), a.contentType,
                                 [this, body, piece](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                   // Aborts delivery once the site stops, so Stop does not wait
                                   // for the remaining pieces.
                                   if (stopping) return false;
                                   std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                   sink.write(body->data() + offset, std::min(piece, length));
                                   return true;
                                 });
        break;
      }
      default:
        res.set_content(a.body, a.contentType);
        break;
    }
  }
};

Site::Site(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Site::~Site() { Stop(); }

void Site::Start() {
  Impl& s = *impl_;
  // A running site is left as it is.
  if (s.https) return;
  s.stopping = false;
  // Writing to a client that went away must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A restarted site keeps its certificates and its ports, so that clients
  // configured for it (PELUN_CONNECT_TO, PELUN_CA_FILE) reach it again.
  if (!s.certs) s.certs = MakeCertificates(s.options.workDir);
  s.https = std::make_unique<httplib::SSLServer>(s.certs->serverCert.get(), s.certs->serverKey.get());
  if (!s.https->is_valid()) throw std::runtime_error("testsite: TLS server not valid");
  s.http = std::make_unique<httplib::Server>();
  s.Setup(*s.https, true);
  s.Setup(*s.http, false);
  // Port 0 lets httplib choose a free port and returns it. An explicit port is returned if binding
  // succeeds, and -1 otherwise.
  auto bind = [&](httplib::Server& server, int port) {
    if (port == 0) return server.bind_to_any_port(s.options.bindAddress);
    return server.bind_to_port(s.options.bindAddress, port) ? port : -1;
  };
  // A port chosen by an earlier Start is reused before the configured one, so a restart keeps its
  // ports.
  s.httpsPort = bind(*s.https, s.httpsPort ? s.httpsPort : s.options.httpsPort);
  s.httpPort = bind(*s.http, s.httpPort ? s.httpPort : s.options.httpPort);
  if (s.httpsPort <= 0 || s.httpPort <= 0) {
    // Both servers are dropped on failure, so Stop does nothing and a later Start can try again.
    s.https.reset();
    s.http.reset();
    throw std::runtime_error("testsite: cannot bind the ports");
  }
  // The threads capture Impl by reference; it lives as long as the Site, whose destructor joins
  // them through Stop.
  s.httpsThread = std::thread([&s] { s.https->listen_after_bind(); });
  s.httpThread = std::thread([&s] { s.http->listen_after_bind(); });
  // httplib's stop() does nothing before its loop runs: wait for both loops,
  // so that a Stop() right after Start() cannot be lost.
  for (int i = 0; i < 5000 && !(s.https->is_running() && s.http->is_running()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Site::Stop() {
  Impl& s = *impl_;
  if (!s.https) return;
  // Set before stopping the servers so that lingering handlers and slow bodies end quickly and the
  // joins below can finish.
  s.stopping = true;
  s.https->stop();
  s.http->stop();
  if (s.httpsThread.joinable()) s.httpsThread.join();
  if (s.httpThread.joinable()) s.httpThread.join();
  // Only the servers are dropped; certificates, ports and all other state stay for a later Start.
  s.https.reset();
  s.http.reset();
}

int Site::HttpsPort() const { return impl_->httpsPort; }
int Site::HttpPort() const { return impl_->httpPort; }

std::string Site::ConnectTo() const {
  const std::string addr = impl_->options.bindAddress;
  return std::string(kHost) + ":443:" + addr + ":" + std::to_string(impl_->httpsPort) + "," + kHost + ":80:" + addr +
         ":" + std::to_string(impl_->httpPort);
}

// Empty until the first Start has made the certificates.
std::filesystem::path Site::CaFile() const { return impl_->certs ? impl_->certs->caFile : std::filesystem::path(); }

void Site::SetFault(const std::string& needle, Fault fault, int times) {
  std::lock_guard lock(impl_->mu);
  // Every negative count is stored as -1 (unlimited). A count of 0 stores a rule that never fires.
  impl_->faults.push_back({needle, fault, times < 0 ? -1 : times, std::nullopt});
}

void Site::SetFaultFor(const std::string& needle, Fault fault, std::chrono::milliseconds duration) {
  std::lock_guard lock(impl_->mu);
  // Unlimited in count, but TakeFault passes over it once the deadline is reached.
  impl_->faults.push_back({needle, fault, -1, std::chrono::steady_clock::now() + duration});
}

void Site::SetRetryAfter(int seconds) {
  std::lock_guard lock(impl_->mu);
  impl_->retryAfterSeconds = seconds;
}

void Site::SetAnswerDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mu);
  impl_->answerDelay = delay;
}

void Site::SetBusinesses(int pref, std::vector<Business> businesses) {
  std::lock_guard lock(impl_->mu);
  // An empty list restores the edition's businesses for that prefecture.
  if (businesses.empty())
    impl_->ownBusinesses.erase(pref);
  else
    impl_->ownBusinesses[pref] = std::make_shared<const std::vector<Business>>(std::move(businesses));
}

void Site::SetLatestTime(std::chrono::system_clock::time_point asOf) {
  std::lock_guard lock(impl_->mu);
  impl_->latestTime = asOf;
}

void Site::SetEdition(Edition edition) {
  std::lock_guard lock(impl_->mu);
  impl_->edition = edition;
}

void Site::ClearFaults() {
  std::lock_guard lock(impl_->mu);
  impl_->faults.clear();
}

void Site::SetOverride(const std::string& needle, std::string body, std::string contentType) {
  std::lock_guard lock(impl_->mu);
  impl_->overrides.push_back({needle, std::move(body), std::move(contentType)});
}

void Site::ClearOverrides() {
  std::lock_guard lock(impl_->mu);
  impl_->overrides.clear();
}

void Site::SetShape(Shape shape) {
  std::lock_guard lock(impl_->mu);
  impl_->shape = shape;
}

void Site::SetDetailLayout(DetailLayout layout) {
  std::lock_guard lock(impl_->mu);
  impl_->detailLayout = layout;
}

void Site::SetKeywordField(KeywordField field) {
  std::lock_guard lock(impl_->mu);
  impl_->keywordField = field;
}

void Site::SetIgnoreConditions(bool ignore) {
  SetIgnoredConditions(ignore ? IgnoredConditions::All() : IgnoredConditions{});
}

void Site::SetIgnoredConditions(IgnoredConditions ignored) {
  std::lock_guard lock(impl_->mu);
  impl_->ignored = ignored;
}

std::vector<RequestRecord> Site::Requests() const {
  std::lock_guard lock(impl_->mu);
  // Returned by value, so the caller's copy is unaffected by requests that arrive later.
  return impl_->requests;
}

void Site::ClearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
}

void Site::ClearSessions() {
  // nextSession is not reset, so ids issued afterwards still differ from the forgotten ones.
  std::lock_guard lock(impl_->mu);
  impl_->sessions.clear();
}

}  // namespace pelun::testsite

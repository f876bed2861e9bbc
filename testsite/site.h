// A local stand-in for the care-service information website, for tests and
// for trying the program by hand. Serves HTTPS and plain HTTP on loopback
// with a certificate for the real host name (and localhost) signed by a test
// authority it makes at start-up.
//
// Pages follow the real site's layout where the program reads them: the
// prefecture top page (sets the session cookie), the search form, the result
// listing (one line of JSON), the latest-updates list, the detail pages and
// the map-service page with the city list.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelun::testsite {

// One listing entry (one business offering one service). All texts UTF-8 and
// exactly as the detail page shows them (full-width digits, "&amp;" and all);
// the program's normalisation is applied by whoever reads them.
struct Business {
  int pref = 0;            // 1..47
  std::string cityCd;      // 5 digits, e.g. "13101"
  std::string jigyosyoCd;  // 10 digits
  std::string serviceCd;   // e.g. "110"
  std::string houjinType;  // "01".."12" or "99"
  std::string name, nameKana, serviceKind, postalCode /*"〒100-0001", or empty*/, address, tel, fax, url, manager,
      managerTitle, startDate, designatedDate, renewalDate, corpKind, corpName, corpNameKana, corpNumber,
      corpPostalCode, corpAddress, corpTel, corpFax, corpUrl, corpRep, corpRepTitle, corpFounded,
      transport /*pieces, one per page line, joined by '\n'*/, latitude, longitude, entryDate;
  bool welfareAid = false, suction = false;
  std::string updateIcons;  // e.g. "_shinki.png _kouhyou.png" (empty: not in the latest list)

  // "1310100001-00": the code the listing pairs give and detail paths carry.
  std::string BusinessCode() const { return jigyosyoCd + "-00"; }
  // Facilities label their name and transport rows with 施設 instead of 事業所.
  bool IsFacility() const;
};

// Which form of the site the stand-in speaks.
enum class Shape {
  // The program's first reading of the site, which the older tests compare
  // bytes against: "total" in the middle of "pager", every row beginning with
  // another member than "JigyosyoCd" and holding no "VersionCd"; a detail
  // page is answered under any number, the latest-updates links number the
  // businesses in list order.
  Original,
  // The site as its public record shows it: "pager" holds "total" and "next"
  // (total first on the first, third ... page of a listing, last on the
  // others), every row begins with "JigyosyoCd" and carries its service's
  // "VersionCd" and its corporation's "HoujinType"; a detail page is answered only under that number (any other
  // gets the site's error page, with status 200), the short tab ("_kani")
  // too; the latest-updates links carry the number.
  PublicRecord,
};

// The number the site names a service's detail pages by ("001" for "110"),
// as seen in 2021; "" for a service it does not list.
std::string VersionCdOf(const std::string& serviceCd);

// The time the sample's latest-updates lists stand at when none is set:
// 2021-12-02 00:40 in Japan.
inline constexpr std::chrono::system_clock::time_point kLatestTimeOfSample{std::chrono::seconds(1638373200)};

// Which businesses the stand-in holds: the sample, or the sample a while
// later, so that a list kept current and two full runs can be compared.
enum class Edition {
  Sample,
  // Businesses opened and rows changed since the sample, each in the
  // latest-updates list (新規 for the new, 公表情報更新 for the changed):
  // 東京都 gains 1310100026 and a second service of 1310100007, and
  // 1310100004 and 1310300015 move (address, telephone); 北海道 gains
  // 0110100003 and 0110100002 changes its manager.
  Updated,
  // Updated, and businesses closed since: 1310100010 (東京都) and
  // 0120200001 (北海道) are gone from the listings and their pages.
  Reorganised,
  // Reorganised, and changes the latest-updates lists never showed (as
  // when a list was kept current from them alone): 東京都 gains 1310100027
  // and 1310200008 takes another name ("・本館" added), neither in the
  // latest-updates list.
  Unannounced,
};

// Deterministic sample data, in listing order (JigyosyoCd, then ServiceCd)
// within each prefecture, prefectures in code order.
const std::vector<Business>& SampleBusinesses(Edition edition = Edition::Sample);
// The businesses of prefecture `pref` in listing order.
std::vector<const Business*> BusinessesOf(int pref, Edition edition = Edition::Sample);
// Name of prefecture 1..47 (UTF-8), e.g. 13 -> "東京都"; "" outside.
std::string PrefectureName(int pref);
// The cities the map-service page lists for `pref`: (code, name) in order.
std::vector<std::pair<std::string, std::string>> CitiesOf(int pref);

// The 33 fields (code page 932, CSV column order) that the program's detail
// parser makes of DetailPage(b), `detailUrl` being the last.
std::vector<std::string> ExpectedRow(const Business& b, const std::string& detailUrl);
// The detail page URL the search listing leads to for the `seq`-th (1-based)
// business of an area: https://HOST/PP/index.php?action_kouhyou_detail_NNN_kihon=true&...
std::string SearchDetailUrl(const Business& b, int seq);
// The same URL as the public record's listing names it: by VersionCdOf.
std::string VersionDetailUrl(const Business& b);

// The pages, as served (UTF-8). Exposed so tests can check layouts directly.
std::string TopPage(int pref);
// The line above the latest-updates list's table names the time the list
// stands at, as the real page does: "１週間以内に更新された事業所です。
// （2021年12月02日 00時40分&nbsp;時点のデータです。）", in Japan's time.
std::string LatestListPage(int pref, Shape shape = Shape::Original, Edition edition = Edition::Sample,
                           std::chrono::system_clock::time_point asOf = kLatestTimeOfSample);
std::string LatestListPage(const std::vector<const Business*>& businesses, int pref, Shape shape,
                           std::chrono::system_clock::time_point asOf);

// A generated prefecture of `count` businesses (one service each, one city),
// for measuring; and the same a while later: `newPerMille`, `closedPerMille`
// and `updatedPerMille` of them opened (in the latest-updates list),
// closed, and changed (a new telephone, in the latest-updates list).
std::vector<Business> GeneratedPrefecture(int pref, int count);
std::vector<Business> GeneratedLater(const std::vector<Business>& before, int newPerMille, int closedPerMille,
                                     int updatedPerMille);
std::string DetailPage(const Business& b);
// The detail page in the markup the site's public record shows (labels in
// th abbr, values in td, groups spanning rows), its lines broken where the
// site broke them in 2021: what the public-record shape serves.
std::string SiteDetailPage(const Business& b);

// How the public-record shape's detail pages break their lines.
enum class DetailLayout {
  AsServed,        // as the site serves them
  OneLine,         // every line break removed
  BrowserCopy,     // re-serialised as a browser saves a page: a tag a line, attributes
                   // double-quoted and wrapped, labels as character references
  BreaksInValues,  // as served, with <br /> inside the values that stand on a
                   // line of their own (after each space, between the halves)
};
// `page` (one of the stand-in's pages) in `layout`.
std::string InLayout(const std::string& page, DetailLayout layout);

// The short tab of a business's detail page: some of the labels, not its number.
std::string ShortTabPage(const Business& b);
// The page the site answers a request it has no page for, with status 200.
std::string SiteErrorPage();
std::string MapServicePage(int pref);
// The listing answer for `matches` (already filtered), rows [offset, offset+count).
std::string ListingPage(const std::vector<const Business*>& matches, int count, int offset,
                        Shape shape = Shape::Original);

// Under which name the search form's keyword is read.
enum class KeywordField {
  Either,         // searchKeyword, else SearchKeyword
  OnlyLowerCase,  // searchKeyword only (the search page's form)
  OnlyCapital,    // SearchKeyword only (the top page's form)
};

enum class Fault {
  None,
  Status500,           // 500 with an error page
  Status404,           // 404 with an error page
  CloseWithoutAnswer,  // the connection is closed before any byte of an answer
  Stall,               // headers and the first part of the body, then silence
  SlowBody,            // the whole body, in small pieces with pauses (about 2 s)
  NulInBody,           // a NUL byte inserted in the middle of the body
  CutOffBody,          // the length of the whole body announced, half of it sent, then closed
  RedirectLoop,        // 302 back to the same target, forever
  StallBeforeAnswer,   // nothing at all is sent (the request is read, then silence)
  // Pages that arrive whole with status 200 but are not the one asked for.
  AnotherBusiness,  // a detail request answered with the next business's detail page
  ShortTab,         // a detail request answered with the business's short tab
  SiteError,        // the site's error page
  // The site pushing back. The refusals carry the body that would have been
  // served (a detail request's is the business's whole detail page), so that
  // a client that reads an error answer as a page shows it.
  TooManyRequests,      // 429 with "Retry-After: S" (S: SetRetryAfter)
  TooManyRequestsDate,  // 429 with Retry-After as the HTTP date S seconds ahead
  Forbidden,            // 403
  SlowAnswer,           // the usual answer after a delay (SetAnswerDelay)
};

// The kinds of search condition the stand-in may leave unapplied.
struct IgnoredConditions {
  bool keyword = false;          // searchKeyword and KeywordConjunction
  bool city = false;             // CityCdList[]
  bool corporationType = false;  // HoujinType[]
  bool service = false;          // ServiceCd[]
  static IgnoredConditions All() { return {true, true, true, true}; }
  bool AllOf() const { return keyword && city && corporationType && service; }
  bool operator==(const IgnoredConditions&) const = default;
};
// "keyword", "city", "corporation-type", "service", each alone or joined by
// commas, or "all"; nullopt for anything else.
std::optional<IgnoredConditions> ParseIgnoredConditions(const std::string& text);

struct RequestRecord {
  std::string method, target, version, body;
  std::multimap<std::string, std::string> headers;  // as received (names as sent)
  bool tls = false;
  int remotePort = 0;                              // the client's port: equal ports mean one reused connection
  std::chrono::steady_clock::time_point received;  // when it had arrived whole
};

class Site {
 public:
  struct Options {
    std::filesystem::path workDir;  // where the test CA and certificates are written
    int httpsPort = 0;              // 0: a free port
    int httpPort = 0;
    std::string bindAddress = "127.0.0.1";
    int stallSeconds = 20;  // how long Stall/StallBeforeAnswer stay silent at most
  };
  explicit Site(Options options);
  ~Site();  // stops
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // Binds and serves on background threads; throws on failure. After a
  // Stop(), Start() serves again on the same ports with the same certificates
  // (meanwhile connections are refused).
  void Start();
  void Stop();
  int HttpsPort() const;
  int HttpPort() const;
  // "www.kaigokensaku.mhlw.go.jp:443:127.0.0.1:HTTPS,www.kaigokensaku.mhlw.go.jp:80:127.0.0.1:HTTP"
  std::string ConnectTo() const;
  std::filesystem::path CaFile() const;  // PEM of the test authority

  // Every request whose target (path + query) contains `needle` gets `fault`:
  // the first `times` such requests, or all when times < 0. A needle that
  // begins with "GET " or "POST " matches only that method. Later switches are
  // looked at first. ClearFaults() removes them all.
  void SetFault(const std::string& needle, Fault fault, int times = -1);
  // The same for every matching request during `duration` from now.
  void SetFaultFor(const std::string& needle, Fault fault, std::chrono::milliseconds duration);
  // The Retry-After of TooManyRequests(Date), in seconds (1 until set), and
  // the delay of SlowAnswer (1500 ms until set).
  void SetRetryAfter(int seconds);
  void SetAnswerDelay(std::chrono::milliseconds delay);
  void ClearFaults();
  // Serve `body` (raw bytes, status 200) for targets containing `needle`
  // instead of the generated page (matching as for SetFault). Faults still
  // apply on top. ClearOverrides() removes them all.
  void SetOverride(const std::string& needle, std::string body, std::string contentType = "text/html; charset=UTF-8");
  void ClearOverrides();

  // The form the site speaks (Original until set).
  void SetShape(Shape shape);
  // The line layout of the public-record shape's detail pages (AsServed
  // until set).
  void SetDetailLayout(DetailLayout layout);
  // The name the keyword is read under (Either until set).
  void SetKeywordField(KeywordField field);
  // true: the listing is the whole prefecture's, every service, whatever the
  // search form posted (as a site that no longer reads our form's fields).
  // false: every condition is applied. Same as SetIgnoredConditions with
  // every kind, or none.
  void SetIgnoreConditions(bool ignore);
  // The kinds of condition the listing leaves unapplied, each on its own (as
  // a site that renamed some of its form's fields); the others still apply.
  void SetIgnoredConditions(IgnoredConditions ignored);
  // The businesses it holds (Sample until set): listings, latest-updates
  // lists and detail pages alike.
  void SetEdition(Edition edition);
  // The businesses of prefecture `pref` instead of the edition's (in listing
  // order); an empty list gives the edition's back.
  void SetBusinesses(int pref, std::vector<Business> businesses);
  // The time the latest-updates lists stand at (kLatestTimeOfSample until
  // set).
  void SetLatestTime(std::chrono::system_clock::time_point asOf);

  std::vector<RequestRecord> Requests() const;
  void ClearRequests();
  // Forgets every session (as if the site had restarted).
  void ClearSessions();

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelun::testsite

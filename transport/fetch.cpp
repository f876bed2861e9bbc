// HttpGet / HttpPost on libcurl.
//
// One share object lives for the whole process: cookies, DNS, TLS sessions
// and the connection cache, each guarded by its own mutex, so that every call
// carries the site's session cookie and reuses the open connection, whichever
// thread makes it. Cookies are never written to disk.
//
// On Windows (libcurl 7.88 with Schannel) every request is a transfer of its
// own: a new easy handle, a new connection and a full TLS handshake, with
// only cookies and DNS shared. Reusing a connection or a handle there, as
// requests follow one another without a pause, now and then faults inside
// libcurl when a connection is detached from its handle; the polite pause
// after every request leaves the handshake's cost unseen.
//
// Elsewhere each thread keeps one easy handle for its whole life and resets
// it before and after every request (a new handle per request costs about
// as much as the transfer itself on loopback). A reset puts every option back
// to its default, so each request sets all of its options again, exactly as
// on a new handle; the handle keeps no option, no pointer and no response
// data from one request to the next.
//
// Cache: libcurl keeps no response cache, so a GET is always answered by the
// server. We send no Cache-Control/Pragma header: a reload only bypasses the
// client's own cache, and the GET goes direct (no proxy cache in between).
// No conditional header (If-Modified-Since, If-None-Match) is ever sent.
#include "transport/fetch.h"

#include <curl/curl.h>

#ifndef _WIN32
#include <csignal>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "transport/fetch_testing.h"
#include "transport/test_knobs.h"

namespace pelun {
namespace {

constexpr char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/70.0.3163.100 Safari/537.36";

// The five request headers of the form submission, in this order.
constexpr const char* kPostHeaders[] = {
    "Content-Type: application/x-www-form-urlencoded",
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
    "Accept-Language: ja,en-US;q=0.7,en;q=0.3",
    "Accept-Encoding: none",
    "Connection: Keep-Alive",
};

constexpr long kDefaultLowSpeedLimit = 1;  // bytes per second
constexpr long kDefaultLowSpeedTime = 60;  // seconds
constexpr long kDefaultConnectTimeout = 30;
constexpr long kMaxRedirects = 10;
// A Retry-After beyond any wait the fetcher makes (a year, in seconds) is
// kept at this, so that no later sum overflows.
constexpr curl_off_t kLongestRetryAfter = 365LL * 24 * 3600;

std::atomic<long> g_lowSpeedLimit{kDefaultLowSpeedLimit};
std::atomic<long> g_lowSpeedTime{kDefaultLowSpeedTime};
std::atomic<long> g_connectTimeout{kDefaultConnectTimeout};

// Process-wide libcurl state, made once at the first request and kept until
// the process ends (never torn down: another thread may still be inside a
// transfer while static objects are destroyed).
struct CurlGlobal {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
  curl_slist* connectTo = nullptr;  // PELUN_CONNECT_TO (transport/test_knobs.h)
  std::string caFile;               // PELUN_CA_FILE
  curl_slist* postHeaders = nullptr;
};

void LockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  auto* g = static_cast<CurlGlobal*>(user);
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) g->locks[data].lock();
}

void UnlockShared(CURL*, curl_lock_data data, void* user) {
  auto* g = static_cast<CurlGlobal*>(user);
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) g->locks[data].unlock();
}

CurlGlobal* MakeGlobal() {
#ifndef _WIN32
  // A peer that closes its end must never end the program with SIGPIPE (the
  // transfers run with CURLOPT_NOSIGNAL, so libcurl does not guard it).
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    std::signal(SIGPIPE, SIG_IGN);
  }
#endif
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto* g = new CurlGlobal;
  g->share = curl_share_init();
  if (g->share) {
    curl_share_setopt(g->share, CURLSHOPT_LOCKFUNC, LockShared);
    curl_share_setopt(g->share, CURLSHOPT_UNLOCKFUNC, UnlockShared);
    curl_share_setopt(g->share, CURLSHOPT_USERDATA, g);
    curl_share_setopt(g->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(g->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
#ifndef _WIN32  // see the top of this file
    curl_share_setopt(g->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(g->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
#endif
  }
  for (const std::string& entry : ConnectToKnob()) g->connectTo = curl_slist_append(g->connectTo, entry.c_str());
  g->caFile = CaFileKnob();
  for (const char* line : kPostHeaders) g->postHeaders = curl_slist_append(g->postHeaders, line);
  // An empty "Expect:" keeps libcurl from adding "Expect: 100-continue".
  g->postHeaders = curl_slist_append(g->postHeaders, "Expect:");
  return g;
}

CurlGlobal& Global() {
  static CurlGlobal* const g = MakeGlobal();  // thread-safe one-time init
  return *g;
}

// Where the body goes: memory of this one request.
struct Sink {
  const std::atomic<bool>* stop = nullptr;
  std::string body;
  char error[CURL_ERROR_SIZE] = {};  // libcurl's words for a failure
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t len = size * count;
  sink->body.append(data, len);  // every byte, NUL bytes included
  return len;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  return (sink->stop && sink->stop->load()) ? 1 : 0;
}

void SetCommonOptions(CURL* h, CurlGlobal& g, Sink& sink) {
  if (g.share) curl_easy_setopt(h, CURLOPT_SHARE, g.share);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // cookie engine on, in memory only
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, g_connectTimeout.load());
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, g_lowSpeedLimit.load());
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, g_lowSpeedTime.load());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, sink.error);
  if (g.connectTo) curl_easy_setopt(h, CURLOPT_CONNECT_TO, g.connectTo);
  if (!g.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, g.caFile.c_str());
}

// Every option back to its default. The list of cookie files is emptied
// first: this libcurl (7.88) does not free it on a reset. With the share's
// cookie store attached this only detaches the handle from it; the site's
// cookies stay in the share for the next request.
void ResetHandle(CURL* h) {
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
  curl_easy_reset(h);
}

// The calling thread's easy handle, cleaned up when the thread ends.
class ThreadHandle {
 public:
  ThreadHandle() = default;
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;
  ~ThreadHandle() {
    if (h_) curl_easy_cleanup(h_);
  }
  // The handle with every option at its default, or null.
  CURL* Fresh() {
    if (h_) {
      ResetHandle(h_);
    } else {
      h_ = curl_easy_init();
    }
    return h_;
  }

 private:
  CURL* h_ = nullptr;
};

#ifdef _WIN32
CURL* AcquireHandle() { return curl_easy_init(); }
void ReleaseHandle(CURL* h) { curl_easy_cleanup(h); }
#else
CURL* AcquireHandle() {
  thread_local ThreadHandle handle;
  return handle.Fresh();
}

// Drops what the request left in the handle (pointers to the caller's sink
// and body among them); the handle stays open for the thread's next request.
void ReleaseHandle(CURL* h) { ResetHandle(h); }
#endif

// A failure of the certificate check, as opposed to one of reaching the
// site. Schannel reports an untrusted chain found during the handshake as a
// connect error that names it.
bool CertificateFailure(CURLcode rc, const std::string& text) {
  switch (rc) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return true;
    case CURLE_SSL_CONNECT_ERROR:
      for (const char* mark : {"certificate", "CERT_E_", "SEC_E_UNTRUSTED_ROOT", "SEC_E_CERT_"})
        if (text.find(mark) != std::string::npos) return true;
      return false;
    default:
      return false;
  }
}

// libcurl's words on one line, or its generic text for the code.
std::string OneLine(CURLcode rc, const char* buffer) {
  std::string text = (buffer && *buffer) ? buffer : curl_easy_strerror(rc);
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

FetchResult Run(CURL* h, Sink& sink) {
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  FetchResult result;
  result.responded = status > 0;
  result.status = status;
  result.complete = result.responded && rc == CURLE_OK;
  if (result.responded) {
    result.body = std::move(sink.body);
    // libcurl reads Retry-After in either form, a date as the seconds from
    // now; 0 when there was none or it asks for no wait. (Within one
    // transfer, an answer before a redirect keeps its value when the last
    // answer has none.)
    curl_off_t wait = 0;
    if (curl_easy_getinfo(h, CURLINFO_RETRY_AFTER, &wait) == CURLE_OK && wait > 0)
      result.retryAfter = std::chrono::seconds(std::min<curl_off_t>(wait, kLongestRetryAfter));
  } else if (rc != CURLE_OK && rc != CURLE_ABORTED_BY_CALLBACK) {  // a stop is no failure
    result.transportCode = static_cast<int>(rc);
    result.failureText = OneLine(rc, sink.error);
    result.failure = CertificateFailure(rc, result.failureText) ? FetchFailure::Certificate : FetchFailure::Connection;
  }
  return result;
}

// One request: the handle is set up with the options every request shares
// and `configure`'s own.
template <typename Configure>
FetchResult Fetch(const std::atomic<bool>* stop, Configure configure) {
  CurlGlobal& g = Global();
  if (stop && stop->load()) return {};
  CURL* h = AcquireHandle();
  if (!h) return {};
  Sink sink;
  sink.stop = stop;
  SetCommonOptions(h, g, sink);
  configure(h, g);
  FetchResult result = Run(h, sink);
  ReleaseHandle(h);
  return result;
}

}  // namespace

FetchResult HttpGet(const std::string& url, const std::atomic<bool>* stop) {
  return Fetch(stop, [&](CURL* h, CurlGlobal&) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");  // straight to the server
  });
}

FetchResult HttpPost(const std::string& url, const std::string& body, const std::atomic<bool>* stop) {
  // The proxy comes from the environment (https_proxy, no_proxy), as libcurl
  // reads it by default.
  return Fetch(stop, [&](CURL* h, CurlGlobal& g) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, g.postHeaders);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  });
}

namespace detail {

void SetStallLimitsForTesting(long bytesPerSecond, long seconds) {
  if (bytesPerSecond < 1 || seconds < 1) {
    g_lowSpeedLimit = kDefaultLowSpeedLimit;
    g_lowSpeedTime = kDefaultLowSpeedTime;
  } else {
    g_lowSpeedLimit = bytesPerSecond;
    g_lowSpeedTime = seconds;
  }
}

void SetConnectTimeoutForTesting(long seconds) { g_connectTimeout = seconds < 1 ? kDefaultConnectTimeout : seconds; }

}  // namespace detail
}  // namespace pelun

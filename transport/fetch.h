// The transport: the only way the program reaches the website. One request,
// one answer held in memory; no request can see another's page.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

namespace pelun {

// Why a request got no answer.
enum class FetchFailure {
  None,         // an answer arrived, or no request was made
  Connection,   // the site could not be reached: name, connection, time-out, TLS handshake
  Certificate,  // the site's certificate could not be verified (a company proxy, a wrong clock)
};

struct FetchResult {
  bool responded = false;  // an HTTP response arrived (any status)
  long status = 0;         // its status code, 0 when none arrived
  bool complete = false;   // the whole body arrived
  std::string body;        // what arrived of the body, every byte as sent
  // No answer (responded false): why, libcurl's code for it (its CURLcode),
  // and the transport's own words for it (one line, ASCII as libcurl writes
  // it).
  FetchFailure failure = FetchFailure::None;
  int transportCode = 0;
  std::string failureText;
  // How long the answer's Retry-After asks to wait from when it arrived, as
  // libcurl reads it (seconds, or an HTTP date); none when it had none, or
  // one that asks for no wait (0, a date past) or cannot be read.
  std::optional<std::chrono::seconds> retryAfter;

  bool Success() const { return responded && status >= 200 && status <= 299; }
  // A 2xx answer that arrived whole: the only kind of page worth reading.
  bool Whole() const { return Success() && complete; }
};

// GET `url` ("https://..." or "http://..."). Never served from a cache;
// ignores any proxy; follows redirects; sends and keeps cookies. `stop`, when
// given and set, ends a transfer in progress within about a second (and a
// request is not begun once it is set).
FetchResult HttpGet(const std::string& url, const std::atomic<bool>* stop = nullptr);

// POST the form `body` to `url` over HTTP/1.0 with the program's five request
// headers; uses the configured proxy, if any.
FetchResult HttpPost(const std::string& url, const std::string& body, const std::atomic<bool>* stop = nullptr);

// One line for the user (UTF-8, Japanese) saying why the site gave no
// answer: "原因: ..." with the transport's words in parentheses; a name not
// found and a time-out are told apart from the rest by libcurl's code
// (`transportCode`). Empty for FetchFailure::None.
std::string FailureCauseLine(FetchFailure failure, int transportCode, const std::string& failureText);

}  // namespace pelun

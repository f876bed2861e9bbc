// The transport: the only way the program reaches the website. One request,
// one answer held in memory; no request can see another's page.
#pragma once

#include <atomic>
#include <string>

namespace pelun {

struct FetchResult {
  bool responded = false;  // an HTTP response arrived (any status)
  long status = 0;         // its status code, 0 when none arrived
  bool complete = false;   // the whole body arrived
  std::string body;        // what arrived of the body, every byte as sent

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

}  // namespace pelun

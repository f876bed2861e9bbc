// The only way the program reaches the website: download a URL, or submit a
// form to the site host, into a local file.
//
// Both operations replace the target file with the response body, whatever
// its HTTP status. Before each request the target file is removed, so a
// request that gets no answer leaves no file, and no caller can mistake an
// earlier page for the answer to its own request.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

namespace pelun {

// The public care-service information website.
inline constexpr std::string_view kSiteHost = "www.kaigokensaku.mhlw.go.jp";
// The map service whose links on a detail page carry the coordinates.
inline constexpr std::string_view kMapLinkMarker = "maps.google.co.jp";

struct FetchResult {
  bool responded = false;  // an HTTP response arrived (any status)
  long status = 0;         // its status code, 0 when none arrived
  bool complete = false;   // the whole body arrived and was written
};

// GET `url` ("https://..." or "http://...") into `fileName`. Never served from
// a cache; ignores any proxy; follows redirects; sends and keeps cookies.
// `stop`, when given and set, ends a transfer in progress within about a
// second.
FetchResult GetToFile(const std::string& url, const std::filesystem::path& fileName,
                      const std::atomic<bool>* stop = nullptr);

// POST the form `body` to `path` ("/13/index.php") on the site host over
// HTTPS (port 443), HTTP/1.0, with the program's five request headers; uses
// the configured proxy, if any.
FetchResult PostToFile(const std::string& body, const std::filesystem::path& fileName,
                       const std::string& path, const std::atomic<bool>* stop = nullptr);

}  // namespace pelun

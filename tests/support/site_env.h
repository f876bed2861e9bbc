// The stand-in site for a whole test executable.
#pragma once

#include <string>

#include "testsite/site.h"

namespace pelun::test {

// Starts one Site for the whole test executable (on free ports, certificates
// in a temporary folder) and sets PELUN_CONNECT_TO and PELUN_CA_FILE, so that
// requests to the real host name reach it. Call it (or link
// pelun_test_main_site) before the first request of the process: the fetch
// layer reads those variables once.
pelun::testsite::Site& TheSite();

// "https://www.kaigokensaku.mhlw.go.jp" + path, and the plain HTTP form.
std::string SiteUrl(const std::string& path);
std::string SiteHttpUrl(const std::string& path);

}  // namespace pelun::test

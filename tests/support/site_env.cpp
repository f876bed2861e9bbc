/*
 * Starts the test site once per executable, with its certificates in a temporary folder that lives
 * as long as the holder. The environment variables are set only after Start, so they name the
 * ports and CA file that are actually in use.
 */
#include "tests/support/site_env.h"

#include <cstdlib>
#include <memory>

#include "tests/support/temp_dir.h"
#include "site/site_urls.h"

namespace pelun::test {
namespace {

struct SiteHolder {
  TempDir dir;
  std::unique_ptr<pelun::testsite::Site> site;
  SiteHolder() {
    pelun::testsite::Site::Options options;
    options.workDir = dir.path() / "certs";
    site = std::make_unique<pelun::testsite::Site>(options);
    site->Start();
    setenv("PELUN_CONNECT_TO", site->ConnectTo().c_str(), 1);
    setenv("PELUN_CA_FILE", site->CaFile().c_str(), 1);
  }
  ~SiteHolder() { site->Stop(); }
};

}  // namespace

// The function-local static starts the site once per process, on the first call, and C++ makes
// that initialization thread-safe.
pelun::testsite::Site& TheSite() {
  static SiteHolder holder;
  return *holder.site;
}

std::string SiteUrl(const std::string& path) { return "https://" + std::string(kSiteHost) + path; }
std::string SiteHttpUrl(const std::string& path) { return "http://" + std::string(kSiteHost) + path; }

}  // namespace pelun::test

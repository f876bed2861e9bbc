// testsite --https-port N --http-port M [--cert-dir DIR]
// Serves the stand-in site on loopback until interrupted. Prints one line:
// https-port=N http-port=M connect-to=... ca-file=...
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include <unistd.h>

#include "testsite/site.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
  std::cerr << "usage: testsite [--https-port N] [--http-port M] [--cert-dir DIR]\n"
               "  ports default to 0 (a free port); DIR defaults to a new folder under /tmp\n";
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  pelun::testsite::Site::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    if (arg == "--https-port") options.httpsPort = std::atoi(argv[++i]);
    else if (arg == "--http-port") options.httpPort = std::atoi(argv[++i]);
    else if (arg == "--cert-dir") options.workDir = argv[++i];
    else return Usage();
  }
  if (options.workDir.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelun-testsite-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      std::cerr << "testsite: cannot create a folder for the certificates\n";
      return 1;
    }
    options.workDir = tmpl;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  try {
    pelun::testsite::Site site(options);
    site.Start();
    std::cout << "https-port=" << site.HttpsPort() << " http-port=" << site.HttpPort()
              << " connect-to=" << site.ConnectTo() << " ca-file=" << site.CaFile().string()
              << std::endl;
    while (!g_stop) pause();
    site.Stop();
  } catch (const std::exception& e) {
    std::cerr << "testsite: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

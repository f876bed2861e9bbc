// testsite --https-port N --http-port M [--cert-dir DIR]
//          [--shape public-record|original] [--ignore-conditions]
//          [--edition sample|updated|reorganised]
// Serves the stand-in site on loopback until interrupted. Prints one line:
// https-port=N http-port=M connect-to=... ca-file=...
// It speaks the site as its public record shows it unless told otherwise.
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
               "                [--shape public-record|original] [--ignore-conditions]\n"
               "                [--edition sample|updated|reorganised]\n"
               "  ports default to 0 (a free port); DIR defaults to a new folder under /tmp;\n"
               "  --shape: the listing, detail pages and latest list as the site's public record\n"
               "  shows them (the default), or as the program first read them;\n"
               "  --ignore-conditions: every listing is the whole prefecture's\n"
               "  --edition: the sample businesses (the default), or later: some opened and\n"
               "  some changed, all in the latest-updates lists (updated), and some closed\n"
               "  besides (reorganised)\n";
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  pelun::testsite::Site::Options options;
  auto shape = pelun::testsite::Shape::PublicRecord;
  bool ignoreConditions = false;
  auto edition = pelun::testsite::Edition::Sample;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ignore-conditions") {
      ignoreConditions = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    if (arg == "--shape") {
      const std::string value = argv[++i];
      if (value == "public-record") shape = pelun::testsite::Shape::PublicRecord;
      else if (value == "original") shape = pelun::testsite::Shape::Original;
      else return Usage();
    } else if (arg == "--edition") {
      const std::string value = argv[++i];
      if (value == "sample") edition = pelun::testsite::Edition::Sample;
      else if (value == "updated") edition = pelun::testsite::Edition::Updated;
      else if (value == "reorganised") edition = pelun::testsite::Edition::Reorganised;
      else return Usage();
    } else if (arg == "--https-port") options.httpsPort = std::atoi(argv[++i]);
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
    site.SetShape(shape);
    site.SetIgnoreConditions(ignoreConditions);
    site.SetEdition(edition);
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

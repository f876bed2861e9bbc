// The window's tests run headless, with a QApplication, on the offscreen
// platform, against the stand-in site: every request of the process goes to
// it (the site is started and the environment set before any test runs).
// The toolkit's own settings (the file dialog's last folder) go to a folder
// of the test run, never to the user's.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>

#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  pelun::test::TempDir config;
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
  // The runs retry as pelun-cli does: after short waits here.
  qputenv("PELUN_RETRY_WAIT_MS", "10");
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
  }
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  if (!listing) pelun::test::TheSite();
  return RUN_ALL_TESTS();
}

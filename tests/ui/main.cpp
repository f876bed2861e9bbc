// The window's tests run headless, with a QApplication, on the offscreen
// platform. No request ever leaves the machine: until a test points the
// program elsewhere, every connection goes to a closed loopback port.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qgetenv("PELUN_CONNECT_TO").isEmpty()) qputenv("PELUN_CONNECT_TO", "::127.0.0.1:1");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

// main() for test executables that talk to the stand-in site: starts it and
// sets the environment before any test runs.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/site_env.h"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
  }
  testing::InitGoogleTest(&argc, argv);
  if (!listing) pelun::test::TheSite();
  const int result = RUN_ALL_TESTS();
  // Stop serving before static objects go away.
  if (!listing) pelun::test::TheSite().Stop();
  return result;
}

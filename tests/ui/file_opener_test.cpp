// Opening the finished file: xdg-open's failure reaches the window.
#include "ui/file_opener.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>

#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"

namespace pelun::test {
namespace {

// Each case sets the opener to the listed exit code and runs OpenWithAssociatedProgram once. Exit
// codes 3 and 4 and the -1 case must call the callback exactly once, and exit 0 must never call
// it.
TEST(FileOpener, AFailureToOpenIsToldAndASuccessIsNot) {
  struct Case {
    const char* what;
    int exitCode;
    bool told;
  };
  for (const Case& c : {Case{"opened", 0, false}, Case{"no program for the type", 3, true},
                        Case{"the action failed", 4, true}, Case{"no xdg-open", -1, true}}) {
    SCOPED_TRACE(c.what);
    StandInOpener opener(c.exitCode);
    QObject context;
    int told = 0;
    const QString file = QStringLiteral("/tmp/介護事業所一覧.csv");
    OpenWithAssociatedProgram(file, &context, [&] { ++told; });
    if (c.told) {
      EXPECT_TRUE(WaitUntil([&] { return told == 1; }, 20000));
    } else {
      // A success calls nothing, so there is nothing to wait on. The test waits until the opener
      // has recorded the path, then gives the process 300 ms to end, so that a late callback would
      // still show up in told.
      EXPECT_TRUE(WaitUntil([&] { return !opener.Opened().empty(); }, 20000));
      WaitUntil([] { return false; }, 300);  // its end, told or not
      EXPECT_EQ(told, 0);
    }
    // With -1 no opener runs, so no path is recorded to compare against.
    if (c.exitCode >= 0) {
      EXPECT_EQ(opener.Opened(), file.toStdString());
    }
  }
}

// The context object is destroyed straight after the call, while the failing open (exit 3) is
// still running. The 1500 ms wait lets it end, and told staying 0 shows the callback does not
// outlive its context.
TEST(FileOpener, NothingIsToldToAWindowThatIsGone) {
  StandInOpener opener(3);
  int told = 0;
  {
    auto context = std::make_unique<QObject>();
    OpenWithAssociatedProgram(QStringLiteral("/tmp/a.csv"), context.get(), [&] { ++told; });
  }
  WaitUntil([] { return false; }, 1500);
  EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace pelun::test

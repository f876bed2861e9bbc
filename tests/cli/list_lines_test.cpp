// The lines --list prints.
#include "cli/list_lines.h"

#include <gtest/gtest.h>

#include "tests/cli/arguments_testing.h"

namespace pelun::cli {
namespace {

using namespace fakes;

// prefs, services and corps print code-tab-name lines with fixed counts: 47, 32 and 13. cities for
// a prefecture comes from FakeCities. An unknown kind, cities without a prefecture, and prefs with
// an extra word are all refused with kExitUsage.
TEST(CliList, Lines) {
  const auto prefs = ListLines(Parse({"--list", "prefs"}), FakeCities);
  ASSERT_EQ(prefs.size(), 47u);
  EXPECT_EQ(prefs[0], "01\t北海道");
  EXPECT_EQ(prefs[46], "47\t沖縄県");
  const auto services = ListLines(Parse({"--list", "services"}), FakeCities);
  ASSERT_EQ(services.size(), 32u);
  EXPECT_EQ(services[0], "110\t訪問介護");
  EXPECT_EQ(services[31], "551\tショートステイ（介護医療院）");
  const auto corps = ListLines(Parse({"--list", "corps"}), FakeCities);
  ASSERT_EQ(corps.size(), 13u);
  EXPECT_EQ(corps[0], "01\t社会福祉法人（社協以外）");
  EXPECT_EQ(corps[12], "99\tその他");
  EXPECT_EQ(ListLines(Parse({"--list", "cities", "東京都"}), FakeCities),
            (std::vector<std::string>{"千代田区", "中央区", "港区", "新宿区"}));
  for (const auto& bad :
       std::vector<std::vector<std::string>>{{"--list", "towns"}, {"--list", "cities"}, {"--list", "prefs", "13"}}) {
    const auto [message, status] = Refusal([&] { ListLines(Parse(bad), FakeCities); });
    EXPECT_EQ(status, kExitUsage) << message;
  }
}

}  // namespace
}  // namespace pelun::cli

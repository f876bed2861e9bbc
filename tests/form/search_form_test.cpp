// The conditions without a window: the rules, the record and the request,
// over the area database beside the tests.
#include "form/search_form.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace pelun::test {
namespace {

// Each test gets a form over the database beside the tests; v refers to the form's own conditions,
// so edits through it are what the form's reactions read.
class SearchFormTest : public ::testing::Test {
 protected:
  SearchForm form{DatabaseBesideTheTests()};
  Conditions& v = form.Values();
};

TEST_F(SearchFormTest, TheAllBoxAndTheListFollowEachOther) {
  v.allAreas = true;
  EXPECT_EQ(form.AllAreasChanged().focus, Reaction::Focus::AreaList);
  // The all box ticks all 47 prefectures, and Marks gives one '1' per ticked item.
  EXPECT_EQ(v.areas.Marks(), std::string(47, '1'));
  v.areas.items[10].checked = false;
  form.AreaToggled();
  EXPECT_FALSE(v.allAreas);
  // Unticking item 10 clears the all box and leaves a '0' at index 10 among the 47 marks.
  EXPECT_EQ(v.areas.Marks(), std::string(10, '1') + "0" + std::string(36, '1'));
  v.areas.items[10].checked = true;
  form.AreaToggled();
  EXPECT_TRUE(v.allAreas);
}

TEST_F(SearchFormTest, RestoredTokyoMakesItsRequestAndRecord) {
  SettingsRecord saved;
  saved.areaSel = 13;
  saved.area = "001";
  saved.service = 1;
  saved.keyword = "介護";
  saved.keywordAnd = true;
  saved.corporationTypes = std::string(13, '1');
  // areaSel 13 lists 東京都's 62 entries, and area "001" ticks the third, so current lands on index
  // 2.
  const Reaction r = form.Restore(saved);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.focus, Reaction::Focus::CorporationTypeList);  // the all box took it
  EXPECT_TRUE(v.allCorporationTypes);
  EXPECT_EQ(v.areas.Count(), 62);
  EXPECT_EQ(v.areas.current, 2);

  JobRequest request = form.Request();
  EXPECT_EQ(request.cityPrefecture, "13");
  EXPECT_EQ(request.cities, (std::vector<City>{{"", "港区"}}));
  EXPECT_EQ(request.serviceCode, "110");
  EXPECT_EQ(request.keyword, "介護");
  EXPECT_TRUE(request.keywordAnd);
  EXPECT_EQ(request.corporationTypes.size(), 13u);
  // Request carries only city names, and LookUpCityCodes fills in each code from the database.
  form.LookUpCityCodes(request);
  EXPECT_EQ(request.cities, (std::vector<City>{{"13103", "港区"}}));

  SettingsRecord back = saved;
  // Record writes one mark per listed area, so the restored "001" comes back padded with 59 zeros
  // to 62.
  back.area = "001" + std::string(59, '0');
  EXPECT_EQ(form.Record(), back);

  EXPECT_FALSE(form.Clear().error);
  EXPECT_EQ(v.areaEntry, 0);
  EXPECT_EQ(v.areas.Count(), 47);
  // After Clear the list holds the 47 prefectures again, all unticked, and every corporation type
  // mark is '0'.
  EXPECT_EQ(form.Record(), (SettingsRecord{0, "", false, std::string(13, '0'), 0, std::string(47, '0'), false}));
}

TEST(SearchFormFailure, AnUnreadableAreaDatabaseLeavesTheListEmptyAndSaysWhy) {
  TempDir dir;
  // 4096 bytes of 'x' cannot be read as a database, so loading the area list fails.
  WriteFileBytes(dir / "bad.db", std::string(4096, 'x'));
  SearchForm form(dir / "bad.db");
  SettingsRecord saved;
  saved.areaSel = 13;
  saved.updatedOnly = true;
  const Reaction r = form.Restore(saved);
  ASSERT_TRUE(r.error);
  EXPECT_FALSE(r.error->empty());
  EXPECT_EQ(form.Values().areas.Count(), 0);
  // Restore stops at the failed area list, so updatedOnly keeps its default.
  EXPECT_FALSE(form.Values().updatedOnly);  // the rest was not done
}

}  // namespace
}  // namespace pelun::test

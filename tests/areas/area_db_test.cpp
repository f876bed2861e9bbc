/*
 * Tests AreaDb against the database the build produced: the exact SQL texts it issues, the
 * prefecture and city lists read from the built file, city code lookup, whole-table replacement,
 * and the errors raised for missing or damaged files. Read-only tests open the built file
 * directly. Tests that write work on a DbCopy in a temporary directory. RawExec and RawQuery use
 * sqlite3 connections of their own, so faults are set up and stored types inspected without going
 * through AreaDb. ExpectEveryStatementFails runs each AreaDb operation on a fresh object against
 * one bad file, then checks the error text and that the file's bytes did not change.
 */
#include "areas/area_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>

#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The 47 prefecture names in AreaID order, 1 to 47; PrefectureList and AreaList(0) must return
// exactly this sequence.
const char* const kPrefectures[] = {"北海道", "青森県", "岩手県", "宮城県", "秋田県", "山形県",   "福島県", "茨城県",
                                    "栃木県", "群馬県", "埼玉県", "千葉県", "東京都", "神奈川県", "新潟県", "富山県",
                                    "石川県", "福井県", "山梨県", "長野県", "岐阜県", "静岡県",   "愛知県", "三重県",
                                    "滋賀県", "京都府", "大阪府", "兵庫県", "奈良県", "和歌山県", "鳥取県", "島根県",
                                    "岡山県", "広島県", "山口県", "徳島県", "香川県", "愛媛県",   "高知県", "福岡県",
                                    "佐賀県", "長崎県", "熊本県", "大分県", "宮崎県", "鹿児島県", "沖縄県"};

// The database as the build made it. Its copy beside the programs
// (BUILD/bin/db) is what they open, and may have been refreshed since.
fs::path ShippedDatabase() {
  // PELUN_AREA_DB_MADE is a path macro. EXPECT rather than ASSERT lets the caller go on, so a
  // missing file also shows up as the caller's own failure.
  const fs::path file = PELUN_AREA_DB_MADE;
  EXPECT_TRUE(fs::is_regular_file(file)) << file << " was not built";
  return file;
}

TEST(AreaDbShipped, LiesBesideTheProgramsAndOpens) {
  // The copy the programs open must be named pelun_data.db and sit in a directory named db.
  const fs::path file = test::DatabaseBesideTheTests();
  EXPECT_EQ(file.filename(), "pelun_data.db");
  EXPECT_EQ(file.parent_path().filename(), "db");
  ASSERT_TRUE(fs::is_regular_file(file)) << file;
  AreaDb db(file);
  EXPECT_EQ(db.File(), file);
  EXPECT_TRUE(db.FileExists());
  EXPECT_NO_THROW(db.Open());
  EXPECT_EQ(db.PrefectureList().size(), 47u);
}

// A private copy of the shipped database, for tests that change it.
struct DbCopy {
  test::TempDir dir;
  // Initialising file uses dir, so dir must stay declared above it; members are built in
  // declaration order.
  fs::path file = dir / "pelun_data.db";
  // copy_file fails when the target already exists; each DbCopy gets a fresh TempDir, so the
  // target never exists yet.
  DbCopy() { fs::copy_file(ShippedDatabase(), file); }
};

// Runs SQL on `file` through a connection of its own (setting up a case).
void RawExec(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  // An ASSERT failure here returns only from this helper; the calling test carries on with the
  // file unchanged.
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // error stays null when the SQL succeeds, so "" is printed in its place.
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// The first column of every row of `sql`, as text.
Names RawQuery(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  Names out;
  // Opened read-only, so inspecting a file can never change what a later check sees.
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // A NULL value gives a null pointer; it is recorded as "(null)" so that such a row still
    // counts.
    out.push_back(text ? text : "(null)");
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

CityRow Row(int areaId, const std::string& code, const std::string& utf8Name, int sort) {
  return CityRow{areaId, code, utf8Name, sort};
}

// Compares all four fields one by one, in order; two lists with the same rows in another order are
// different.
bool SameRows(const std::vector<CityRow>& a, const std::vector<CityRow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].areaId != b[i].areaId || a[i].cityId != b[i].cityId || a[i].cityName != b[i].cityName ||
        a[i].sort != b[i].sort) {
      return false;
    }
  }
  return true;
}

TEST(AreaDbStatements, TextsKeepTheirFormAndBindOutsideValues) {
  // Pins each SQL text byte for byte. Integers are spliced into the text: AddCitySql(7, 12) writes
  // "07" and ",12". City codes and names only travel through the ?1 and ?2 placeholders.
  EXPECT_EQ(PrefectureListSql(), "SELECT AreaName FROM T00_AREA ORDER BY AreaID");
  EXPECT_EQ(CityListSql(13), "SELECT CityName As AreaName FROM T01_CITY WHERE AreaID = 13 ORDER BY Sort");
  EXPECT_EQ(CityListSql(7), "SELECT CityName As AreaName FROM T01_CITY WHERE AreaID = 7 ORDER BY Sort");
  EXPECT_EQ(CityCodeLookupSql(1), "SELECT CityID FROM T01_CITY WHERE AreaID = 1 AND CityName = ?1");
  EXPECT_EQ(ClearCitiesSql(), "DELETE FROM T01_CITY;");
  // Prefecture 7 keeps its leading zero; no blank before the position.
  EXPECT_EQ(AddCitySql(7, 12), "INSERT INTO T01_CITY (AreaID, CityID, CityName, Sort) VALUES (07, ?1, ?2,12)");
  EXPECT_EQ(AddCitySql(47, 1), "INSERT INTO T01_CITY (AreaID, CityID, CityName, Sort) VALUES (47, ?1, ?2,1)");
}

// AreaList falls back to the prefecture list for any area of zero or below.
TEST(AreaDbShipped, PrefecturesInFixedOrderForAreaListZeroOrBelow) {
  AreaDb db(ShippedDatabase());
  Names expected;
  for (const char* name : kPrefectures) expected.push_back(name);
  EXPECT_EQ(db.PrefectureList(), expected);
  EXPECT_EQ(db.AreaList(0), expected);
  EXPECT_EQ(db.AreaList(-1), expected);
}

TEST(AreaDbShipped, TokyoCitiesInSortOrder) {
  AreaDb db(ShippedDatabase());
  const Names tokyo = db.CityList(13);
  // The size check guards the indexing below, which reaches entry 23.
  ASSERT_GE(tokyo.size(), 60u);
  EXPECT_EQ(Names(tokyo.begin(), tokyo.begin() + 4), (Names{"千代田区", "中央区", "港区", "新宿区"}));
  EXPECT_EQ(tokyo[22], "江戸川区");  // the 23 wards, then the cities
  EXPECT_EQ(tokyo[23], "八王子市");
  EXPECT_EQ(db.AreaList(13), tokyo);
}

TEST(AreaDbShipped, HoldsEveryMunicipalityWithDesignatedCitiesAsWards) {
  AreaDb db(ShippedDatabase());
  // The loop below relies on rows coming grouped by AreaID in ascending order, with Sort counting
  // up inside each group.
  const auto rows = db.AllCities();
  EXPECT_GT(rows.size(), 1850u);
  EXPECT_LT(rows.size(), 1950u);

  std::map<std::string, std::string> byCode;  // CityID -> CityName
  // area starts at 0, so the first group must be prefecture 1, and each group change must add
  // exactly one. A prefecture with no rows would therefore fail. expectedSort restarts so that
  // Sort runs 1, 2, 3 within each prefecture.
  int area = 0, expectedSort = 0;
  for (const auto& row : rows) {
    if (row.areaId != area) {
      EXPECT_EQ(row.areaId, area + 1) << "a prefecture without cities";
      area = row.areaId;
      expectedSort = 0;
    }
    EXPECT_EQ(row.sort, ++expectedSort) << row.cityId;
    // A code has five characters whose first two digits are the AreaID; "13101" gives 13.
    ASSERT_EQ(row.cityId.size(), 5u);
    EXPECT_EQ(std::stoi(row.cityId.substr(0, 2)), row.areaId) << row.cityId;
    // Code page 932 held every name: nothing became "?".
    EXPECT_EQ(row.cityName.find('?'), std::string::npos) << row.cityId;
    // emplace reports false when the code is already in the map, which is how a duplicate code is
    // caught.
    EXPECT_TRUE(byCode.emplace(row.cityId, row.cityName).second) << row.cityId << " twice";
  }
  EXPECT_EQ(area, 47);

  EXPECT_EQ(byCode["01101"], "札幌市中央区");
  EXPECT_EQ(byCode["14101"], "横浜市鶴見区");
  EXPECT_EQ(byCode["27128"], "大阪市中央区");
  EXPECT_EQ(byCode["01202"], "函館市");
  EXPECT_EQ(byCode["47382"], "与那国町");
  // None of these codes may appear in the table.
  for (const char* absent : {"01100", "14100", "27100", "40130",  // designated cities themselves
                             "01695", "01696", "01697", "01698", "01699", "01700"}) {
    EXPECT_EQ(byCode.count(absent), 0u) << absent;
  }
}

TEST(AreaDbShipped, CityCodeLookup) {
  AreaDb db(ShippedDatabase());
  // Names match only exactly and only within the given area. The quoted and SQL-like names must
  // find nothing, which shows the name is bound as a value.
  struct Case {
    int area;
    const char* name;
    const char* code;
  } cases[] = {
      {13, "千代田区", "13101"},
      {13, "新宿区", "13104"},
      {1, "札幌市中央区", "01101"},
      {14, "横浜市中区", "14104"},
      {13, "札幌市中央区", ""},  // another prefecture's city
      {14, "千代田区", ""},
      {13, "存在しない市", ""},
      {13, "千代田区 ", ""},  // the name is compared as it is
      {13, "", ""},
      {13, "' OR '1'='1", ""},  // a quote is a character of the name, nothing more
      {13, "千代田区' OR CityName <> '", ""},
      {13, "千代田区'; DELETE FROM T01_CITY; --", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db.LookupCityID(c.area, c.name), c.code) << c.area << " " << c.name;
  }
  // Even after lookups whose text holds a DELETE, Tokyo's rows are all still there. For a positive
  // area, AreaList gives the same list as CityList.
  EXPECT_EQ(db.CityList(13).size(), db.AreaList(13).size());
  EXPECT_FALSE(db.CityList(13).empty());
}

TEST(AreaDbShipped, UnknownPrefectureHasNoCities) {
  AreaDb db(ShippedDatabase());
  // 48 is one past the last prefecture. For 99, AreaList gives an empty list, not the prefecture
  // list.
  EXPECT_TRUE(db.CityList(48).empty());
  EXPECT_TRUE(db.AreaList(99).empty());
}

TEST(AreaDbReplace, StoresRowsAsGivenQuotesIncluded) {
  DbCopy copy;
  AreaDb db(copy.file);
  // The second row carries an apostrophe in both its code and its name, to show that both are
  // stored as given.
  const std::vector<CityRow> rows = {
      Row(7, "07201", "福島市", 1),
      Row(7, "07'02", "オブライエン's 町", 2),
      Row(13, "13101", "千代田区", 1),
      Row(13, "13102", "中央区", 2),
  };
  db.ReplaceCities(rows);

  EXPECT_TRUE(SameRows(db.AllCities(), rows));
  EXPECT_EQ(db.CityList(7), (Names{"福島市", "オブライエン's 町"}));
  EXPECT_EQ(db.LookupCityID(7, "オブライエン's 町"), "07'02");
  // ReplaceCities replaces the whole table, so the shipped rows for prefecture 1 are gone.
  EXPECT_TRUE(db.CityList(1).empty());  // a prefecture left without rows
  EXPECT_EQ(db.PrefectureList().size(), 47u);

  // Stored as numbers, text as UTF-8, the code with its leading zero.
  EXPECT_EQ(RawQuery(copy.file, "SELECT DISTINCT typeof(AreaID) || typeof(Sort) || typeof(CityID) FROM T01_CITY"),
            Names{"integerintegertext"});
  // The concatenation prints AreaID 7 without a zero, confirming it went in as the number, not as
  // the "07" in the SQL text.
  EXPECT_EQ(RawQuery(copy.file,
                     "SELECT AreaID || '|' || CityID || '|' || CityName FROM T01_CITY WHERE Sort = 2 ORDER BY AreaID"),
            (Names{"7|07'02|オブライエン's 町", "13|13102|中央区"}));
}

TEST(AreaDbReplace, FailureKeepsTheOldTable) {
  DbCopy copy;
  // The store refuses one row, as a full disk or a broken file would refuse
  // some row in the middle.
  RawExec(copy.file,
          "CREATE TRIGGER refuse BEFORE INSERT ON T01_CITY WHEN NEW.CityName = 'X' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  AreaDb db(copy.file);
  const auto before = db.AllCities();
  ASSERT_FALSE(before.empty());

  const std::vector<CityRow> rows = {Row(1, "01101", "A", 1), Row(1, "01102", "X", 2), Row(2, "02201", "B", 1)};
  try {
    db.ReplaceCities(rows);
    FAIL() << "no error";
  } catch (const AreaDbError& e) {
    // The message carries the text raised by the trigger.
    EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(SameRows(db.AllCities(), before));

  // The connection is still usable, also for a later replacement.
  db.ReplaceCities({Row(3, "03201", "盛岡市", 1)});
  EXPECT_EQ(db.AllCities().size(), 1u);
}

TEST(AreaDbReplace, EmptyReplacementEmptiesTheTable) {
  DbCopy copy;
  AreaDb db(copy.file);
  // An empty row list is not refused: the table ends up with no rows.
  db.ReplaceCities({});
  EXPECT_TRUE(db.AllCities().empty());
  EXPECT_TRUE(db.CityList(13).empty());
  EXPECT_EQ(db.LookupCityID(13, "千代田区"), "");
}

// Every statement on a bad file raises AreaDbError with a message, and the
// file is never created or changed by trying.
void ExpectEveryStatementFails(const fs::path& file, const std::string& part) {
  // The file's existence and bytes are taken before any attempt, so changes made by an attempt can
  // be detected at the end.
  const bool existed = fs::exists(file);
  const std::string bytes = existed ? test::ReadFileBytes(file) : "";
  // One operation per entry. Each runs on its own new AreaDb, so state left by an earlier failure
  // cannot hide a later operation that fails to raise.
  const std::function<void(AreaDb&)> statements[] = {
      [](AreaDb& db) { db.Open(); },
      [](AreaDb& db) { db.PrefectureList(); },
      [](AreaDb& db) { db.CityList(13); },
      [](AreaDb& db) { db.AreaList(0); },
      [](AreaDb& db) { db.LookupCityID(13, "千代田区"); },
      [](AreaDb& db) { db.AllCities(); },
      [](AreaDb& db) { db.ReplaceCities({Row(1, "01101", "A", 1)}); },
  };
  for (const auto& statement : statements) {
    AreaDb db(file);
    try {
      statement(db);
      ADD_FAILURE() << "no error for " << file;
    } catch (const AreaDbError& e) {
      const std::string message = e.what();
      // Every message holds this fixed phrase. With part "", the second check always passes.
      EXPECT_NE(message.find("エリアデータベース"), std::string::npos) << message;
      EXPECT_NE(message.find(part), std::string::npos) << message;
    }
  }
  EXPECT_EQ(fs::exists(file), existed);
  if (existed) {
    EXPECT_EQ(test::ReadFileBytes(file), bytes);
  }
}

TEST(AreaDbErrors, MissingFileIsReportedAndNeverCreated) {
  test::TempDir dir;
  // The directory exists and only the file is missing, so the failure comes from the file itself.
  // No attempt may create the file.
  const auto file = dir / "db" / "pelun_data.db";
  fs::create_directories(file.parent_path());
  ExpectEveryStatementFails(file, "見つかりません");
  AreaDb db(file);
  EXPECT_FALSE(db.FileExists());
}

TEST(AreaDbErrors, FileThatIsNoDatabaseOfOurs) {
  DbCopy copy;
  const std::string good = test::ReadFileBytes(copy.file);
  // The file must be larger than 8192 bytes so that the 4096-byte cut below drops real pages.
  ASSERT_GT(good.size(), 8192u);

  std::string headerless = good;
  // Overwrites the 16-byte SQLite header string with another 16-byte text, so the size stays the
  // same.
  headerless.replace(0, 16, "not a database!!");
  std::string scrambled = good;
  // Every seventh byte gets the low byte of i * 31. This is the same on every run, so a failure
  // can be repeated.
  for (std::size_t i = 0; i < scrambled.size(); i += 7) scrambled[i] = static_cast<char>(i * 31);
  std::string shortened = good.substr(0, 100);
  const std::pair<const char*, std::string> cases[] = {
      {"text", "AreaID\tAreaName\n1\t北海道\n"},
      {"empty", ""},  // SQLite sees an empty database: no tables
      {"header destroyed", headerless},
      {"scrambled", scrambled},
      {"cut after 100 bytes", shortened},
      {"cut after the first page", good.substr(0, 4096)},  // schema there, rows gone
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    test::WriteFileBytes(copy.file, bytes);
    // part is "" because the wording of the error depends on how the file was damaged.
    ExpectEveryStatementFails(copy.file, "");
  }
}

TEST(AreaDbErrors, MissingTableOrColumnNamesIt) {
  // Each case removes or renames one table or column on a fresh copy; every message must then name
  // the missing item.
  const std::pair<const char*, const char*> cases[] = {
      {"DROP TABLE T01_CITY", "T01_CITY"},
      {"DROP TABLE T00_AREA", "T00_AREA"},
      {"ALTER TABLE T01_CITY DROP COLUMN Sort", "Sort"},
      {"ALTER TABLE T00_AREA RENAME COLUMN AreaName TO Name", "AreaName"},
  };
  for (const auto& [sql, part] : cases) {
    SCOPED_TRACE(sql);
    DbCopy copy;
    RawExec(copy.file, sql);
    ExpectEveryStatementFails(copy.file, part);
  }
}

}  // namespace
}  // namespace pelun

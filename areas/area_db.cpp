#include "areas/area_db.h"

#include <sqlite3.h>

#include <cstdio>
#include <system_error>

#include "base/utf8_path.h"

namespace pelun {
namespace {

// How long a statement waits for another process that holds the file locked.
constexpr int kBusyTimeoutMs = 5000;

std::string Decimal(int n) { return std::to_string(n); }

// A prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
      Fail();
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds UTF-8 text.
  void BindText(int index, const std::string& utf8) {
    if (sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
      Fail();
    }
  }

  // True while there is a row to read.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail();
  }

  int Int(int index) { return sqlite3_column_int(stmt_, index); }

  // Column `index` of the current row ("" for NULL).
  std::string Text(int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    if (text == nullptr) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
  }

 private:
  [[noreturn]] void Fail() {
    throw AreaDbError(std::string("エリアデータベースの処理に失敗しました: ") + sqlite3_errmsg(db_));
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const std::string& sql) {
  Statement statement(db, sql);
  while (statement.Step()) {
  }
}

std::vector<std::string> FirstColumn(sqlite3* db, const std::string& sql) {
  Statement statement(db, sql);
  std::vector<std::string> result;
  while (statement.Step()) result.push_back(statement.Text(0));
  return result;
}

}  // namespace

std::string PrefectureListSql() { return "SELECT AreaName FROM T00_AREA ORDER BY AreaID"; }

std::string CityListSql(int areaId) {
  return "SELECT CityName As AreaName FROM T01_CITY WHERE AreaID = " + Decimal(areaId) + " ORDER BY Sort";
}

std::string CityCodeLookupSql(int areaId) {
  return "SELECT CityID FROM T01_CITY WHERE AreaID = " + Decimal(areaId) + " AND CityName = ?1";
}

std::string ClearCitiesSql() { return "DELETE FROM T01_CITY;"; }

std::string AddCitySql(int areaId, int sort) {
  char code[16];
  std::snprintf(code, sizeof code, "%2.2d", areaId);
  return std::string("INSERT INTO T01_CITY (AreaID, CityID, CityName, Sort) VALUES (") + code + ", ?1, ?2," +
         Decimal(sort) + ")";
}

AreaDb::AreaDb(std::filesystem::path file) : file_(std::move(file)) {}

AreaDb::~AreaDb() { sqlite3_close_v2(db_); }

bool AreaDb::FileExists() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(file_, ec);
}

void AreaDb::Open() { Handle(); }

sqlite3* AreaDb::Handle() {
  if (db_ != nullptr) return db_;
  const std::string where = "エリアデータベース " + PathUtf8(file_);
  if (!FileExists()) {
    throw AreaDbError(where + " が見つかりません。");
  }
  sqlite3* db = nullptr;
  // Read-write, never create: a missing file must stay missing.
  const int rc = sqlite3_open_v2(PathUtf8(file_).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    const std::string reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw AreaDbError(where + " を開けません: " + reason);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // The first read of the file: a file that is not a database, is damaged or
  // lacks a table or column fails here, not in the middle of later work.
  for (const char* check : {"SELECT AreaID, AreaName FROM T00_AREA LIMIT 0",
                            "SELECT AreaID, CityID, CityName, Sort FROM T01_CITY LIMIT 0"}) {
    sqlite3_stmt* stmt = nullptr;
    int step = sqlite3_prepare_v2(db, check, -1, &stmt, nullptr);
    if (step == SQLITE_OK) step = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (step != SQLITE_DONE && step != SQLITE_ROW) {
      const std::string reason = sqlite3_errmsg(db);
      sqlite3_close_v2(db);
      throw AreaDbError(where + " は壊れているか、このプログラムのデータベースではありません: " + reason);
    }
  }
  db_ = db;
  return db_;
}

std::vector<std::string> AreaDb::PrefectureList() { return FirstColumn(Handle(), PrefectureListSql()); }

std::vector<std::string> AreaDb::CityList(int areaId) { return FirstColumn(Handle(), CityListSql(areaId)); }

std::vector<std::string> AreaDb::AreaList(int prefecture) {
  return prefecture > 0 ? CityList(prefecture) : PrefectureList();
}

std::string AreaDb::LookupCityID(int areaId, const std::string& cityName) {
  Statement statement(Handle(), CityCodeLookupSql(areaId));
  statement.BindText(1, cityName);
  // The first row counts; a city the table lacks gives the empty text.
  return statement.Step() ? statement.Text(0) : std::string();
}

std::vector<CityRow> AreaDb::AllCities() {
  Statement statement(Handle(), "SELECT AreaID, CityID, CityName, Sort FROM T01_CITY ORDER BY AreaID, Sort");
  std::vector<CityRow> rows;
  while (statement.Step()) {
    CityRow row;
    row.areaId = statement.Int(0);
    row.cityId = statement.Text(1);
    row.cityName = statement.Text(2);
    row.sort = statement.Int(3);
    rows.push_back(std::move(row));
  }
  return rows;
}

void AreaDb::ReplaceCities(const std::vector<CityRow>& rows) {
  sqlite3* db = Handle();
  // IMMEDIATE takes the write lock at once, so another writer makes us wait
  // (busy timeout) or fail here rather than halfway.
  Exec(db, "BEGIN IMMEDIATE");
  try {
    Exec(db, ClearCitiesSql());
    for (const CityRow& row : rows) {
      Statement insert(db, AddCitySql(row.areaId, row.sort));
      insert.BindText(1, row.cityId);
      insert.BindText(2, row.cityName);
      insert.Step();
    }
    Exec(db, "COMMIT");
  } catch (...) {
    // Nothing of the replacement stays. If the rollback itself fails, SQLite
    // has already rolled back, or will when the file is next opened.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace pelun

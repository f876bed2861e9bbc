// Build step: makes the area database db/pelun_data.db from the program's
// prefecture list (site/catalog.h) and the data file areas/data/cities.tsv.
//
//   make_area_db CITIES_TSV OUTPUT_DB
//
// The data file is checked first (5-digit codes inside their prefecture;
// Sort 1, 2, 3 ... per prefecture; names that code page 932 holds without
// loss); any doubt stops the build with the file and line. The database is written beside OUTPUT_DB and renamed into place only
// when complete.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "site/catalog.h"
#include "base/text.h"
#include "base/utf8_path.h"

namespace {

namespace fs = std::filesystem;
using pelun::kPrefectureCount;
using pelun::kPrefectures;

// Every check and every SQLite error throws this; main catches it, prints what() and removes the
// temporary file.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct City {
  int areaId;
  std::string cityId, cityName;
  int sort;
};

// Always at least one field: a line without tabs is one field, and "a\t\tb" or a trailing tab give
// empty fields, which the later checks refuse.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// An empty string passes when count is 0, which is why Number tests for empty on its own.
bool IsDigits(const std::string& s, std::size_t count) {
  if (s.size() != count) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int Number(const std::string& s, const std::string& where) {
  // At most six digits keeps std::stoi far from int overflow; leading zeros are allowed, so "07"
  // reads as 7.
  if (s.empty() || s.size() > 6 || !IsDigits(s, s.size())) {
    throw Failure(where + ": not a number: \"" + s + "\"");
  }
  return std::stoi(s);
}

// A display name: not empty, no apostrophe, no control bytes, and the same
// after a trip through code page 932 (the program shows it in code page 932).
void CheckName(const std::string& name, const std::string& where) {
  if (name.empty()) throw Failure(where + ": empty name");
  for (const char c : name) {
    if (c == '\'' || static_cast<unsigned char>(c) < 0x20) {
      throw Failure(where + ": name holds an apostrophe or a control character: " + name);
    }
  }
  const std::string cp932 = pelun::Utf8ToCp932(name);
  // A non-empty name that converts to nothing, or does not come back byte for byte, is refused.
  if (cp932.empty() || pelun::Cp932ToUtf8(cp932) != name) {
    throw Failure(where + ": name is not UTF-8 that code page 932 can hold: " + name);
  }
}

// The data lines of a tab-separated file, without its header line.
std::vector<std::pair<int, std::vector<std::string>>> ReadTable(const fs::path& file, const std::string& header,
                                                                std::size_t columns) {
  // Binary mode keeps any carriage return, which is stripped below by hand so LF and CRLF files
  // read alike.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure(file.string() + ": cannot read");
  std::vector<std::pair<int, std::vector<std::string>>> lines;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = file.string() + ":" + std::to_string(number);
    if (number == 1) {
      if (line != header) throw Failure(where + ": header must be \"" + header + "\"");
      continue;
    }
    // Blank lines are skipped but still counted, so every message names the file's own line
    // number. A file with only the header gives no cities and no error.
    if (line.empty()) continue;
    auto fields = SplitTabs(line);
    if (fields.size() != columns) {
      throw Failure(where + ": " + std::to_string(columns) + " tab-separated fields expected");
    }
    lines.emplace_back(number, std::move(fields));
  }
  if (number == 0) throw Failure(file.string() + ": empty");
  return lines;
}

std::vector<City> ReadCities(const fs::path& file) {
  std::vector<City> cities;
  for (const auto& [number, fields] : ReadTable(file, "AreaID\tCityID\tCityName\tSort", 4)) {
    const std::string where = file.string() + ":" + std::to_string(number);
    City city{Number(fields[0], where), fields[1], fields[2], Number(fields[3], where)};
    if (city.areaId < 1 || city.areaId > kPrefectureCount) {
      throw Failure(where + ": AreaID out of range");
    }
    // The first two digits must equal AreaID: for AreaID 7, "07123" passes and "17123" fails.
    if (!IsDigits(city.cityId, 5) || std::stoi(city.cityId.substr(0, 2)) != city.areaId) {
      throw Failure(where + ": CityID must be 5 digits starting with the prefecture's code");
    }
    CheckName(city.cityName, where);
    const bool samePrefecture = !cities.empty() && cities.back().areaId == city.areaId;
    // AreaIDs never go down, so each prefecture's rows form one run; a prefecture may have none.
    // With rows 13/1, 13/2, 14/1 every Sort matches; 13/1 then 13/3 fails with "expected 2".
    if (!cities.empty() && cities.back().areaId > city.areaId) {
      throw Failure(where + ": prefectures out of order");
    }
    const int expectedSort = samePrefecture ? cities.back().sort + 1 : 1;
    if (city.sort != expectedSort) {
      throw Failure(where + ": Sort " + fields[3] + ", expected " + std::to_string(expectedSort));
    }
    cities.push_back(std::move(city));
  }
  return cities;
}

class Database {
 public:
  explicit Database(const fs::path& file) {
    const std::string name = pelun::PathUtf8(file);
    // SQLITE_OPEN_CREATE makes the file; main removes any old temporary file first, so CREATE
    // TABLE meets a new file.
    if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      Fail("open");
    }
  }
  ~Database() { sqlite3_close_v2(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }

  // Runs `sql` once per call of `bind`, which binds that row's values.
  template <typename Rows, typename Bind>
  void InsertAll(const char* sql, const Rows& rows, Bind bind) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) Fail(sql);
    for (const auto& row : rows) {
      bind(stmt, row);
      // Finalized before Fail throws, since nothing else would release the statement.
      if (sqlite3_step(stmt) != SQLITE_DONE) {
        sqlite3_finalize(stmt);
        Fail(sql);
      }
      // Resetting and clearing the bindings lets the one prepared statement run again for the next
      // row with nothing left bound from the last.
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
    sqlite3_finalize(stmt);
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw Failure("sqlite: " + what + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"));
  }
  sqlite3* db_ = nullptr;
};

void BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the temporary strings passed in can go as
  // soon as this returns.
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Write(const fs::path& out, const std::vector<City>& cities) {
  Database db(out);
  // The tables are created outside the transaction; the rows of both go in under one BEGIN ...
  // COMMIT. If anything throws before COMMIT, the connection is closed unfinished and main deletes
  // the temporary file.
  db.Exec("CREATE TABLE T00_AREA (AreaID INTEGER, AreaName TEXT)");
  db.Exec("CREATE TABLE T01_CITY (AreaID INTEGER, CityID TEXT, CityName TEXT, Sort INTEGER)");
  db.Exec("BEGIN");
  std::vector<int> ids;
  for (int i = 1; i <= kPrefectureCount; ++i) ids.push_back(i);
  // AreaID i gets the name kPrefectures[i - 1], for i from 1 to kPrefectureCount.
  db.InsertAll("INSERT INTO T00_AREA (AreaID, AreaName) VALUES (?1, ?2)", ids, [&](sqlite3_stmt* stmt, int id) {
    sqlite3_bind_int(stmt, 1, id);
    BindText(stmt, 2, std::string(kPrefectures[static_cast<std::size_t>(id - 1)].name));
  });
  db.InsertAll("INSERT INTO T01_CITY (AreaID, CityID, CityName, Sort) VALUES (?1, ?2, ?3, ?4)", cities,
               [](sqlite3_stmt* stmt, const City& city) {
                 sqlite3_bind_int(stmt, 1, city.areaId);
                 BindText(stmt, 2, city.cityId);
                 BindText(stmt, 3, city.cityName);
                 sqlite3_bind_int(stmt, 4, city.sort);
               });
  db.Exec("COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status: 2 for wrong usage, 1 for any failure, 0 when the database is in place.
  if (argc != 3) {
    std::cerr << "usage: make_area_db CITIES_TSV OUTPUT_DB\n";
    return 2;
  }
  const fs::path out = argv[2];
  fs::path temp = out;
  temp += ".tmp";
  try {
    // The data file is read and checked in full before any file is touched, so a bad line leaves
    // OUTPUT_DB as it was.
    const auto cities = ReadCities(argv[1]);
    fs::remove(temp);
    // Write returns only after its Database is destroyed and the file closed; then the rename puts
    // the finished file at OUTPUT_DB.
    Write(temp, cities);
    fs::rename(temp, out);
    std::cout << "make_area_db: " << out.string() << ": " << kPrefectures.size() << " prefectures, " << cities.size()
              << " cities\n";
    return 0;
  } catch (const std::exception& e) {
    std::error_code ec;
    fs::remove(temp, ec);
    std::cerr << "make_area_db: " << e.what() << "\n";
    return 1;
  }
}

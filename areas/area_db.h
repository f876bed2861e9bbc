// The area database: the prefecture list and the city list of every
// prefecture, in one SQLite file (where it lies is base/app_dirs.h's to say).
// Text is UTF-8, in the file and in the program alike.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace pelun {

// A statement failed, or the file is missing, damaged or not ours. what() is
// a message for the user, in UTF-8.
//
// The area layer's one error, and an exception on purpose: the database is
// the program's own file, shipped with it, so that a failure there is rare
// and ends whatever was under way (a lookup deep in a run's preparation, a
// refresh's transaction); each front end catches it once, where it reports
// the start-up or the run. Every other core layer returns its errors in an
// Expected (base/expected.h).
class AreaDbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The statement texts. AreaID and Sort are numbers the program makes and are
// written into the text; a city code or name comes from outside and is bound
// as a parameter (?1 code, ?2 name), never written into the text.
std::string PrefectureListSql();               // SELECT AreaName FROM T00_AREA ORDER BY AreaID
std::string CityListSql(int areaId);           // ... WHERE AreaID = 13 ORDER BY Sort
std::string CityCodeLookupSql(int areaId);     // ... WHERE AreaID = 13 AND CityName = ?1
std::string ClearCitiesSql();                  // DELETE FROM T01_CITY;
std::string AddCitySql(int areaId, int sort);  // ... VALUES (07, ?1, ?2,12)

struct CityRow {
  int areaId = 0;        // prefecture 1..47
  std::string cityId;    // the site's code for the city
  std::string cityName;  // display name (UTF-8)
  int sort = 0;          // 1-based position within the prefecture
};

class AreaDb {
 public:
  // Nothing is opened yet; the first statement opens the file (never creates
  // it).
  explicit AreaDb(std::filesystem::path file);
  ~AreaDb();
  AreaDb(const AreaDb&) = delete;
  AreaDb& operator=(const AreaDb&) = delete;

  const std::filesystem::path& File() const { return file_; }
  bool FileExists() const;

  // Opens the file now (read-write, never created) and checks that it is a
  // database with both tables and their columns. Every statement does this
  // on its own when needed; call it to find a bad file early. Throws
  // AreaDbError.
  void Open();

  // The 47 prefecture names in AreaID order. Throws AreaDbError.
  std::vector<std::string> PrefectureList();
  // The city names of prefecture `areaId` in Sort order. Throws AreaDbError.
  std::vector<std::string> CityList(int areaId);
  // The area list of the window: the prefectures for 0 (or less), else the
  // cities of the prefecture with that AreaID. Throws AreaDbError.
  std::vector<std::string> AreaList(int prefecture);
  // The CityID of `cityName` in prefecture `areaId`, "" when not found.
  // Throws AreaDbError.
  std::string LookupCityID(int areaId, const std::string& cityName);
  // All rows of T01_CITY in AreaID, Sort order. Throws AreaDbError.
  std::vector<CityRow> AllCities();
  // Replaces every row of T01_CITY by `rows`, in one transaction: either all
  // of it takes effect or none. Each row is stored as given (Sort included).
  // Throws AreaDbError.
  void ReplaceCities(const std::vector<CityRow>& rows);

 private:
  sqlite3* Handle();

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
};

}  // namespace pelun

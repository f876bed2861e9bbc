// Where the programs keep their files: db/ beside a portable program, per-user
// folders for an installed one, and the user's copy of the area database
// (made on first use, renewed from a later package only while never
// refreshed). Real SQLite files throughout.
#include "base/app_dirs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "areas/area_db.h"
#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Copies the path's char8_t bytes into a plain std::string, so paths can be compared with the
// plain UTF-8 literals and the Japanese warning texts used below.
std::string Utf8Of(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// The database as the build made it from the data files.
fs::path MadeDatabase() { return PELUN_AREA_DB_MADE; }

// A scratch machine: an installed tree ROOT/usr/{bin,share/pelun} and a user
// whose folders all lie under ROOT.
class Machine {
 public:
  // Makes only usr/bin, run and tmp. Config, data and home stay absent, so tests can see what
  // planning or preparing creates. Run must exist because a runtime folder that does not exist is
  // passed over (the "/gone" case).
  Machine() {
    fs::create_directories(Bin());
    fs::create_directories(root_ / "run");
    fs::create_directories(root_ / "tmp");
  }
  const fs::path& Root() const { return root_.path(); }
  fs::path Bin() const { return root_ / "usr" / "bin"; }
  // The package's database, i.e. ../share/pelun/pelun_data.db seen from Bin().
  fs::path Shipped() const { return root_.path() / "usr" / "share" / "pelun" / "pelun_data.db"; }
  // Its presence makes the layout portable.
  fs::path Beside() const { return Bin() / "db" / "pelun_data.db"; }
  // The user's copy: the "pelun" folder under the XDG data home that Env() gives.
  fs::path Copy() const { return root_.path() / "data" / "pelun" / "pelun_data.db"; }

  // Installs `db` as the shipped database (a first or a later package).
  void Ship(const fs::path& db) const {
    fs::create_directories(Shipped().parent_path());
    // overwrite_existing lets a later package replace the one shipped before, as the update tests
    // do on the same Machine.
    fs::copy_file(db, Shipped(), fs::copy_options::overwrite_existing);
  }
  void PutBesideTheProgram() const {
    fs::create_directories(Beside().parent_path());
    // With default options copy_file fails if the file exists, so this is called at most once per
    // fresh Machine.
    fs::copy_file(MadeDatabase(), Beside());
  }

  // Every folder lies under the root. The user id appears in the lock name only when no runtime
  // folder is usable, e.g. tmp/pelun_to_csv-1000.lock.
  UserEnvironment Env() const {
    UserEnvironment env;
    env.home = Utf8Of(root_ / "home");
    env.xdgConfigHome = Utf8Of(root_ / "config");
    env.xdgDataHome = Utf8Of(root_ / "data");
    env.xdgRuntimeDir = Utf8Of(root_ / "run");
    env.tempDir = Utf8Of(root_ / "tmp");
    env.userId = "1000";
    return env;
  }

  // What a program start does with `env`.
  AppDirs Start(const UserEnvironment& env) const {
    // Planning only computes paths. The two Prepare steps then create folders and the copy, and
    // may add warnings or fall back to the shipped file, all recorded in the returned dirs.
    AppDirs dirs = PlanAppDirs(Bin(), env);
    PrepareSettingsDir(dirs);
    PrepareDatabase(dirs);
    return dirs;
  }
  AppDirs Start() const { return Start(Env()); }

 private:
  // Every path of the machine derives from this folder.
  test::TempDir root_;
};

// ------------------------------------------------------------------ layout

struct LayoutCase {
  const char* name;
  bool besideTheProgram;  // db/pelun_data.db beside the executable
  bool shipped;           // ../share/pelun/pelun_data.db
  // Applied to a copy of Machine::Env() before planning; `same` leaves it as it is.
  std::function<void(UserEnvironment&)> env;
  DirLayout layout;
  // Expected paths, "{root}" standing for the machine's folder.
  const char* settings;
  const char* database;
  // "/tmp/pelun_to_csv.lock" holds no "{root}", so Expand leaves it as it is.
  const char* lock;
};

// `text` with every `key` replaced by the path.
std::string Expand(std::string text, const fs::path& path, const std::string& key = "{root}") {
  // The search restarts at the beginning after each replacement. With root "/r",
  // "{root}/usr/bin/db/pelun.ini" becomes "/r/usr/bin/db/pelun.ini".
  for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), Utf8Of(path));
  return text;
}

TEST(AppDirsLayout, PortableBesideTheProgramInstalledPerUser) {
  // No-op tweak for cases that use the environment as Machine::Env() makes it.
  const auto same = [](UserEnvironment&) {};
  // Beside the program decides first: with both files present the layout is portable. Installed
  // paths follow XDG only when the folders are absolute, else HOME. The lock falls back to the
  // temp folder with the user id.
  const LayoutCase cases[] = {
      {"db beside the program wins over an installed database", true, true, same, DirLayout::Portable,
       "{root}/usr/bin/db/pelun.ini", "{root}/usr/bin/db/pelun_data.db", "{root}/tmp/pelun_to_csv.lock"},
      {"no database anywhere stays portable (the missing file is reported there)", false, false, same,
       DirLayout::Portable, "{root}/usr/bin/db/pelun.ini", "{root}/usr/bin/db/pelun_data.db",
       "{root}/tmp/pelun_to_csv.lock"},
      {"installed, XDG folders given", false, true, same, DirLayout::Installed, "{root}/config/pelun/pelun.ini",
       "{root}/data/pelun/pelun_data.db", "{root}/run/pelun_to_csv.lock"},
      {"installed, XDG folders unset: under HOME", false, true,
       [](UserEnvironment& e) { e.xdgConfigHome.clear(), e.xdgDataHome.clear(); }, DirLayout::Installed,
       "{root}/home/.config/pelun/pelun.ini", "{root}/home/.local/share/pelun/pelun_data.db",
       "{root}/run/pelun_to_csv.lock"},
      {"installed, relative XDG folders are ignored", false, true,
       [](UserEnvironment& e) { e.xdgConfigHome = "conf", e.xdgDataHome = "data"; }, DirLayout::Installed,
       "{root}/home/.config/pelun/pelun.ini", "{root}/home/.local/share/pelun/pelun_data.db",
       "{root}/run/pelun_to_csv.lock"},
      {"installed, no runtime folder: the user's lock in the temp folder", false, true,
       [](UserEnvironment& e) { e.xdgRuntimeDir.clear(); }, DirLayout::Installed, "{root}/config/pelun/pelun.ini",
       "{root}/data/pelun/pelun_data.db", "{root}/tmp/pelun_to_csv-1000.lock"},
      {"installed, a runtime folder that does not exist is not used", false, true,
       [](UserEnvironment& e) { e.xdgRuntimeDir += "/gone"; }, DirLayout::Installed, "{root}/config/pelun/pelun.ini",
       "{root}/data/pelun/pelun_data.db", "{root}/tmp/pelun_to_csv-1000.lock"},
      {"portable without TMPDIR: /tmp, as the window always had it", true, false,
       [](UserEnvironment& e) { e.tempDir.clear(); }, DirLayout::Portable, "{root}/usr/bin/db/pelun.ini",
       "{root}/usr/bin/db/pelun_data.db", "/tmp/pelun_to_csv.lock"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh machine per case, so files from one case cannot change the next one's layout.
    Machine m;
    if (c.besideTheProgram) m.PutBesideTheProgram();
    if (c.shipped) m.Ship(MadeDatabase());
    UserEnvironment env = m.Env();
    c.env(env);
    // Only planning is called here, so the checks below can show that it leaves the disk as it
    // was.
    const AppDirs dirs = PlanAppDirs(m.Bin(), env);
    EXPECT_EQ(dirs.layout, c.layout);
    EXPECT_EQ(Utf8Of(dirs.settingsFile), Expand(c.settings, m.Root()));
    EXPECT_EQ(Utf8Of(dirs.databaseFile), Expand(c.database, m.Root()));
    EXPECT_EQ(Utf8Of(dirs.lockFile), Expand(c.lock, m.Root()));
    // Only an installed layout names the shipped database; a portable one leaves the path empty.
    EXPECT_EQ(dirs.shippedDatabase, c.layout == DirLayout::Installed ? m.Shipped() : fs::path());
    // Planning reports the database writable in every case here, even when no database exists yet.
    EXPECT_TRUE(dirs.databaseWritable);
    EXPECT_TRUE(dirs.warnings.empty());
    // Planning creates nothing.
    EXPECT_FALSE(fs::exists(m.Root() / "config"));
    // With config absent too, neither the settings nor the data folder was created by planning.
    EXPECT_FALSE(fs::exists(m.Root() / "data"));
    EXPECT_FALSE(fs::exists(m.Root() / "home"));
  }
}

// The Windows rules: a program folder with db\pelun_data.db is portable; an
// installed one ships data\pelun_data.db beside the program and keeps the
// settings in roaming and the database copy in local application data, made
// on first use like on Linux. The folders are what the known-folder API gave.
TEST(AppDirsLayout, WindowsPortableBesideTheProgramInstalledInTheKnownFolders) {
  struct Case {
    const char* name;
    bool besideTheProgram;
    bool shipped;
    // Whether the known-folder paths are given to the environment at all.
    bool knownFolders;
    DirLayout layout;
    const char* settings;
    const char* database;
  };
  // In the last case planning gives empty settings and database paths. Preparing then falls back,
  // as the else branch below checks.
  const Case cases[] = {
      {"db beside the program: portable (the zip)", true, true, true, DirLayout::Portable, "{root}/prog/db/pelun.ini",
       "{root}/prog/db/pelun_data.db"},
      {"data beside the program: installed", false, true, true, DirLayout::Installed, "{root}/Roaming/Pelun/pelun.ini",
       "{root}/Local/Pelun/pelun_data.db"},
      {"neither: portable, the missing database reported there", false, false, true, DirLayout::Portable,
       "{root}/prog/db/pelun.ini", "{root}/prog/db/pelun_data.db"},
      {"installed without known folders: nothing to write to", false, true, false, DirLayout::Installed, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    // On Windows db/ and data/ are looked for directly in the program folder, not in ../share.
    const fs::path prog = root / "prog";
    fs::create_directories(prog);
    if (c.besideTheProgram) {
      fs::create_directories(prog / "db");
      fs::copy_file(MadeDatabase(), prog / "db" / "pelun_data.db");
    }
    if (c.shipped) {
      fs::create_directories(prog / "data");
      fs::copy_file(MadeDatabase(), prog / "data" / "pelun_data.db");
    }
    UserEnvironment env;
    // Only the Windows fields are filled; home and the XDG fields keep their defaults.
    env.platform = DirPlatform::Windows;
    env.tempDir = Utf8Of(root / "tmp");
    if (c.knownFolders) {
      env.roamingAppData = root / "Roaming";
      env.localAppData = root / "Local";
    }
    AppDirs dirs = PlanAppDirs(prog, env);
    EXPECT_EQ(dirs.layout, c.layout);
    EXPECT_EQ(Utf8Of(dirs.settingsFile), Expand(c.settings, root.path()));
    EXPECT_EQ(Utf8Of(dirs.databaseFile), Expand(c.database, root.path()));
    // The shipped path is the same in every case, whether or not data/pelun_data.db exists.
    EXPECT_EQ(ShippedDatabaseOf(prog, DirPlatform::Windows), prog / "data" / "pelun_data.db");
    // Portable cases are checked at planning only.
    if (c.layout != DirLayout::Installed) continue;

    PrepareSettingsDir(dirs);
    PrepareDatabase(dirs);
    if (c.knownFolders) {
      EXPECT_TRUE(dirs.warnings.empty());
      EXPECT_TRUE(fs::is_directory(root / "Roaming" / "Pelun"));
      // The copy made on first use is byte for byte the shipped file.
      EXPECT_EQ(ReadFileBytes(root / "Local" / "Pelun" / "pelun_data.db"), ReadFileBytes(MadeDatabase()));
      EXPECT_TRUE(dirs.databaseWritable);
    } else {
      // Said in the window's and pelun-cli's words; the shipped file is read.
      ASSERT_EQ(dirs.warnings.size(), 2u);
      EXPECT_NE(dirs.warnings[0].find("（%APPDATA%\\Pelun）"), std::string::npos) << dirs.warnings[0];
      EXPECT_NE(dirs.warnings[1].find("（%LOCALAPPDATA%\\Pelun）"), std::string::npos) << dirs.warnings[1];
      // Preparing replaced the empty database path with the shipped file, which may only be read.
      EXPECT_EQ(dirs.databaseFile, prog / "data" / "pelun_data.db");
      EXPECT_FALSE(dirs.databaseWritable);
    }
  }
}

// Even with a shipped database present, the db/ beside the program is used: no per-user folder is
// made and the file is not rewritten.
TEST(AppDirsLayout, APortableProgramPreparesNothing) {
  Machine m;
  m.PutBesideTheProgram();
  m.Ship(MadeDatabase());
  const std::string before = ReadFileBytes(m.Beside());
  const AppDirs dirs = m.Start();
  EXPECT_EQ(dirs.layout, DirLayout::Portable);
  EXPECT_TRUE(dirs.warnings.empty());
  EXPECT_FALSE(fs::exists(m.Root() / "config"));
  EXPECT_FALSE(fs::exists(m.Root() / "data"));
  EXPECT_EQ(ReadFileBytes(m.Beside()), before);
}

// ------------------------------------------------------- the user's copy

// The first city of the copy, to tell versions of the database apart.
std::string FirstCity(const fs::path& file) {
  // Opens the file, takes the first city row and converts its name from code page 932. It gives ""
  // when the table is empty.
  AreaDb db(file);
  const std::vector<CityRow> rows = db.AllCities();
  return rows.empty() ? std::string() : Cp932ToUtf8(rows.front().cityName);
}

// Replaces the city table of `file` by one city: what a refresh (or the data
// of a later package) does to the file.
void OneCity(const fs::path& file, int areaId, const char* code, const char* utf8Name) {
  AreaDb db(file);
  // Names are stored in code page 932, so the UTF-8 name is converted before writing.
  db.ReplaceCities({CityRow{areaId, code, Utf8ToCp932(utf8Name), 1}});
}

// A later package's database: the made one with other cities.
fs::path LaterPackage(const test::TempDir& dir, const char* name) {
  // The name is both the file name and the one city's name, so FirstCity of a copy replaced from
  // this package returns it.
  const fs::path file = dir / (std::string(name) + ".db");
  fs::copy_file(MadeDatabase(), file);
  OneCity(file, 13, "13999", name);
  return file;
}

TEST(AppDirsDatabase, TheFirstStartCopiesTheShippedDatabaseAndTheCopyTakesTheRefresh) {
  Machine m;
  m.Ship(MadeDatabase());
  const AppDirs dirs = m.Start();
  EXPECT_TRUE(dirs.warnings.empty());
  EXPECT_EQ(dirs.databaseFile, m.Copy());
  EXPECT_TRUE(dirs.databaseWritable);
  EXPECT_EQ(ReadFileBytes(m.Copy()), ReadFileBytes(MadeDatabase()));
  // The record beside the copy holds the shipped file's fingerprint plus a newline. Later starts
  // compare the shipped file against it to tell a later package.
  EXPECT_EQ(ReadFileBytes(ShippedRecordFile(m.Copy())), FileFingerprint(MadeDatabase()) + "\n");
  // A full start also prepares the settings folder.
  EXPECT_TRUE(fs::is_directory(m.Root() / "config" / "pelun"));

  AreaDb db(dirs.databaseFile);
  // The copy is the whole database, not just the city table.
  EXPECT_EQ(db.PrefectureList().size(), 47u);
  // The refresh writes to databaseFile, i.e. the copy.
  OneCity(dirs.databaseFile, 1, "01999", "更新した町");
  EXPECT_EQ(FirstCity(m.Copy()), "更新した町");
  EXPECT_EQ(ReadFileBytes(m.Shipped()), ReadFileBytes(MadeDatabase()));  // the original untouched
}

TEST(AppDirsDatabase, ALaterPackageReplacesOnlyACopyNobodyRefreshed) {
  struct Case {
    const char* name;
    bool refreshed;         // the city refresh wrote the copy
    bool laterPackage;      // the shipped database changed since the copy was made
    bool recordLost;        // no record beside the copy (a copy put there by hand)
    // Empty means the made database's first city is expected.
    const char* firstCity;  // of the copy after the next start ("" = as made)
  };
  // A copy is replaced only when a later package meets an untouched copy whose record exists. A
  // refresh, or a lost record, keeps it.
  const Case cases[] = {
      {"untouched copy, same package: stays", false, false, false, ""},
      {"untouched copy, later package: replaced", false, true, false, "後の版"},
      {"refreshed copy, later package: kept", true, true, false, "更新した町"},
      {"refreshed copy, same package: kept", true, false, false, "更新した町"},
      {"copy without a record, later package: kept", false, true, true, ""},
  };
  test::TempDir packages;
  // Built once and shipped in any case that needs it; each Machine copies it anew.
  const fs::path later = LaterPackage(packages, "後の版");
  const std::string madeFirst = FirstCity(MadeDatabase());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.Ship(MadeDatabase());
    // The first start makes the copy and its record.
    ASSERT_TRUE(m.Start().warnings.empty());
    // The refresh, then the record loss, then the new package, all before the second start that
    // decides.
    if (c.refreshed) OneCity(m.Copy(), 1, "01999", "更新した町");
    if (c.recordLost) fs::remove(ShippedRecordFile(m.Copy()));
    if (c.laterPackage) m.Ship(later);

    const AppDirs dirs = m.Start();
    EXPECT_TRUE(dirs.warnings.empty());
    EXPECT_EQ(dirs.databaseFile, m.Copy());
    // *c.firstCity is false for "", which selects the made database's first city.
    EXPECT_EQ(FirstCity(m.Copy()), *c.firstCity ? std::string(c.firstCity) : madeFirst);
    // Whether replaced or kept, the copy stays a full database.
    EXPECT_EQ(AreaDb(m.Copy()).PrefectureList().size(), 47u);
  }
}

// After a later package replaced an untouched copy, a refresh of that copy still counts. A third
// package then leaves it alone.
TEST(AppDirsDatabase, AReplacedCopyRefreshedLaterIsKeptAtTheNextPackage) {
  test::TempDir packages;
  Machine m;
  m.Ship(MadeDatabase());
  m.Start();
  m.Ship(LaterPackage(packages, "二つ目"));
  m.Start();
  ASSERT_EQ(FirstCity(m.Copy()), "二つ目");
  OneCity(m.Copy(), 1, "01999", "更新した町");
  m.Ship(LaterPackage(packages, "三つ目"));
  m.Start();
  EXPECT_EQ(FirstCity(m.Copy()), "更新した町");
}

// Preparing does not look inside an existing copy, so a damaged one is kept. The error comes only
// on Open and names the file.
TEST(AppDirsDatabase, ADamagedCopyIsKeptAndTheDatabaseErrorNamesIt) {
  Machine m;
  m.Ship(MadeDatabase());
  m.Start();
  // Overwrites the copy made by the first start with bytes that are not SQLite.
  WriteFileBytes(m.Copy(), "not a database, but the user's file");
  const AppDirs dirs = m.Start();
  EXPECT_TRUE(dirs.warnings.empty());
  EXPECT_EQ(dirs.databaseFile, m.Copy());
  EXPECT_EQ(ReadFileBytes(m.Copy()), "not a database, but the user's file");
  AreaDb db(dirs.databaseFile);
  try {
    db.Open();
    ADD_FAILURE() << "a damaged file opened";
  } catch (const AreaDbError& e) {
    // The message starts with the copy's full path, so the user knows which file to delete or fix.
    EXPECT_NE(std::string(e.what()).find(Utf8Of(m.Copy()) + " は壊れているか"), std::string::npos) << e.what();
  }
}

// ------------------------------------------------- folders that cannot be made

TEST(AppDirsFolders, AFolderThatCannotBeMadeIsNamedAndTheProgramCarriesOn) {
  struct Case {
    const char* name;
    // Points the environment at, or under, the file that blocks folder creation.
    std::function<void(UserEnvironment&, const fs::path& blocker)> env;
    // Each warning must start with the matching text, in order, after "{blocker}" is expanded.
    std::vector<std::string> warningStarts;  // "{blocker}" for the file in the way
    // Whether the copy could still be made in the data folder.
    bool copyMade;
  };
  // A blocked settings folder still lets the copy be made. A blocked or unknown data folder falls
  // back to the shipped file.
  const Case cases[] = {
      {"settings folder",
       [](UserEnvironment& e, const fs::path& b) { e.xdgConfigHome = Utf8Of(b); },
       {"設定フォルダ「{blocker}/pelun」を作成できないか、書き込めません（"},
       true},
      {"data folder",
       [](UserEnvironment& e, const fs::path& b) { e.xdgDataHome = Utf8Of(b); },
       {"データフォルダ「{blocker}/pelun」に地域データベースを用意できません（"},
       false},
      {"both, under a HOME that is a file",
       [](UserEnvironment& e, const fs::path& b) {
         // The comma operator makes the three assignments one expression.
         e.home = Utf8Of(b), e.xdgConfigHome.clear(), e.xdgDataHome.clear();
       },
       {"設定フォルダ「{blocker}/.config/pelun」", "データフォルダ「{blocker}/.local/share/pelun」"},
       false},
      {"no home at all",
       [](UserEnvironment& e, const fs::path&) { e.home.clear(), e.xdgConfigHome.clear(), e.xdgDataHome.clear(); },
       {"設定フォルダ（XDG_CONFIG_HOME/pelun）", "データフォルダ（XDG_DATA_HOME/pelun）"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.Ship(MadeDatabase());
    const fs::path blocker = m.Root() / "a-file";
    // A regular file where a folder is needed, so creating any folder under it fails.
    WriteFileBytes(blocker, "in the way");
    UserEnvironment env = m.Env();
    c.env(env, blocker);
    // A full start, because the failures happen while preparing, not while planning.
    const AppDirs dirs = m.Start(env);

    ASSERT_EQ(dirs.warnings.size(), c.warningStarts.size());
    for (std::size_t i = 0; i < dirs.warnings.size(); ++i) {
      const std::string start = Expand(c.warningStarts[i], blocker, "{blocker}");
      // rfind with position 0 matches only at the start, so this is a prefix check.
      EXPECT_EQ(dirs.warnings[i].rfind(start, 0), 0u) << dirs.warnings[i];
    }
    if (c.copyMade) {
      EXPECT_EQ(dirs.databaseFile, m.Copy());
      EXPECT_TRUE(dirs.databaseWritable);
    } else {
      // Collecting needs only the database: the shipped one, read only.
      EXPECT_EQ(dirs.databaseFile, m.Shipped());
      EXPECT_FALSE(dirs.databaseWritable);
      EXPECT_NE(dirs.warnings.back().find("「" + Utf8Of(m.Shipped()) + "」を読み取りだけに使います"),
                std::string::npos);
      // Area 13 still has cities, so collecting can go on from the read-only file.
      EXPECT_EQ(AreaDb(dirs.databaseFile).CityList(13).empty(), false);
    }
    // No failure path writes to the shipped database.
    EXPECT_EQ(ReadFileBytes(m.Shipped()), ReadFileBytes(MadeDatabase()));
  }
}

}  // namespace
}  // namespace pelun

// Where the programs keep their files, for both windows and pelun-cli.
//
// Portable: the folder "db" beside the executable holds the area database
// db/pelun_data.db and the settings file db/pelun.ini. This applies when
// db/pelun_data.db lies beside the executable (the build folder, an unpacked
// zip), and when no installed database is found either (the missing
// database is then reported there, as always).
//
// Installed: the area database ships read-only beside the program, and each
// user has folders of their own:
//
//               Linux and other POSIX systems         Windows
//   program     PREFIX/bin                            INSTDIR
//   shipped     PREFIX/share/pelun/pelun_data.db      INSTDIR\data\pelun_data.db
//   settings    $XDG_CONFIG_HOME/pelun/pelun.ini      %APPDATA%\Pelun\pelun.ini
//               (~/.config/pelun/)
//   database    $XDG_DATA_HOME/pelun/pelun_data.db    %LOCALAPPDATA%\Pelun\pelun_data.db
//               (~/.local/share/pelun/)
//   lock        $XDG_RUNTIME_DIR/pelun_to_csv.lock,   the temp folder's pelun_to_csv.lock
//               or the temp folder's                  (the Windows window holds a named
//               pelun_to_csv-UID.lock                  mutex instead)
//
// The Windows folders come from the known-folder API (roaming and local
// application data). The database is the user's copy of the shipped one,
// made on first use so that the city refresh can write it, with
// pelun_data.db.shipped beside it.
//
// The user's copy and a later shipped database: pelun_data.db.shipped holds
// the fingerprint of the shipped file the copy was made from. When the
// shipped file differs from it, the copy is replaced only if its own bytes
// still have that fingerprint (nothing has written it since, so the city
// refresh never ran on it); a refreshed copy, or one without the record, is
// kept.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pelun {

enum class DirLayout { Portable, Installed };

// Whose rules place the per-user files.
enum class DirPlatform { Posix, Windows };

#ifdef _WIN32
inline constexpr DirPlatform kThisPlatform = DirPlatform::Windows;
#else
inline constexpr DirPlatform kThisPlatform = DirPlatform::Posix;
#endif

// What the paths depend on besides the executable's folder. Values as the
// environment gives them; empty when unset.
struct UserEnvironment {
  DirPlatform platform = kThisPlatform;
  std::string home;           // $HOME (the password entry's home when unset)
  std::string xdgConfigHome;  // $XDG_CONFIG_HOME
  std::string xdgDataHome;    // $XDG_DATA_HOME
  std::string xdgRuntimeDir;  // $XDG_RUNTIME_DIR
  std::string tempDir;        // $TMPDIR
  std::string userId;         // the numeric user id, for the lock's name
  // Windows: the known folders of roaming and of local application data
  // (%APPDATA%, %LOCALAPPDATA%).
  std::filesystem::path roamingAppData;
  std::filesystem::path localAppData;

  static UserEnvironment FromProcess();
};

struct AppDirs {
  DirLayout layout = DirLayout::Portable;
  DirPlatform platform = kThisPlatform;
  std::filesystem::path settingsFile;     // pelun.ini
  std::filesystem::path databaseFile;     // the area database the programs open
  std::filesystem::path shippedDatabase;  // Installed: the read-only original
  std::filesystem::path lockFile;         // the window's single-instance lock
  // False when databaseFile is the shipped original itself, because no copy
  // of the user's could be made: reading works, the city refresh must not
  // write it.
  bool databaseWritable = true;
  // What could not be prepared, one sentence each (UTF-8, Japanese), naming
  // the path. The programs show them and carry on.
  std::vector<std::string> warnings;
};

// The portable layout of a program folder.
AppDirs PortableAppDirs(const std::filesystem::path& programDir);

// Where an installed program's shipped database lies, for an executable in
// `exeDir`.
std::filesystem::path ShippedDatabaseOf(const std::filesystem::path& exeDir, DirPlatform platform = kThisPlatform);

// Chooses the layout for an executable in `exeDir` and works out the paths.
// Creates, copies and checks nothing.
AppDirs PlanAppDirs(const std::filesystem::path& exeDir, const UserEnvironment& env);

// Installed layout: creates the settings folder and checks that it can be
// written. Nothing to do when portable.
void PrepareSettingsDir(AppDirs& dirs);

// Installed layout: creates the data folder, copies the shipped database
// there on first use and replaces a never-refreshed copy when the shipped one
// has changed (see above). When the copy cannot be made, databaseFile becomes
// the shipped original and databaseWritable false. Nothing to do when
// portable.
void PrepareDatabase(AppDirs& dirs);

// The name of the record beside the user's copy: pelun_data.db.shipped.
std::filesystem::path ShippedRecordFile(const std::filesystem::path& databaseFile);

// A fingerprint of a file's bytes (16 hex digits), "" when it cannot be read.
std::string FileFingerprint(const std::filesystem::path& file);

}  // namespace pelun

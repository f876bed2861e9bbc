#include "base/app_dirs.h"

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

#include "base/file_io.h"
#include "base/utf8_path.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDatabaseName = "pelun_data.db";
constexpr const char* kSettingsName = "pelun.ini";
constexpr const char* kLockName = "pelun_to_csv";
// The per-user folders' name on Windows (%APPDATA%\Pelun, %LOCALAPPDATA%\Pelun).
constexpr const char* kWindowsFolderName = "Pelun";

std::string Text(const fs::path& path) { return PathUtf8(path); }

std::string Reason(const std::error_code& ec) { return ec.message(); }

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// An XDG base folder: the variable when it holds an absolute path, else the
// default under the home folder; empty when neither is known.
fs::path BaseDir(const std::string& variable, const std::string& home, const char* underHome) {
  if (!variable.empty() && fs::path(variable).is_absolute()) return fs::path(variable);
  if (!home.empty() && fs::path(home).is_absolute()) return fs::path(home) / underHome;
  return {};
}

fs::path TempFolder(const UserEnvironment& env) {
#ifdef _WIN32
  (void)env;
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  return ec ? fs::path(".") : temp;
#else
  return env.tempDir.empty() ? fs::path("/tmp") : fs::path(env.tempDir);
#endif
}

std::string RandomSuffix() {
  std::random_device device;
  char buffer[20];
  std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(device()));
  return buffer;
}

#ifdef _WIN32
fs::path KnownFolder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  fs::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) folder = fs::path(path);
  CoTaskMemFree(path);
  return folder;
}
#endif

// Creates `folder` (with its parents) and checks that a file can be written
// in it. Returns "" or the reason it cannot be used.
std::string MakeWritableFolder(const fs::path& folder, DirPlatform platform) {
  if (folder.empty()) {
    return platform == DirPlatform::Windows ? "ユーザーのアプリケーション データ フォルダが分かりません"
                                            : "ホームフォルダが分かりません（HOME が設定されていません）";
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Reason(ec);
  if (!fs::is_directory(folder, ec)) return "フォルダではありません";
  const fs::path probe = folder / (".pelun-write-check-" + RandomSuffix());
  {
    std::ofstream out(probe, std::ios::binary);
    if (!(out << 'x') || !out.flush()) {
      out.close();
      fs::remove(probe, ec);
      return "書き込みできません";
    }
  }
  fs::remove(probe, ec);
  return {};
}

// Writes `bytes` to `file` through a temporary file of its own in the same
// folder (two programs may start at once), so that the file is either old or
// new, never half written.
bool WriteRecordFile(const fs::path& file, const std::string& bytes) {
  const fs::path temp = file.parent_path() / (file.filename().string() + ".tmp-" + RandomSuffix());
  return ReplaceFileWith(file, bytes, temp).has_value();
}

// Copies the shipped database to `copy` (through a temporary file, so that a
// program starting meanwhile never sees half a file), writable by the user.
std::string CopyDatabase(const fs::path& shipped, const fs::path& copy) {
  const fs::path temp = copy.parent_path() / (copy.filename().string() + ".tmp-" + RandomSuffix());
  std::error_code ec;
  fs::copy_file(shipped, temp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return Reason(ec);
  }
  if (auto placed = PutInPlace(temp, copy); !placed) return Reason(placed.error());
  return {};
}

std::string ReadRecord(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

UserEnvironment UserEnvironment::FromProcess() {
  UserEnvironment env;
  env.home = Env("HOME");
  env.xdgConfigHome = Env("XDG_CONFIG_HOME");
  env.xdgDataHome = Env("XDG_DATA_HOME");
  env.xdgRuntimeDir = Env("XDG_RUNTIME_DIR");
  env.tempDir = Env("TMPDIR");
#ifdef _WIN32
  env.roamingAppData = KnownFolder(FOLDERID_RoamingAppData);
  env.localAppData = KnownFolder(FOLDERID_LocalAppData);
#else
  const uid_t uid = ::getuid();
  env.userId = std::to_string(uid);
  if (env.home.empty()) {
    if (const passwd* entry = ::getpwuid(uid); entry != nullptr && entry->pw_dir != nullptr) env.home = entry->pw_dir;
  }
#endif
  return env;
}

AppDirs PortableAppDirs(const fs::path& programDir) {
  AppDirs dirs;
  dirs.layout = DirLayout::Portable;
  const fs::path db = programDir / "db";
  dirs.settingsFile = db / kSettingsName;
  dirs.databaseFile = db / kDatabaseName;
  return dirs;
}

fs::path ShippedDatabaseOf(const fs::path& exeDir, DirPlatform platform) {
  if (platform == DirPlatform::Windows) return exeDir / "data" / kDatabaseName;
  return exeDir.parent_path() / "share" / "pelun" / kDatabaseName;
}

AppDirs PlanAppDirs(const fs::path& exeDir, const UserEnvironment& env) {
  AppDirs dirs = PortableAppDirs(exeDir);
  dirs.platform = env.platform;
  dirs.lockFile = TempFolder(env) / (std::string(kLockName) + ".lock");
  const fs::path shipped = ShippedDatabaseOf(exeDir, env.platform);
  if (IsFile(dirs.databaseFile) || !IsFile(shipped)) return dirs;

  dirs.layout = DirLayout::Installed;
  dirs.shippedDatabase = shipped;
  if (env.platform == DirPlatform::Windows) {
    const auto under = [](const fs::path& known, const char* file) {
      return known.empty() || !known.is_absolute() ? fs::path() : known / kWindowsFolderName / file;
    };
    dirs.settingsFile = under(env.roamingAppData, kSettingsName);
    dirs.databaseFile = under(env.localAppData, kDatabaseName);
    return dirs;
  }
  const fs::path configDir = BaseDir(env.xdgConfigHome, env.home, ".config");
  const fs::path dataDir = BaseDir(env.xdgDataHome, env.home, ".local/share");
  dirs.settingsFile = configDir.empty() ? fs::path() : configDir / "pelun" / kSettingsName;
  dirs.databaseFile = dataDir.empty() ? fs::path() : dataDir / "pelun" / kDatabaseName;
  std::error_code ec;
  if (!env.xdgRuntimeDir.empty() && fs::path(env.xdgRuntimeDir).is_absolute() &&
      fs::is_directory(env.xdgRuntimeDir, ec)) {
    dirs.lockFile = fs::path(env.xdgRuntimeDir) / (std::string(kLockName) + ".lock");
  } else {
    dirs.lockFile = TempFolder(env) / (std::string(kLockName) + "-" + env.userId + ".lock");
  }
  return dirs;
}

void PrepareSettingsDir(AppDirs& dirs) {
  if (dirs.layout != DirLayout::Installed) return;
  const fs::path folder = dirs.settingsFile.parent_path();
  const std::string problem = MakeWritableFolder(folder, dirs.platform);
  if (problem.empty()) return;
  const std::string where =
      !folder.empty()
          ? "「" + Text(folder) + "」"
          : std::string(dirs.platform == DirPlatform::Windows ? "（%APPDATA%\\Pelun）" : "（XDG_CONFIG_HOME/pelun）");
  dirs.warnings.push_back("設定フォルダ" + where + "を作成できないか、書き込めません（" + problem +
                          "）。検索条件は保存されません。");
}

void PrepareDatabase(AppDirs& dirs) {
  if (dirs.layout != DirLayout::Installed) return;
  const fs::path folder = dirs.databaseFile.parent_path();
  std::string problem = MakeWritableFolder(folder, dirs.platform);

  if (problem.empty()) {
    const fs::path record = ShippedRecordFile(dirs.databaseFile);
    const std::string shippedPrint = FileFingerprint(dirs.shippedDatabase);
    if (!IsFile(dirs.databaseFile)) {
      problem = CopyDatabase(dirs.shippedDatabase, dirs.databaseFile);
      if (problem.empty() && !WriteRecordFile(record, shippedPrint + "\n")) problem = "記録を書き込めません";
    } else if (!shippedPrint.empty()) {
      const std::string copyPrint = FileFingerprint(dirs.databaseFile);
      const std::string recorded = ReadRecord(record);
      if (copyPrint == shippedPrint) {
        // The same bytes as the shipped file: make sure the record says so.
        if (recorded != shippedPrint) WriteRecordFile(record, shippedPrint + "\n");
      } else if (!recorded.empty() && recorded == copyPrint) {
        // A later shipped database, and the copy is as it was made from the
        // earlier one: nothing has refreshed it, so it follows the package.
        // A failure here keeps the old copy, which still works.
        if (CopyDatabase(dirs.shippedDatabase, dirs.databaseFile).empty()) {
          WriteRecordFile(record, shippedPrint + "\n");
        }
      }
      // Otherwise the copy was refreshed (or came from elsewhere): kept.
    }
    if (problem.empty()) return;
  }

  const std::string where = !folder.empty()
                                ? "「" + Text(folder) + "」"
                                : std::string(dirs.platform == DirPlatform::Windows ? "（%LOCALAPPDATA%\\Pelun）"
                                                                                    : "（XDG_DATA_HOME/pelun）");
  dirs.warnings.push_back("データフォルダ" + where + "に地域データベースを用意できません（" + problem +
                          "）。インストールされた「" + Text(dirs.shippedDatabase) +
                          "」を読み取りだけに使います（市区町村一覧の更新はできません）。");
  dirs.databaseFile = dirs.shippedDatabase;
  dirs.databaseWritable = false;
}

fs::path ShippedRecordFile(const fs::path& databaseFile) {
  return databaseFile.parent_path() / (databaseFile.filename().string() + ".shipped");
}

std::string FileFingerprint(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // 64-bit FNV-1a over the bytes: enough to tell two versions of one small
  // file apart.
  std::uint64_t hash = 14695981039346656037ull;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const std::streamsize n = in.gcount();
    for (std::streamsize i = 0; i < n; ++i) {
      hash ^= static_cast<unsigned char>(buffer[i]);
      hash *= 1099511628211ull;
    }
    if (!in) break;
  }
  if (in.bad()) return {};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace pelun

/*
 * Finds the folder a save dialog opens in. DocumentsFolder tries the platform's Documents folder
 * first: the shell folder on Windows, otherwise user-dirs.dirs and then ~/Documents. It then falls
 * back to the home folder and finally the current working directory. SaveFolder keeps that folder
 * as its first choice and, after Remember, prefers the folder of the last chosen file while that
 * folder still exists.
 */
#include "form/save_folder.h"

#include <fstream>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#endif

namespace pelun {
namespace {

namespace fs = std::filesystem;

// The error_code overload turns a missing or unreadable path into false instead of an exception;
// an empty path is false.
bool IsFolder(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

#ifndef _WIN32
// XDG_DOCUMENTS_DIR="$HOME/Documents" from user-dirs.dirs, with $HOME
// replaced; empty when the file or the line is missing, or the entry names
// the home folder itself (which there means "no Documents folder").
fs::path UserDirsDocuments(const UserEnvironment& env) {
  // XDG_CONFIG_HOME takes precedence, then $HOME/.config; when neither is set, no file is read.
  const fs::path config = !env.xdgConfigHome.empty() ? fs::path(env.xdgConfigHome)
                          : !env.home.empty()        ? fs::path(env.home) / ".config"
                                                     : fs::path();
  if (config.empty()) return {};
  std::ifstream in(config / "user-dirs.dirs");
  const std::string key = "XDG_DOCUMENTS_DIR=";
  for (std::string line; std::getline(in, line);) {
    // The first line starting with the key decides the result, whatever it holds. For example,
    // XDG_DOCUMENTS_DIR="$HOME/Docs" loses its quotes, then "$HOME" is replaced, giving home/Docs.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    const std::string homeVar = "$HOME";
    if (value.rfind(homeVar, 0) == 0) {
      if (env.home.empty()) return {};
      std::string rest = value.substr(homeVar.size());
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      if (rest.empty()) return {};
      return fs::path(env.home) / rest;
    }
    // A relative value that does not start with '/' is rejected.
    return value.empty() || value.front() != '/' ? fs::path() : fs::path(value);
  }
  return {};
}
#endif

}  // namespace

fs::path DocumentsFolder(const UserEnvironment& env) {
#ifdef _WIN32
  // The shell's answer is used only when the call succeeds and the folder actually exists.
  wchar_t path[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)) && IsFolder(path))
    return fs::path(path);
#else
  if (const fs::path documents = UserDirsDocuments(env); IsFolder(documents)) return documents;
  if (!env.home.empty() && IsFolder(fs::path(env.home) / "Documents")) return fs::path(env.home) / "Documents";
#endif
  if (IsFolder(env.home)) return fs::path(env.home);
  std::error_code ec;
  // If the current folder cannot be read, the error_code overload returns an empty path.
  return fs::current_path(ec);
}

// Existence is checked on each call, so a remembered folder that is deleted later falls back to
// first_.
fs::path SaveFolder::Current() const { return IsFolder(last_) ? last_ : first_; }

void SaveFolder::Remember(const fs::path& file) {
  const fs::path folder = file.parent_path();
  // A bare file name has no parent folder, so it leaves the remembered folder unchanged.
  if (!folder.empty()) last_ = folder;
}

}  // namespace pelun

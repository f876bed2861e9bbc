// The folder the save dialog opens in, as the Windows dialog chooses it: the
// user's Documents folder at first (the home folder when there is none), then
// the folder of the file last chosen while the program runs. Nothing of it
// is stored between runs.
#pragma once

#include <filesystem>

#include "base/app_dirs.h"

namespace pelun {

// The user's Documents folder when it exists, else the home folder, else the
// current folder. On Windows the shell's Documents folder (redirections
// followed); elsewhere XDG_DOCUMENTS_DIR of user-dirs.dirs (in
// $XDG_CONFIG_HOME, or ~/.config), else ~/Documents.
std::filesystem::path DocumentsFolder(const UserEnvironment& env);

class SaveFolder {
 public:
  explicit SaveFolder(std::filesystem::path first) : first_(std::move(first)) {}

  // Where the dialog opens: the folder last used while it still exists, else
  // the first folder.
  std::filesystem::path Current() const;
  // The dialog chose `file`: its folder is the one used next time.
  void Remember(const std::filesystem::path& file);

 private:
  std::filesystem::path first_;
  std::filesystem::path last_;
};

}  // namespace pelun

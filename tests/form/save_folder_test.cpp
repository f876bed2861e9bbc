// Where the save dialog opens: the Documents folder (else home) at first,
// then the folder last used.
#include "form/save_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace pelun {
namespace {

namespace fs = std::filesystem;

// Each case builds a fresh home with a .config folder and the listed folders, optionally writes a
// user-dirs.dirs holding the case's line, then compares DocumentsFolder with the expected path
// under that home.
TEST(DocumentsFolder, FollowsUserDirsThenDocumentsThenHome) {
  struct Case {
    const char* what;
    const char* userDirsLine;  // nullptr: no user-dirs.dirs
    std::vector<const char*> folders;
    const char* expected;  // under home; "" for home itself
  };
  const Case cases[] = {
      {"the user-dirs entry, translated",
       "XDG_DOCUMENTS_DIR=\"$HOME/ドキュメント\"",
       {"ドキュメント", "Documents"},
       "ドキュメント"},
      {"an absolute entry", "XDG_DOCUMENTS_DIR=\"@/elsewhere/docs\"", {"elsewhere/docs"}, "elsewhere/docs"},
      {"an entry whose folder is missing", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", {"Documents"}, "Documents"},
      {"an entry naming home (no Documents folder)", "XDG_DOCUMENTS_DIR=\"$HOME/\"", {}, ""},
      {"no user-dirs.dirs", nullptr, {"Documents"}, "Documents"},
      {"nothing at all", nullptr, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directories(home / ".config");
    for (const char* folder : c.folders) fs::create_directories(home / fs::u8path(folder));
    if (c.userDirsLine) {
      std::string line = c.userDirsLine;
      // The '@' stands for the temporary home, so an absolute entry still points inside the test's
      // folder: "@/elsewhere/docs" becomes "<home>/elsewhere/docs", which the case created.
      if (const auto at = line.find('@'); at != std::string::npos) line.replace(at, 1, home.string());
      // A comment line and a Desktop entry come first, so the Documents entry must be picked out
      // from among several lines.
      std::ofstream(home / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                         << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                         << line << "\n";
    }
    UserEnvironment env;
    env.home = home.string();
    // An empty expected string means home itself, because home / "" would end in a separator and
    // not compare equal to home.
    const fs::path expected = *c.expected ? home / fs::u8path(c.expected) : home;
    EXPECT_EQ(DocumentsFolder(env), expected);
  }
}

// No home/.config is made here, so the Docs folder can only be found through the user-dirs.dirs in
// xdgConfigHome.
TEST(DocumentsFolder, XdgConfigHomeHoldsUserDirs) {
  test::TempDir dir;
  fs::create_directories(dir / "home" / "Docs");
  fs::create_directories(dir / "config");
  std::ofstream(dir / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
  UserEnvironment env;
  env.home = (dir / "home").string();
  env.xdgConfigHome = (dir / "config").string();
  EXPECT_EQ(DocumentsFolder(env), dir / "home" / "Docs");
}

TEST(SaveFolder, TheFirstFolderThenTheLastUsedWhileItExists) {
  test::TempDir dir;
  fs::create_directories(dir / "docs");
  fs::create_directories(dir / "out");
  SaveFolder folder(dir / "docs");
  EXPECT_EQ(folder.Current(), dir / "docs");
  folder.Remember(dir / "out" / "介護事業所一覧.csv");
  EXPECT_EQ(folder.Current(), dir / "out");
  // A bare file name has no parent folder, so Remember keeps the folder last used.
  folder.Remember("bare.csv");  // no folder: the last one stays
  EXPECT_EQ(folder.Current(), dir / "out");
  // With the remembered folder removed, Current falls back to the first folder given.
  fs::remove_all(dir / "out");
  EXPECT_EQ(folder.Current(), dir / "docs") << "a folder that is gone is not offered";
}

}  // namespace
}  // namespace pelun

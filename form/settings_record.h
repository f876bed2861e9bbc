// The settings file's record: the last search conditions, section "Config"
// of a profile (INI) file in code page 932. Keys the program does not know,
// and other sections, stay as they were when it is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "form/ini_file.h"

namespace pelun {

// What the settings file remembers, as the form restores it (and the
// presenter's own: the file type and the last output file). Texts are
// UTF-8 here and code page 932 in the file.
struct SettingsRecord {
  int service = 0;               // "Service": the service combo's position (0 none; -1 no selection)
  std::string keyword;           // "KeyWord": empty when the file's value is longer than kMaxKeywordBytes
  bool keywordAnd = false;       // "KeyWordOpt": any integer but 0 for AND
  std::string corporationTypes;  // "Company": "1"/"0" per corporation type, in list order
  int areaSel = 0;               // "AreaSel": the area combo's position (0 all prefectures; -1 no selection)
  std::string area;              // "Area": "1"/"0" per item of the area list as it stood
  bool updatedOnly = false;      // "Update": any integer but 0 for checked
  int fileType = 0;              // "FileType": the save dialog's file type last chosen (form/output_format.h)
  std::string lastFile{};        // "OutputFile": the output file of the last run started (UTF-8 path; "" none)
  bool operator==(const SettingsRecord&) const = default;
};

// One key of the record: its name in the file and the member it fills. A key
// that is missing, or an integer that does not read as one, leaves the
// member's default (SettingsRecord{}).
struct SettingsKey {
  enum class Kind {
    Integer,  // decimal
    Flag,     // written "1"/"0"; read as an integer, not 0 for true
    Text,     // code page 932 in the file
    Marks,    // "1"/"0" characters, as they stand
    // An integer written only once it differs from its default or the file
    // already holds it: a file whose user never changed it stays as it was.
    LaterInteger,
    // A text written only when it has a value that code page 932 holds
    // whole: a file whose user never had one stays as it was.
    LaterText,
  };
  const char* name;
  Kind kind;
  int SettingsRecord::*integer = nullptr;
  bool SettingsRecord::*flag = nullptr;
  std::string SettingsRecord::*text = nullptr;
};

// The section's name and its keys, in the order they are written.
inline constexpr char kSettingsSection[] = "Config";
const std::vector<SettingsKey>& SettingsKeys();

// The record in `ini`; the defaults for whatever is missing or unreadable.
SettingsRecord ReadSettings(const IniFile& ini);
// Writes every key of the record into `ini`, in the table's order.
void WriteSettings(const SettingsRecord& record, IniFile& ini);

// The record in the file at `path`; nothing when there is no such file or it
// cannot be read.
std::optional<SettingsRecord> LoadSettingsFile(const std::filesystem::path& path);
// Writes the record into the file at `path`, keeping what else it holds.
// Does nothing when the file's folder does not exist. Returns whether the
// file was written.
bool SaveSettingsFile(const std::filesystem::path& path, const SettingsRecord& record);

}  // namespace pelun

/*
 * Reads and writes the settings record by walking the SettingsKeys() table: ReadSettings and
 * WriteSettings go through its keys in order and switch on each key's kind to reach the record
 * member named by its pointer-to-member. LoadSettingsFile and SaveSettingsFile wrap them around an
 * IniFile on disk. Saving loads the existing file first, so keys and sections the table lacks go
 * back out unchanged. Texts are converted between UTF-8 and code page 932 here, while marks are
 * stored as they stand.
 */
#include "form/settings_record.h"

#include <system_error>

#include "engine/request.h"
#include "base/text.h"

namespace pelun {

const std::vector<SettingsKey>& SettingsKeys() {
  using Kind = SettingsKey::Kind;
  // The positional member pointers follow the struct's field order: an Integer key fills the third
  // field, a Flag key the fourth, and Text, Marks and LaterText keys the fifth.
  static const std::vector<SettingsKey> keys = {
      {"KeyWord", Kind::Text, nullptr, nullptr, &SettingsRecord::keyword},
      {"Service", Kind::Integer, &SettingsRecord::service},
      {"Update", Kind::Flag, nullptr, &SettingsRecord::updatedOnly},
      {"KeyWordOpt", Kind::Flag, nullptr, &SettingsRecord::keywordAnd},
      {"Area", Kind::Marks, nullptr, nullptr, &SettingsRecord::area},
      {"Company", Kind::Marks, nullptr, nullptr, &SettingsRecord::corporationTypes},
      {"AreaSel", Kind::Integer, &SettingsRecord::areaSel},
      {"FileType", Kind::LaterInteger, &SettingsRecord::fileType},
      {"OutputFile", Kind::LaterText, nullptr, nullptr, &SettingsRecord::lastFile},
  };
  return keys;
}

SettingsRecord ReadSettings(const IniFile& ini) {
  SettingsRecord record;
  for (const SettingsKey& key : SettingsKeys()) {
    switch (key.kind) {
      case SettingsKey::Kind::Integer:
      case SettingsKey::Kind::LaterInteger:
        if (const auto v = ini.GetInt(kSettingsSection, key.name)) record.*key.integer = *v;
        break;
      case SettingsKey::Kind::Flag:
        if (const auto v = ini.GetInt(kSettingsSection, key.name)) record.*key.flag = *v != 0;
        break;
      case SettingsKey::Kind::Text:
        // A text longer than the field holds is not restored.
        if (const auto v = ini.Get(kSettingsSection, key.name); v && v->size() <= kMaxKeywordBytes)
          record.*key.text = Cp932ToUtf8(*v);
        break;
      case SettingsKey::Kind::Marks:
        if (const auto v = ini.Get(kSettingsSection, key.name)) record.*key.text = *v;
        break;
      case SettingsKey::Kind::LaterText:
        if (const auto v = ini.Get(kSettingsSection, key.name)) record.*key.text = Cp932ToUtf8(*v);
        break;
    }
  }
  return record;
}

void WriteSettings(const SettingsRecord& record, IniFile& ini) {
  for (const SettingsKey& key : SettingsKeys()) {
    switch (key.kind) {
      case SettingsKey::Kind::Integer:
        ini.SetInt(kSettingsSection, key.name, record.*key.integer);
        break;
      case SettingsKey::Kind::LaterInteger:
        // With fileType still 0 (its default) and no "FileType" key in the file, nothing is
        // written; once the user picks another type, the key is kept from then on, even back at 0.
        if (record.*key.integer != SettingsRecord{}.*key.integer || ini.Get(kSettingsSection, key.name))
          ini.SetInt(kSettingsSection, key.name, record.*key.integer);
        break;
      case SettingsKey::Kind::Flag:
        ini.Set(kSettingsSection, key.name, record.*key.flag ? "1" : "0");
        break;
      case SettingsKey::Kind::Text:
        ini.Set(kSettingsSection, key.name, Utf8ToCp932(record.*key.text));
        break;
      case SettingsKey::Kind::Marks:
        ini.Set(kSettingsSection, key.name, record.*key.text);
        break;
      case SettingsKey::Kind::LaterText:
        // The text must survive a round trip through code page 932 unchanged; otherwise the key is
        // not written, so a path with characters that code page lacks leaves the file's earlier
        // value rather than a garbled one.
        if (const std::string& text = record.*key.text; !text.empty() && Cp932ToUtf8(Utf8ToCp932(text)) == text)
          ini.Set(kSettingsSection, key.name, Utf8ToCp932(text));
        break;
    }
  }
}

std::optional<SettingsRecord> LoadSettingsFile(const std::filesystem::path& path) {
  std::error_code ec;
  IniFile ini;
  // The error_code form makes a path that cannot be checked count as no file instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec) || !ini.Load(path)) return std::nullopt;
  return ReadSettings(ini);
}

bool SaveSettingsFile(const std::filesystem::path& path, const SettingsRecord& record) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path.parent_path(), ec)) return false;
  IniFile ini;
  // The load's result is not checked: the save goes ahead either way, with WriteSettings
  // overwriting only the table's keys.
  ini.Load(path);
  WriteSettings(record, ini);
  return ini.Save(path);
}

}  // namespace pelun

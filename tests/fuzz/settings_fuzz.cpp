// libFuzzer target for the settings file reader (db/pelun.ini): whatever the
// bytes, reading never fails, the program's keys read as text or numbers,
// writing the file back and reading it again changes nothing, and a value
// set is read back without line breaks.
//   scripts/fuzz.sh settings 60
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "form/ini_file.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const char* const kKeys[] = {"Service", "KeyWord", "KeyWordOpt", "Company", "AreaSel", "Area", "Update"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pelun::IniFile;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  IniFile ini;
  ini.Parse(input);
  for (const char* key : kKeys) {
    const auto text = ini.Get("Config", key);
    if (text) Check(text->size() <= IniFile::kMaxValueBytes);
    const auto number = ini.GetInt("config", key);  // section names ignore case
    if (number) Check(pelun::ParseIniInt(std::to_string(*number)) == number);
  }

  // Written back and read again: the same file, the same values.
  const std::string saved = ini.Serialize();
  IniFile again;
  again.Parse(saved);
  Check(again.Serialize() == saved);
  for (const char* key : kKeys) Check(again.Get("Config", key) == ini.Get("Config", key));

  // A value set from the input reads back without line breaks or NUL bytes.
  // (The reader refuses other control bytes as "not a value we wrote", so a
  // value holding them may read as missing.)
  const std::string value(input.substr(0, 200));
  bool plain = true;
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != 0) || b == 0x7F) plain = false;
  }
  again.Set("Config", "KeyWord", value);
  again.SetInt("Config", "Service", static_cast<int>(size));
  const auto back = again.Get("Config", "KeyWord");
  Check(back.has_value() || !plain);
  if (back) Check(back->find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
  Check(again.GetInt("Config", "Service") == static_cast<int>(size));
  return 0;
}

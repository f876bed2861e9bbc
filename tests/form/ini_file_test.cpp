// The profile file reader and writer.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/temp_dir.h"
#include "form/ini_file.h"

namespace pelun::test {
namespace {

// Set on a key that exists rewrites its line in place, so B stays first with 3; a new key is added
// after the last key of its section, and Serialize ends every line with CR LF.
TEST(IniFileTest, NewKeysGoInTheOrderWrittenAndExistingOnesStayInPlace) {
  IniFile ini;
  ini.Set("Config", "B", "2");
  ini.Set("Config", "A", "1");
  ini.Set("Config", "B", "3");
  EXPECT_EQ(ini.Serialize(), "[Config]\r\nB=3\r\nA=1\r\n");

  // Parse drops the earlier content. Sections are found ignoring case, so "CONFIG" adds c=x inside
  // [Config], before the blank line that parts it from [Other], while the unknown section [New]
  // goes at the end.
  ini.Parse("[Config]\nA=1\n\n[Other]\nz=9\n");
  ini.Set("CONFIG", "c", "x");
  ini.Set("New", "k", "v");
  EXPECT_EQ(ini.Serialize(), "[Config]\r\nA=1\r\nc=x\r\n\r\n[Other]\r\nz=9\r\n[New]\r\nk=v\r\n");
}

TEST(IniFileTest, ReadingFindsTheFirstSectionAndKeyIgnoringCaseAndBlanks) {
  IniFile ini;
  // The text mixes CR, CR LF and LF endings. A key before any header belongs to no section, blanks
  // around keys and values are trimmed, a line starting with ';' is skipped, and only the first
  // [Config] is searched.
  ini.Parse("top=0\r[config]\r\n  KEY  =  v 1  \r\nkey=second\n;key=comment\n[Config]\nkey=third\nother=o");
  EXPECT_EQ(ini.Get("Config", "Key"), "v 1");
  EXPECT_EQ(ini.Get("Config", "other"), std::nullopt);  // only the first section counts
  EXPECT_EQ(ini.Get("Config", "top"), std::nullopt);
  EXPECT_EQ(ini.Get("Nope", "key"), std::nullopt);
  ini.Set("Config", "key", "new");
  EXPECT_EQ(ini.Lines()[2], "key=new");
}

TEST(IniFileTest, IntegersAreDecimalOnly) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  // Only decimal text in int range parses, with blanks around it and one sign allowed;
  // "-2147483647 - 1" writes the int minimum as an int expression.
  const Case cases[] = {{"0", 0},
                        {"13", 13},
                        {"-1", -1},
                        {"+4", 4},
                        {" 7 ", 7},
                        {"", std::nullopt},
                        {"1.5", std::nullopt},
                        {"0x10", std::nullopt},
                        {"12abc", std::nullopt},
                        {"2147483647", 2147483647},
                        {"2147483648", std::nullopt},
                        {"-2147483648", -2147483647 - 1},
                        {"99999999999999999999", std::nullopt},
                        {"-", std::nullopt},
                        {"１", std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(ParseIniInt(c.text), c.value) << c.text;
  }
}

TEST(IniFileTest, BadValuesCountAsMissing) {
  IniFile ini;
  // A value one byte over kMaxValueBytes, or one holding a NUL or an escape byte, reads as
  // missing; a value of exactly kMaxValueBytes is still returned.
  ini.Parse("[C]\nlong=" + std::string(IniFile::kMaxValueBytes + 1, 'a') + "\nfit=" +
            std::string(IniFile::kMaxValueBytes, 'b') + "\nnul=a" + std::string(1, '\0') + "b\nesc=\x1b[0m\n");
  EXPECT_EQ(ini.Get("C", "long"), std::nullopt);
  EXPECT_EQ(ini.Get("C", "fit")->size(), IniFile::kMaxValueBytes);
  EXPECT_EQ(ini.Get("C", "nul"), std::nullopt);
  EXPECT_EQ(ini.Get("C", "esc"), std::nullopt);
}

TEST(IniFileTest, WrittenValuesStayOnOneLine) {
  IniFile ini;
  // The length 6 keeps the embedded NUL. On writing, CR, LF and NUL each become a space, so
  // "a\r\nb\0c" reads back as "a  b c" and the file holds just its header and one key line.
  ini.Set("C", "k", std::string("a\r\nb\0c", 6));
  IniFile back;
  back.Parse(ini.Serialize());
  EXPECT_EQ(back.Get("C", "k"), "a  b c");
  EXPECT_EQ(back.Lines().size(), 2u);
}

TEST(IniFileTest, SavesAndLoadsBytesUnchanged) {
  TempDir dir;
  IniFile ini;
  EXPECT_FALSE(ini.Load(dir / "missing.ini"));
  EXPECT_TRUE(ini.Lines().empty());
  const std::string sjis = "\x89\xee\x8c\xec";  // 介護
  ini.Set("Config", "KeyWord", sjis);
  ASSERT_TRUE(ini.Save(dir / "a.ini"));
  // The code page 932 bytes are written and read back as they are, with no conversion.
  EXPECT_EQ(ReadFileBytes(dir / "a.ini"), "[Config]\r\nKeyWord=" + sjis + "\r\n");
  IniFile back;
  ASSERT_TRUE(back.Load(dir / "a.ini"));
  EXPECT_EQ(back.Get("Config", "KeyWord"), sjis);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.ini.tmp"));
  EXPECT_FALSE(ini.Save(dir / "no-such-folder" / "a.ini"));
}

TEST(IniFileTest, RandomBytesNeverBreakReadingOrWriting) {
  // A fixed seed gives the same 2000 inputs on every run; about two bytes in three come from the
  // alphabet of INI syntax and key names, the rest are any byte.
  std::mt19937 rng(20240601);
  const std::string alphabet = "[]=;\r\n \tConfigKeyWord01\x81\x82\xff";
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int n = static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) {
      bytes += (rng() % 3 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    }
    IniFile ini;
    ini.Parse(bytes);
    for (const char* key : {"KeyWord", "Service", "Area", "0", ""}) {
      if (const auto v = ini.Get("Config", key)) {
        // Whatever the input, a value Get returns holds no control byte other than tab.
        for (char c : *v) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t');
      }
      (void)ini.GetInt("Config", key);
    }
    // After any input, a key set and serialized must parse back to the same value.
    ini.Set("Config", "KeyWord", "x");
    IniFile back;
    back.Parse(ini.Serialize());
    EXPECT_EQ(back.Get("Config", "KeyWord"), "x") << round;
  }
}

}  // namespace
}  // namespace pelun::test

// The settings record: the seven keys in code page 932, in their order, the
// rest of the file kept; whatever cannot be read gives its default.
#include "form/settings_record.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "base/text.h"

namespace pelun::test {
namespace {

SettingsRecord Tokyo() {
  SettingsRecord r;
  r.service = 4;
  r.keyword = "介護 ケア";
  r.keywordAnd = true;
  r.corporationTypes = "0010000000001";
  r.areaSel = 13;
  r.area = "001";
  r.updatedOnly = false;
  return r;
}

TEST(SettingsRecord, RoundTripKeepsWhatTheProgramDoesNotKnow) {
  TempDir dir;
  const auto file = dir / "pelun.ini";
  WriteFileBytes(file, "; written by hand\r\n[Config]\r\nWindowLeft=10\r\nService=9\r\n\r\n[Other]\r\nx=1\r\n");
  ASSERT_TRUE(SaveSettingsFile(file, Tokyo()));
  EXPECT_EQ(ReadFileBytes(file),
            "; written by hand\r\n[Config]\r\nWindowLeft=10\r\nService=4\r\nKeyWord=" + Utf8ToCp932("介護 ケア") +
                "\r\nUpdate=0\r\nKeyWordOpt=1\r\nArea=001\r\nCompany=0010000000001\r\n"
                "AreaSel=13\r\n\r\n[Other]\r\nx=1\r\n");
  EXPECT_EQ(LoadSettingsFile(file), Tokyo());

  // A new file: the section and the keys in the order they are written.
  const auto fresh = dir / "fresh.ini";
  ASSERT_TRUE(SaveSettingsFile(fresh, SettingsRecord{}));
  EXPECT_EQ(ReadFileBytes(fresh),
            "[Config]\r\nKeyWord=\r\nService=0\r\nUpdate=0\r\nKeyWordOpt=0\r\nArea=\r\nCompany=\r\nAreaSel=0\r\n");
  EXPECT_EQ(LoadSettingsFile(fresh), SettingsRecord{});
}

// The last output file: written only once there is one (a file without it
// keeps its bytes), read back whatever its length, and not written when
// code page 932 cannot hold the path.
TEST(SettingsRecord, TheLastOutputFileIsWrittenOnlyWhenThereIsOne) {
  TempDir dir;
  const auto file = dir / "pelun.ini";
  ASSERT_TRUE(SaveSettingsFile(file, Tokyo()));
  const std::string without = ReadFileBytes(file);
  EXPECT_EQ(without.find("OutputFile"), std::string::npos);

  SettingsRecord record = Tokyo();
  record.lastFile = "C:\\Users\\介護\\" + std::string(120, 'a') + "\\東京都.csv";
  ASSERT_TRUE(SaveSettingsFile(file, record));
  EXPECT_EQ(ReadFileBytes(file), without + "OutputFile=" + Utf8ToCp932(record.lastFile) + "\r\n");
  EXPECT_EQ(LoadSettingsFile(file), record);

  // A later run's file that code page 932 cannot hold leaves the last one.
  SettingsRecord other = record;
  other.lastFile = "/home/user/\xf0\x9f\x98\x80.csv";
  ASSERT_TRUE(SaveSettingsFile(file, other));
  EXPECT_EQ(LoadSettingsFile(file)->lastFile, record.lastFile);
}

TEST(SettingsRecord, WhatCannotBeReadGivesTheDefault) {
  IniFile ini;
  ini.Parse("[config]\nservice = 7 \nAreaSel=x\nUpdate=-3\nKeyWordOpt=0\nKeyWord=" +
            Utf8ToCp932("あいうえおかきくけこさしすせそたちつてとなにぬねのは") + "\n");
  SettingsRecord expected;
  expected.service = 7;         // names ignore case, blanks around values go
  expected.updatedOnly = true;  // any integer but 0
  // "AreaSel" not an integer: 0; "KeyWord" of 52 bytes: not restored.
  EXPECT_EQ(ReadSettings(ini), expected);

  TempDir dir;
  EXPECT_FALSE(LoadSettingsFile(dir / "missing.ini"));
  EXPECT_FALSE(SaveSettingsFile(dir / "no-folder" / "pelun.ini", Tokyo()));
  EXPECT_FALSE(std::filesystem::exists(dir / "no-folder"));
}

}  // namespace
}  // namespace pelun::test

// The command line: parsing (from the option table), its refusals, the
// suggestions for unknown options and the help texts.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include "cli/help_text.h"
#include "cli/option_table.h"
#include "tests/cli/arguments_testing.h"

namespace pelun::cli {
namespace {

using namespace fakes;

// --pref collects across repeats and splits on commas, so "13,1" and then 東京都 give three entries.
// --corp also splits on the ideographic comma in "01、99", and --keyword keeps its inner space.
// pauseMs stays 0 when --pause is absent.
TEST(CliParse, CommandsAndValues) {
  const auto a = Parse({"-o", "x.csv", "--pref", "13,1", "--pref", "東京都", "--service", "110", "--keyword",
                        "介護 福祉", "--and", "--corp", "01、99", "--quiet"});
  EXPECT_EQ(a.command, Command::Run);
  EXPECT_EQ(a.output, "x.csv");
  EXPECT_EQ(a.prefs, (std::vector<std::string>{"13", "1", "東京都"}));
  EXPECT_EQ(a.service.value(), "110");
  EXPECT_EQ(a.keyword.value(), "介護 福祉");
  EXPECT_TRUE(a.andSearch);
  EXPECT_EQ(a.corps, (std::vector<std::string>{"01", "99"}));
  EXPECT_TRUE(a.quiet);
  EXPECT_EQ(a.pauseMs, 0);
  // 300 is accepted here, and the refusal test rejects 299, so 300 is the lowest pause allowed.
  EXPECT_EQ(Parse({"-o", "x.csv", "--pause", "300"}).pauseMs, 300);
  EXPECT_EQ(Parse({"-o", "x.csv", "--pause", "2500"}).pauseMs, 2500);

  EXPECT_EQ(Parse({"--help"}).command, Command::Help);
  // -h gives Help even after -o has been given.
  EXPECT_EQ(Parse({"-o", "x", "-h"}).command, Command::Help);
  EXPECT_EQ(Parse({"--version"}).command, Command::Version);
  EXPECT_EQ(Parse({"--refresh-cities"}).command, Command::RefreshCities);
  // --list keeps the words that follow it, in order, as its list.
  const auto list = Parse({"--list", "cities", "13"});
  EXPECT_EQ(list.command, Command::List);
  EXPECT_EQ(list.list, (std::vector<std::string>{"cities", "13"}));

  // The commands that keep a list current: a word first, or its option.
  const auto sync =
      Parse({"sync", "-o", "japan.csv", "--pref", "1,13", "--resume", "--retries", "5", "--pause", "900", "--quiet"});
  EXPECT_EQ(sync.command, Command::Sync);
  EXPECT_EQ(sync.output, "japan.csv");
  EXPECT_EQ(sync.prefs, (std::vector<std::string>{"1", "13"}));
  EXPECT_TRUE(sync.resume);
  EXPECT_EQ(sync.retries, 5);
  EXPECT_EQ(sync.pauseMs, 900);
  // The --sync option chooses the same command as the leading word sync.
  EXPECT_EQ(Parse({"--sync", "-o", "japan.csv"}).command, Command::Sync);
  const auto asked = Parse({"sync", "-o", "japan.csv", "--yes", "--refetch-stale"});
  EXPECT_TRUE(asked.yes);
  EXPECT_TRUE(asked.refetchStale);
  // diff keeps its two positional files in the order given, and -o still sets the output.
  const auto diff = Parse({"diff", "old.csv", "new.csv", "-o", "changes.csv"});
  EXPECT_EQ(diff.command, Command::Diff);
  EXPECT_EQ(diff.files, (std::vector<std::string>{"old.csv", "new.csv"}));
  EXPECT_EQ(diff.output, "changes.csv");
  EXPECT_EQ(Parse({"--diff", "a.csv", "b.csv"}).files.size(), 2u);
  // "sync" here is taken as the value of -o, so a command word counts only as the first argument.
  EXPECT_EQ(Parse({"-o", "sync"}).command, Command::Run) << "a word later on is a value";
}

// Refusal runs the lambda and returns the message and the exit status of the refusal. The expected
// text is matched as a substring, so some cases give only a fragment. Every case must exit with
// kExitUsage.
TEST(CliParse, RefusalsAreJapaneseWithStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // The cases cover a missing -o (even with no arguments at all), an unknown option with its
  // suggestion, a stray value, an option left without its value, a repeated -o, bad numbers for
  // --retries and --pause, commands that take no other options, a value that is not UTF-8, the
  // options sync and diff allow, and the options that need sync or --refresh-cities.
  const std::vector<Case> cases = {
      {{"--pref", "13"}, "出力ファイルを -o ファイル名 で指定してください。"},
      {{}, "出力ファイルを -o ファイル名 で指定してください。"},
      {{"-o", "x.csv", "--prefs", "13"}, "知らないオプションです: --prefs\nもしかして: --pref"},
      {{"-o", "x.csv", "--pref", "13", "14"}, "余分な引数です: 14"},
      {{"-o", "x.csv", "--pref"}, "オプション --pref に値を指定してください。"},
      {{"-o", "x.csv", "-o", "y.csv"}, "オプション -o は1回だけ指定してください。"},
      {{"-o", "x.csv", "--retries", "abc"}, "--retries には 0 以上の整数を指定してください。"},
      {{"-o", "x.csv", "--pause", "299"}, "--pause には 300 以上の整数（ミリ秒）を指定してください。"},
      {{"-o", "x.csv", "--pause", "0.5"}, "--pause には 300 以上の整数（ミリ秒）を指定してください。"},
      {{"-o", "x.csv", "--pause", "-300"}, "--pause には 300 以上の整数（ミリ秒）を指定してください。"},
      {{"--list", "prefs", "--pause", "500"}, "--list はほかのオプションと一緒には使えません。"},
      {{"--list", "prefs", "-o", "x.csv"}, "--list はほかのオプションと一緒には使えません。"},
      {{"--refresh-cities", "--pref", "13"}, "--refresh-cities はほかのオプションと一緒には使えません。"},
      {{"-o", "\xff\xfe"}, "UTF-8 の文字列ではありません"},
      {{"sync"}, "最新に保つ一覧を sync -o ファイル名 で指定してください。"},
      {{"sync", "-o", "x.csv", "--service", "110"},
       "sync に指定できるのは -o、--pref、--resume、--retries、--pause、--yes、--refetch-stale、--quiet です。"},
      {{"-o", "x.csv", "--refetch-stale"}, "--refetch-stale は sync と一緒に使います。"},
      {{"diff", "a.csv", "b.csv", "--yes"}, "--yes は --refresh-cities か sync と一緒に使います。"},
      {{"sync", "-o", "x.csv", "--updated-only"}, "sync に指定できるのは"},
      {{"sync", "-o", "x.csv", "--check-site"}, "一緒には使えません"},
      {{"diff", "a.csv"}, "diff には比べる一覧を2つ（古い一覧 新しい一覧の順に）指定してください。"},
      {{"diff", "a.csv", "b.csv", "c.csv"}, "比べる一覧を2つ"},
      {{"diff", "a.csv", "b.csv", "--resume"}, "diff に指定できるのは 2つの一覧と -o、--quiet です。"},
      {{"diff", "a.csv", "b.csv", "--sync"}, "一緒には使えません"},
      {{"diff", "a.csv", "b.csv", "--pause", "500"}, "diff に指定できるのは"},
      {{"convert", "a.csv", "a.xlsx", "--sync"}, "convert はほかのオプションと一緒には使えません"},
      {{"diff", "a.csv", "b.csv", "--bogus"}, "知らないオプションです: --bogus"},
  };
  for (const auto& c : cases) {
    const auto [message, status] = Refusal([&] { Parse(c.args); });
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    EXPECT_EQ(status, kExitUsage) << message;
  }
}

// The message is compared whole. It must hold exactly the unknown-option line, the suggestion line
// and kSeeHelp, with nothing else.
TEST(CliParse, UnknownOptionsSuggestTheClosestOfTheTable) {
  struct Case {
    std::string typed;
    std::string suggested;
  };
  const std::vector<Case> cases = {
      {"--quite", "--quiet"},         {"--resum", "--resume"},   {"--refresh-city", "--refresh-cities"},
      {"--keywrd=介護", "--keyword"}, {"--versio", "--version"},
  };
  for (const auto& c : cases) {
    // Each typed option follows a valid -o, so the unknown option is the only refusal.
    const auto [message, status] = Refusal([&] { Parse({"-o", "x.csv", c.typed}); });
    EXPECT_EQ(message, "知らないオプションです: " + c.typed + "\nもしかして: " + c.suggested + kSeeHelp);
    EXPECT_EQ(status, kExitUsage);
  }
}

TEST(CliHelp, OptionLinesComeFromTheTableInBothLanguages) {
  // The flag passed to HelpText picks English; false gives the Japanese text.
  const std::string ja = HelpText(false), en = HelpText(true);
  // Names and values, the help at column 24, later lines under the first.
  for (const char* line : {
           "\n  -o, --output ファイル  保存先の CSV ファイル（同じ名前のファイルは最初の行で置き換えます）\n",
           "\n  --pref 一覧           都道府県の番号（1〜47、8-14 のような範囲、all）か名前（東京都、東京）。\n"
           "                        カンマ区切り、繰り返し指定できます。指定の順にかかわらず\n",
           "\n  --retries 回数        応答がない・5xx のときに取り直す回数（既定 2）\n",
           "\n  -h, --help            このヘルプ（ロケールが日本語以外なら英語で表示します）\n",
       }) {
    // Each expected line is framed by newlines on both sides, so it has to match whole lines, not
    // a fragment of one.
    EXPECT_NE(ja.find(line), std::string::npos) << line;
  }
  for (const char* line : {
           "\n  -o, --output FILE     the CSV file to write; an existing file is replaced at the first row\n",
           "\n  --service CODE|NAME   service type: the site's code (110) or the name (訪問介護)\n",
           "\n  --quiet               no progress and no summary (errors, and pages that never arrived,\n"
           "                        are still reported)\n",
           "\n  --list WHAT           prefs, services, corps, or cities PREF: print the names to use\n",
       }) {
    EXPECT_NE(en.find(line), std::string::npos) << line;
  }
  // Each section with its first option.
  EXPECT_NE(ja.find("\n取得の条件:\n  -o, --output "), std::string::npos);
  // The doubled newline shows that a blank line separates each later section from the one before
  // it.
  EXPECT_NE(ja.find("\n\n長時間の取得:\n  --resume "), std::string::npos);
  EXPECT_NE(ja.find("\n\nそのほか:\n  --list "), std::string::npos);
  EXPECT_NE(en.find("\nConditions:\n  -o, --output "), std::string::npos);
  EXPECT_NE(en.find("\n\nLong runs:\n  --resume "), std::string::npos);
  EXPECT_NE(en.find("\n\nOther commands:\n  --list "), std::string::npos);
  // Every option of the table is in both, each name in its place.
  for (const OptionSpec& o : OptionTable()) {
    for (const std::string& help : {ja, en}) {
      std::string label = "\n  ";
      for (const std::string& name : OptionNamesOf(o)) label += (label.size() > 3 ? ", " : "") + name;
      EXPECT_NE(help.find(label), std::string::npos) << label;
    }
  }
}

}  // namespace
}  // namespace pelun::cli

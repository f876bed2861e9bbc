/*
 * Turns argv into Arguments. A leading command word is rewritten into its option, every argument
 * must be UTF-8, and CLI11 is built from the option table with each option bound to a field of a
 * Parsed. CLI11's errors are reworded in Japanese by finding which option their message names.
 * Leftover words become diff's files or are refused, with the closest option suggested. Lists are
 * then split on commas and numeric limits checked. Finally the options are sorted into one
 * Command, and each command refuses the options it does not take.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <variant>

#include "cli/closest_names.h"
#include "cli/option_table.h"
#include "base/text.h"

namespace pelun::cli {
namespace {

// What the command line sets.
struct Parsed {
  Arguments given;  // what the options say
  // Command flags that Arguments has no field for; after parsing they decide given.command.
  bool help = false, version = false, refresh = false, checkSite = false, sync = false, diff = false;
};

using Target = std::variant<bool*, std::string*, std::optional<std::string>*, std::vector<std::string>*, int*>;

// Where each option's value goes.
Target TargetOf(OptionId id, Parsed& p) {
  switch (id) {
    case OptionId::Output:
      return &p.given.output;
    case OptionId::Pref:
      return &p.given.prefs;
    case OptionId::City:
      return &p.given.cities;
    case OptionId::Service:
      return &p.given.service;
    case OptionId::Keyword:
      return &p.given.keyword;
    case OptionId::And:
      return &p.given.andSearch;
    case OptionId::Corp:
      return &p.given.corps;
    case OptionId::UpdatedOnly:
      return &p.given.updatedOnly;
    case OptionId::Quiet:
      return &p.given.quiet;
    case OptionId::Resume:
      return &p.given.resume;
    case OptionId::Retries:
      return &p.given.retries;
    case OptionId::Pause:
      return &p.given.pauseMs;
    case OptionId::List:
      return &p.given.list;
    case OptionId::RefreshCities:
      return &p.refresh;
    case OptionId::Yes:
      return &p.given.yes;
    case OptionId::CheckSite:
      return &p.checkSite;
    case OptionId::Sync:
      return &p.sync;
    case OptionId::RefetchStale:
      return &p.given.refetchStale;
    case OptionId::Diff:
      return &p.diff;
    case OptionId::Convert:
      return &p.given.convert;
    case OptionId::Help:
      return &p.help;
    case OptionId::Version:
      return &p.version;
  }
  // Reached only for an id outside the listed cases, which then sets the help flag.
  return &p.help;
}

void AddOption(CLI::App& app, const OptionSpec& spec, Parsed& p) {
  const std::string names(spec.names);
  std::visit(
      [&](auto* target) {
        using T = std::remove_pointer_t<decltype(target)>;
        if constexpr (std::is_same_v<T, bool>) {
          // Bool targets become flags that take no value; every other target type takes values.
          app.add_flag(names, *target);
        } else {
          CLI::Option* option = app.add_option(names, *target);
          // Items options take one value per occurrence, so a second word after one is left as an
          // extra and refused later as superfluous.
          if (spec.value == OptionValue::Items) option->allow_extra_args(false);
          // ListWhat takes one or two values, TwoFiles exactly two.
          if (spec.value == OptionValue::ListWhat) option->expected(1, 2);
          if (spec.value == OptionValue::TwoFiles) option->expected(2);
        }
      },
      TargetOf(spec.id, p));
}

// Which of our options a CLI11 error message is about ("" when none): the
// one with a value whose name CLI11 uses, longest first.
std::string OptionInMessage(const std::string& message) {
  std::string best;
  std::size_t bestLen = 0;
  for (const OptionSpec& o : OptionTable()) {
    if (o.value == OptionValue::None) continue;
    const std::string name = Cli11Name(o);
    // The longest matching name wins, so a shorter name that appears inside a longer one in the
    // same message does not take its place. The shown name, not CLI11's, is returned.
    if (message.find(name) != std::string::npos && name.size() > bestLen) {
      best = ShownName(o);
      bestLen = name.size();
    }
  }
  return best;
}

const std::string kPauseMessage = "--pause には 300 以上の整数（ミリ秒）を指定してください。" + std::string(kSeeHelp);
const std::string kConvertUsage = std::string(kConvertWord) +
                                  " には変換する CSV ファイルと書き出す Excel ブックの名前を指定してください。\n"
                                  "例: pelun-cli convert list.csv list.xlsx" +
                                  kSeeHelp;
const std::string kRetriesMessage = "--retries には 0 以上の整数を指定してください。" + std::string(kSeeHelp);

}  // namespace

std::vector<std::string> SplitList(const std::vector<std::string>& values) {
  static const std::vector<std::string> kSeparators = {",", "\xEF\xBC\x8C" /* ， */, "\xE3\x80\x81" /* 、 */};
  std::vector<std::string> out;
  for (const auto& value : values) {
    std::size_t start = 0;
    for (;;) {
      // Each round finds the earliest of the three separators from start. They differ in byte
      // length (1 for the ASCII comma, 3 for the others), so bestLen moves start past the right
      // number of bytes. "a,b、c" splits at byte 1 and then at bytes 3 to 5, giving a, b and c.
      std::size_t best = std::string::npos, bestLen = 0;
      for (const auto& sep : kSeparators) {
        const std::size_t at = value.find(sep, start);
        if (at < best) {
          best = at;
          bestLen = sep.size();
        }
      }
      std::string item = TrimSpaces(
          std::string_view(value).substr(start, best == std::string::npos ? std::string::npos : best - start));
      // Items that are empty after trimming, such as the one between ",,", are dropped.
      if (!item.empty()) out.push_back(std::move(item));
      if (best == std::string::npos) break;
      start = best + bestLen;
    }
  }
  return out;
}

Arguments ParseCommandLine(int argc, const char* const argv[]) {
  std::vector<std::string> raw;
  for (int i = 1; i < argc; ++i) {
    // Command words: "pelun-cli check-site", "pelun-cli sync", "pelun-cli diff",
    // "pelun-cli convert".
    const std::string_view word = argv[i];
    // Only the first argument is taken as a command word and rewritten to its option's shown name;
    // the same word later stays a plain argument.
    raw.emplace_back(i != 1                   ? std::string(word)
                     : word == kCheckSiteWord ? ShownName(Option(OptionId::CheckSite))
                     : word == kSyncWord      ? ShownName(Option(OptionId::Sync))
                     : word == kDiffWord      ? ShownName(Option(OptionId::Diff))
                     : word == kConvertWord   ? ShownName(Option(OptionId::Convert))
                                              : std::string(word));
    // Any argument that is not UTF-8 stops parsing; the message shows it passed through
    // Cp932ToUtf8.
    if (!DecodeUtf8(raw.back()))
      throw CliError("引数「" + Cp932ToUtf8(raw.back()) +
                     "」が UTF-8 の文字列ではありません。端末の文字コードを UTF-8 にしてください。");
  }

  Parsed p;
  Arguments& given = p.given;
  CLI::App app{"pelun-cli", "pelun-cli"};
  // Removes CLI11's own help flag, so help comes only from the table's Help option.
  app.set_help_flag();
  // Unknown words are kept in app.remaining() instead of failing the parse, and are handled after
  // it.
  app.allow_extras();
  for (const OptionSpec& spec : OptionTable()) AddOption(app, spec, p);

  // CLI11 wants argv in reverse order for its vector form.
  std::vector<std::string> args(raw.rbegin(), raw.rend());
  // ConversionError and ArgumentMismatch derive from ParseError, so they must be caught before it.
  try {
    app.parse(args);
  } catch (const CLI::ConversionError& e) {
    const std::string name = OptionInMessage(e.what());
    // --retries and --pause get messages that state the values they take.
    if (name == ShownName(Option(OptionId::Retries))) throw CliError(kRetriesMessage);
    if (name == ShownName(Option(OptionId::Pause))) throw CliError(kPauseMessage);
    throw CliError("オプション " + name + " の値が正しくありません。" + kSeeHelp);
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string what = e.what();
    const std::string name = OptionInMessage(what);
    if (name == ShownName(Option(OptionId::Convert))) throw CliError(kConvertUsage);
    // Told apart by the text of CLI11's message: an option given more often than it takes, versus
    // one missing its value.
    if (what.find("At Most") != std::string::npos || what.find("Expected exactly") != std::string::npos)
      throw CliError("オプション " + name + " は1回だけ指定してください。" + kSeeHelp);
    throw CliError("オプション " + name + " に値を指定してください。" + kSeeHelp);
  } catch (const CLI::ParseError& e) {
    const std::string name = OptionInMessage(e.what());
    if (!name.empty()) throw CliError("オプション " + name + " の指定が正しくありません。" + kSeeHelp);
    throw CliError(std::string("引数を解釈できませんでした。") + kSeeHelp);
  }

  // Help and version come before every other check, so conflicting options given alongside them
  // are not reported.
  if (p.help) {
    given.command = Command::Help;
    return given;
  }
  if (p.version) {
    given.command = Command::Version;
    return given;
  }

  for (const auto& extra : app.remaining()) {
    // Under diff, words not starting with '-', and '-' alone, are the lists to compare; their
    // count is checked later.
    if (p.diff && (extra.empty() || extra[0] != '-' || extra == "-")) {
      given.files.push_back(extra);  // diff's two lists
      continue;
    }
    if (!extra.empty() && extra[0] == '-' && extra != "-") {
      std::string message = "知らないオプションです: " + extra;
      // Text after '=' is dropped before suggesting: "--prefx=東京" is compared as "--prefx", and at
      // most one name is offered.
      const std::string bare = extra.substr(0, extra.find('='));
      const auto close = ClosestNames(bare, AllOptionNames(), 1);
      if (!close.empty()) message += "\nもしかして: " + close.front();
      throw CliError(message + kSeeHelp);
    }
    throw CliError("余分な引数です: " + extra + "\n複数の値はカンマで区切るか、オプションを繰り返してください。" +
                   kSeeHelp);
  }

  // Splitting after parsing lets repetition and commas combine: --pref 東京都,大阪府 --pref 京都府 gives
  // three prefectures.
  given.prefs = SplitList(given.prefs);
  given.cities = SplitList(given.cities);
  given.corps = SplitList(given.corps);
  // Counted rather than read from the value, since the value alone cannot show whether the option
  // was given.
  given.retriesGiven = app.count(Cli11Name(Option(OptionId::Retries))) > 0;
  if (given.retries < 0) throw CliError(kRetriesMessage);
  const bool pauseGiven = app.count(Cli11Name(Option(OptionId::Pause))) > 0;
  // The 300 ms floor applies only when --pause is given; otherwise pauseMs keeps its default.
  if (pauseGiven && given.pauseMs < 300) throw CliError(kPauseMessage);

  // Options that belong to a collecting run; convert, --list and --refresh-cities refuse every one
  // of them.
  const bool runOptions = !given.output.empty() || !given.prefs.empty() || !given.cities.empty() || given.service ||
                          given.keyword || given.andSearch || !given.corps.empty() || given.updatedOnly ||
                          given.resume || given.retriesGiven || pauseGiven;
  if (given.yes && !p.refresh && !p.sync)
    throw CliError("--yes は --refresh-cities か sync と一緒に使います。" + std::string(kSeeHelp));
  if (given.refetchStale && !p.sync)
    throw CliError("--refetch-stale は sync と一緒に使います。" + std::string(kSeeHelp));
  // convert is settled first and takes no other option, not even --yes.
  if (!given.convert.empty()) {
    if (p.refresh || p.checkSite || p.sync || p.diff || runOptions || !given.list.empty() || given.yes)
      throw CliError(std::string(kConvertWord) + " はほかのオプションと一緒には使えません。" + kSeeHelp);
    given.command = Command::Convert;
    return given;
  }
  if (!given.list.empty()) {
    if (p.refresh || p.checkSite || p.sync || p.diff || runOptions)
      throw CliError("--list はほかのオプションと一緒には使えません。" + std::string(kSeeHelp));
    given.command = Command::List;
    return given;
  }
  // The bools add as 0 or 1, counting the command flags given; more than one is refused.
  const int commands = p.checkSite + p.sync + p.diff + p.refresh;
  if (commands > 1 || (commands == 1 && !given.list.empty()))
    throw CliError("sync、diff、check-site、--refresh-cities、--list は一緒には使えません。" + std::string(kSeeHelp));
  if (p.sync) {
    // The list, its prefectures, and how the run goes.
    const bool others = !given.cities.empty() || given.service || given.keyword || given.andSearch ||
                        !given.corps.empty() || given.updatedOnly;
    // Only city, service, keyword, corporation and search-mode conditions are refused here; -o,
    // --pref and the run options pass.
    if (others)
      throw CliError(
          std::string(kSyncWord) +
          " に指定できるのは -o、--pref、--resume、--retries、--pause、--yes、--refetch-stale、--quiet です。" +
          kSeeHelp);
    // sync needs -o, the list it keeps up to date.
    if (given.output.empty())
      throw CliError("最新に保つ一覧を " + std::string(kSyncWord) + " -o ファイル名 で指定してください。" + kSeeHelp);
    given.command = Command::Sync;
    return given;
  }
  if (p.diff) {
    const bool others = !given.prefs.empty() || !given.cities.empty() || given.service || given.keyword ||
                        given.andSearch || !given.corps.empty() || given.updatedOnly || given.resume ||
                        given.retriesGiven || pauseGiven;
    // diff keeps -o and --quiet and refuses every condition and run option.
    if (others) throw CliError(std::string(kDiffWord) + " に指定できるのは 2つの一覧と -o、--quiet です。" + kSeeHelp);
    // given.files must hold exactly two entries, the old list first.
    if (given.files.size() != 2)
      throw CliError(std::string(kDiffWord) + " には比べる一覧を2つ（古い一覧 新しい一覧の順に）指定してください。" +
                     kSeeHelp);
    given.command = Command::Diff;
    return given;
  }
  if (p.checkSite) {
    // One prefecture, nothing else.
    const bool others = p.refresh || !given.output.empty() || !given.cities.empty() || given.service || given.keyword ||
                        given.andSearch || !given.corps.empty() || given.updatedOnly || given.resume ||
                        given.retriesGiven || pauseGiven;
    // More than one --pref is refused; none at all passes this check.
    if (others || given.prefs.size() > 1)
      throw CliError(std::string(kCheckSiteWord) + " には --pref で都道府県を1つだけ指定できます。" + kSeeHelp);
    given.command = Command::CheckSite;
    return given;
  }
  if (p.refresh) {
    if (runOptions) throw CliError("--refresh-cities はほかのオプションと一緒には使えません。" + std::string(kSeeHelp));
    given.command = Command::RefreshCities;
    return given;
  }
  // Anything else is a collecting run, which needs -o.
  given.command = Command::Run;
  if (given.output.empty()) throw CliError("出力ファイルを -o ファイル名 で指定してください。" + std::string(kSeeHelp));
  return given;
}

}  // namespace pelun::cli

// check-site: one line per rule of the site check, ✔ or ✗ with what was seen.
#include <cstdio>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/stop.h"
#include "run/site_check.h"
#include "site/catalog.h"

namespace pelun::cli {

int CheckSiteCommand(const Arguments& args) {
  // Without --pref the check uses prefecture 13, and with several only the first is used.
  const int prefecture = args.prefs.empty() ? 13 : ResolvePrefecture(args.prefs.front());
  const std::string code = PrefectureCode(prefecture);
  Print(stdout, "サイトの確認: %s（%s）\n", std::string(PrefectureName(code)).c_str(), code.c_str());
  std::fflush(stdout);

  StopSignals signals;
  SiteCheckOptions options;
  // The check is given the stop flag so an interruption can end it early, and the signals object
  // stays in scope until the command returns.
  options.stop = &g_stopRequested;
  const SiteCheckReport report = CheckSite(code, options);
  for (const SiteRuleVerdict& v : report.verdicts)
    Print(stdout, "%s %s: %s\n", v.holds ? "✔" : "✗", v.name.c_str(), v.seen.c_str());
  const bool ok = report.AllHold();
  Print(stdout, "%s（要求 %ld回）\n", ok ? "すべて満たしています。" : "満たしていない項目があります。",
        report.requests);
  std::fflush(stdout);
  // An interruption decides the status before the verdicts do, giving 130 even when every rule
  // held.
  if (g_stopRequested.load()) return kExitInterrupted;
  return ok ? 0 : 1;
}

}  // namespace pelun::cli

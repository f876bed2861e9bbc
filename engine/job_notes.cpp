/*
 * Builds the shared sentence telling how many listed businesses of other services the job left
 * out.
 */
#include "engine/job_notes.h"

namespace pelun {

std::string OtherServicesNote(const JobReport& report) {
  if (report.otherServicesLeftOut <= 0) return {};
  return "サイトが検索条件を反映しなかったため、一覧にあった指定のサービス以外の事業所 " +
         std::to_string(report.otherServicesLeftOut) + "件は取得せず、書き込みませんでした。";
}

}  // namespace pelun

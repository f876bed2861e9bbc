// Start: the save dialog, the offers to continue an unfinished run or to
// bring a list up to date, and the plan of the run they lead to.
#include "form/window_presenter.h"

#include <system_error>

#include "form/messages.h"
#include "run/output_target.h"
#include "run/run_session.h"
#include "run/saved_conditions.h"
#include "run/unfinished_run.h"
#include "base/utf8_path.h"

namespace pelun {

namespace fs = std::filesystem;

SaveFileQuestion WindowPresenter::DialogQuestion() const {
  const SaveDialogTexts texts = SaveDialog();
  SaveFileQuestion q{texts.title,
                     ProposedNameFor(format_),
                     saveFolder_.Current(),
                     texts.types,
                     static_cast<std::size_t>(FileTypeIndexOf(format_)),
                     nullptr};
  std::error_code ec;
  if (!lastFile_.empty() && fs::is_directory(lastFile_.parent_path(), ec) && CanContinue(lastFile_)) {
    q.folder = lastFile_.parent_path();
    q.proposedName = PathUtf8(lastFile_.filename());
    q.chosenType = static_cast<std::size_t>(FileTypeIndexOf(FormatOfName(q.proposedName)));
  }
  q.asksItself = [this, updatedOnly = form_.Values().updatedOnly](const SaveFileChoice& choice) {
    const OutputFormat format = FormatOfFileType(static_cast<int>(choice.type));
    return AsksAbout(Utf8Path(WithExtensionOf(format, PathUtf8(choice.path))), updatedOnly);
  };
  return q;
}

bool WindowPresenter::AsksAbout(const fs::path& file, bool updatedOnly) const {
  return FindUnfinishedRun(file).has_value() || (updatedOnly && IsFullList(file));
}

bool WindowPresenter::ChooseOutputFile() {
  const SaveFileQuestion question = DialogQuestion();
  output_ = question.folder / Utf8Path(question.proposedName);
  const std::optional<SaveFileChoice> chosen = view_.ChooseSaveFile(question);
  if (!chosen || chosen->path.empty()) return false;
  saveFolder_.Remember(chosen->path);
  // The type chosen decides the format, and the name ends as the type does.
  format_ = FormatOfFileType(static_cast<int>(chosen->type));
  output_ = Utf8Path(WithExtensionOf(format_, PathUtf8(chosen->path)));

  // An existing file stays until the run has its first row; one that could
  // not be replaced then is refused now.
  const OutputTarget target = CheckOutputTarget(output_);
  if (target == OutputTarget::Folder || target == OutputTarget::Locked) {
    view_.Ask(FileInUseMessage());
    return false;
  }
  return true;
}

WindowPresenter::RunPlan WindowPresenter::PlanRun(JobRequest request) {
  RunPlan plan{false, false, std::move(request), 0};
  const std::string file = PathUtf8(output_);
  // An unfinished run of this file: continued under its own conditions.
  if (std::optional<UnfinishedRun> unfinished = FindUnfinishedRun(output_)) {
    FillCityCodes(unfinished->conditions, [this](int prefecture, const std::string& name) {
      return form_.Areas().LookupCityID(prefecture, name);
    });
    const std::vector<std::string> differences = ConditionsDifference(unfinished->conditions, plan.request, false);
    if (view_.Ask(ContinueQuestion(file, unfinished->businesses, differences)) != Answer::Yes) return plan;
    if (!differences.empty()) React([&] { return form_.Adopt(unfinished->conditions); });
    plan.resume = true;
    plan.pauseMs = unfinished->pauseMs;
    plan.request = std::move(unfinished->conditions);
    return plan;
  }
  // A full list in the updated-only mode: kept current, or a stopped sync
  // of it continued.
  if (!plan.request.updatedOnly || !IsFullList(output_)) return plan;
  if (const std::optional<UnfinishedRun> stopped = FindUnfinishedRun(UpdatesFileOf(output_))) {
    if (view_.Ask(ContinueSyncQuestion(file, stopped->businesses)) == Answer::Yes) {
      plan.sync = plan.resume = true;
      plan.pauseMs = stopped->pauseMs;
      return plan;
    }
  }
  plan.sync = view_.Ask(MergeQuestion(file)) == Answer::Yes;
  return plan;
}

JobOptions WindowPresenter::OptionsOfRun(int pauseMs) const {
  if (options_) return *options_;
  JobOptions options;
  options.politeness = Politeness::ForJob(kDefaultRetries, std::chrono::milliseconds(pauseMs));
  return options;
}

bool WindowPresenter::ConfirmLargeClosures(const std::vector<LargeClosure>& closures) {
  return view_.Ask(LargeClosureQuestion(PathUtf8(output_), closures)) == Answer::Yes;
}

}  // namespace pelun

#include "form/window_presenter.h"

#include <cmath>
#include <exception>
#include <system_error>

#include "areas/city_refresh.h"
#include "form/messages.h"
#include "form/settings_record.h"
#include "run/output_target.h"
#include "run/run_session.h"
#include "run/saved_conditions.h"
#include "run/unfinished_run.h"
#include "base/utf8_path.h"

namespace pelun {

namespace fs = std::filesystem;

namespace {

// The progress bar's range: the share of the work done, in thousandths.
constexpr int kProgressSteps = 1000;

// A run that failed (a write that failed, its file gone, an error nobody
// expected): the user must hear of it, even after a stop.
bool RunFailed(const JobReport& job) {
  return job.outcome == JobOutcome::OutputFailed || job.outcome == JobOutcome::UnexpectedError;
}

}  // namespace

// The job's host: each call runs on the window's thread while the job waits;
// the end is queued there (the job's thread then returns, and the end joins
// it).
class WindowPresenter::Relay : public JobHost {
 public:
  Relay(WindowPresenter& presenter, WindowThread& thread) : p_(presenter), thread_(thread) {}

  void OnAreaCount(int areaCount) override {
    thread_.RunAndWait([&] { p_.AreaCountKnown(areaCount); });
  }
  void OnAreaStarted() override {
    thread_.RunAndWait([&] { p_.AreaStarted(); });
  }
  void OnStatus(const std::string& areaName, int done, int total) override {
    thread_.RunAndWait([&] { p_.BusinessReached(areaName, done, total); });
  }
  void OnEnded(const JobReport&) override {
    ended_.store(true);
    thread_.Post([&p = p_] { p.JobEnded(); });
  }

  // The job's work is over (its end may not have been handled yet).
  bool Ended() const { return ended_.load(); }

 private:
  WindowPresenter& p_;
  WindowThread& thread_;
  std::atomic<bool> ended_{false};
};

WindowPresenter::WindowPresenter(WindowView& view, AppDirs dirs, fs::path saveFolder, std::optional<JobOptions> options)
    : view_(view),
      dirs_(std::move(dirs)),
      saveFolder_(std::move(saveFolder)),
      options_(std::move(options)),
      form_(dirs_.databaseFile),
      output_(Utf8Path(SaveDialog().proposedName)),
      thread_(view) {
  std::error_code ec;
  databaseFound_ = fs::is_regular_file(dirs_.databaseFile, ec);
}

WindowPresenter::~WindowPresenter() {
  *alive_ = false;
  refreshStop_.store(true);
  if (session_) session_->Stop();
  if (sync_) sync_->Stop();
  // The job's and the refresh's calls waiting for this thread return now.
  thread_.Close();
  if (refresh_.joinable()) refresh_.join();
  if (session_) session_->Wait();
  if (sync_) sync_->Wait();
}

// ---------------------------------------------------------------------------
// Start-up, closing, settings

void WindowPresenter::StartUp() {
  Guarded([this] {
    // A per-user folder that could not be prepared: said once, then the
    // window goes on with what it has.
    for (const std::string& warning : dirs_.warnings) view_.Ask(SettingsWarning(warning));
    if (databaseFound_) {
      const std::optional<SettingsRecord> record = LoadSettingsFile(dirs_.settingsFile);
      if (record) format_ = FormatOfFileType(record->fileType);
      if (record && !record->lastFile.empty()) lastFile_ = Utf8Path(record->lastFile);
      React([this, &record] { return form_.Restore(record); });
    } else {
      view_.Ask(DatabaseMissingMessage());
      view_.Quit();
    }
  });
  for (const Observer& o : observers_)
    if (o.startUpDone) o.startUpDone();
}

bool WindowPresenter::CloseAsked() {
  bool closeNow = false;
  Guarded([&] {
    if (run_.Apply(RunEvent::CloseAsked) == RunEffect::SaveAndClose) {
      SaveSettings();
      closeNow = true;
      return;
    }
    if (view_.Ask(CloseQuestion()) != Answer::Yes) return;
    const std::optional<RunEffect> effect = run_.Apply(RunEvent::CloseConfirmed);
    if (effect == RunEffect::StopJob && Running()) {
      // The run's end closes the program.
      if (session_) session_->Stop();
      if (sync_) sync_->Stop();
    } else {
      // The run has ended meanwhile (its end message may be up).
      FinishClosing();
    }
  });
  return closeNow;
}

void WindowPresenter::FinishClosing() {
  view_.ShowBusy(false);
  view_.EnableControls({false, false, false, false, false});
  run_.Apply(RunEvent::JobEnded);
  SaveSettings();
  view_.Quit();
}

void WindowPresenter::SaveSettingsQuietly() {
  std::error_code ec;
  if (!fs::is_directory(dirs_.settingsFile.parent_path(), ec)) return;
  try {
    SaveSettingsFile(dirs_.settingsFile, SettingsOfWindow());
  } catch (const std::exception&) {
    // Told when the window closes, if the file still cannot be written.
  }
}

SettingsRecord WindowPresenter::SettingsOfWindow() const {
  SettingsRecord record = form_.Record();
  record.fileType = FileTypeIndexOf(format_);
  record.lastFile = lastFile_.empty() ? std::string() : PathUtf8(lastFile_);
  return record;
}

void WindowPresenter::SaveSettings() {
  Guarded([this] {
    view_.ReadConditions(form_.Values());
    // Without its folder (a portable copy whose db folder is gone) the file
    // is not written, as always; a file that could not be written is told.
    std::error_code ec;
    if (!fs::is_directory(dirs_.settingsFile.parent_path(), ec)) return;
    bool saved = false;
    try {
      saved = SaveSettingsFile(dirs_.settingsFile, SettingsOfWindow());
    } catch (const std::exception&) {
      saved = false;  // an unreadable file in its place: told as not saved
    }
    if (!saved) view_.Ask(SettingsSaveFailedMessage(PathUtf8(dirs_.settingsFile)));
  });
}

// ---------------------------------------------------------------------------
// The conditions

void WindowPresenter::Guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    ReportError(e.what());
  } catch (...) {
    ReportError(std::string());  // told with the general sentence
  }
}

void WindowPresenter::ReportError(const std::string& text) { view_.Ask(ErrorMessage(text)); }

void WindowPresenter::React(const std::function<Reaction()>& reaction) {
  Reaction done;
  try {
    view_.ReadConditions(form_.Values());
    done = reaction();
  } catch (const std::exception& e) {
    done.error = e.what();
  }
  view_.ShowConditions(form_.Values());
  view_.MoveFocus(done.focus);
  ShowEnabled();
  if (done.error) ReportError(*done.error);
}

void WindowPresenter::ShowEnabled() { view_.EnableControls(EnabledIn(run_.State(), form_.Values().updatedOnly)); }

void WindowPresenter::AllAreasChanged() {
  Guarded([this] { React([this] { return form_.AllAreasChanged(); }); });
}
void WindowPresenter::AllCorporationTypesChanged() {
  Guarded([this] { React([this] { return form_.AllCorporationTypesChanged(); }); });
}
void WindowPresenter::UpdatedOnlyChanged() {
  Guarded([this] { React([] { return Reaction{}; }); });
}
void WindowPresenter::AreaToggled() {
  Guarded([this] {
    React([this] {
      form_.AreaToggled();
      return Reaction{};
    });
  });
}
void WindowPresenter::CorporationTypeToggled() {
  Guarded([this] {
    React([this] {
      form_.CorporationTypeToggled();
      return Reaction{};
    });
  });
}
void WindowPresenter::AreaEntryPicked() {
  Guarded([this] { React([this] { return form_.AreaEntryPicked(); }); });
}

void WindowPresenter::ClearClicked() {
  Guarded([this] {
    if (view_.Ask(ClearQuestion()) != Answer::Yes) return;
    React([this] { return form_.Clear(); });
  });
}

// ---------------------------------------------------------------------------
// Start and stop

void WindowPresenter::StartClicked() {
  Guarded([this] {
    if (!run_.Find(RunEvent::StartAccepted) || Refreshing() || Running()) return;
    view_.ReadConditions(form_.Values());
    JobRequest request = form_.Request();
    if (const auto checked = CheckRequest(request); !checked) {
      view_.Ask(RefusalMessage(checked.error()));
      return;
    }
    if (!ChooseOutputFile()) return;
    request.output = output_;
    form_.LookUpCityCodes(request);
    Begin(PlanRun(std::move(request)));
  });
}

void WindowPresenter::Begin(RunPlan plan) {
  // The run is made first: a file it refuses starts nothing.
  const JobOptions options = OptionsOfRun(plan.pauseMs);
  if (plan.sync) {
    SyncOptions syncOptions{options, plan.pauseMs, false, nullptr};
    syncOptions.confirmLargeClosures = [this](const std::vector<LargeClosure>& closures) {
      return ConfirmLargeClosures(closures);
    };
    sync_ = std::make_unique<SyncSession>(output_, std::vector<std::string>{}, plan.resume, std::move(syncOptions));
  } else {
    auto opened = RunSession::Open(std::move(plan.request), plan.resume, options, RunRecord::Beside, plan.pauseMs);
    if (!opened) throw opened.error();
    session_ = std::move(*opened);
  }
  // The file is remembered at once: a window that never closes (a machine
  // that restarted overnight) still offers to continue it.
  lastFile_ = output_;
  SaveSettingsQuietly();

  run_.Apply(RunEvent::StartAccepted);
  view_.ShowBusy(true);
  ShowEnabled();
  view_.ShowStatus(StartStatusText());
  progress_ = ProgressTracker{};
  shownProgress_ = 0;
  view_.ShowProgress(0);
  view_.FocusCancel();

  relay_ = std::make_unique<Relay>(*this, thread_);
  if (sync_)
    sync_->Start(*relay_);
  else
    session_->Start(*relay_);
}

void WindowPresenter::CancelClicked() {
  Guarded([this] {
    // No run (its end is being told), or its work is over and its end will
    // settle it; a stop already asked for winds down.
    const std::optional<RunTransition> click = run_.Find(RunEvent::CancelClicked);
    if (!click || click->effect != RunEffect::AskToStop || !Running() || relay_->Ended()) return;
    const Relay* const asked = relay_.get();
    // The run may have ended, or the window been closed, while the question
    // was up.
    if (view_.Ask(StopQuestion()) == Answer::Yes && relay_.get() == asked &&
        run_.Apply(RunEvent::StopConfirmed) == RunEffect::StopJob) {
      if (session_) session_->Stop();
      if (sync_) sync_->Stop();
    }
  });
}

// ---------------------------------------------------------------------------
// The run's progress and end

void WindowPresenter::AreaCountKnown(int areaCount) {
  progress_.SetAreaCount(areaCount);
  ShowWorkDone();
}

void WindowPresenter::AreaStarted() {
  progress_.AreaStarted();
  ShowWorkDone();
}

void WindowPresenter::BusinessReached(const std::string& areaName, int done, int total) {
  progress_.BusinessReached(done, total);
  ShowWorkDone();
  view_.ShowStatus(BusinessStatusText(areaName, done, total));
}

void WindowPresenter::ShowWorkDone() {
  const int value = static_cast<int>(std::lround(WorkShare(progress_.State()) * kProgressSteps));
  if (value == shownProgress_) return;
  shownProgress_ = value;
  view_.ShowProgress(value);
}

void WindowPresenter::JobEnded() {
  if (!Running()) return;
  // The job's thread returns right after its end call.
  if (session_) session_->Wait();
  if (sync_) sync_->Wait();
  EndReport end;
  std::optional<SyncReport> synced;
  std::optional<std::string> finishError;
  try {
    if (sync_) {
      synced = sync_->Finish(TodayText());
      end = synced->run;
    } else if (auto finished = session_->Finish()) {
      end = std::move(*finished);
    } else {
      throw finished.error();
    }
  } catch (const std::exception& e) {
    // The run's file could not be put in order: that error is its end.
    finishError = e.what();
    end.output = output_;
  }
  session_.reset();
  sync_.reset();
  relay_.reset();

  Guarded([&] {
    const std::optional<RunTransition> t = run_.Find(RunEvent::JobEnded);
    if (t && t->effect == RunEffect::SaveAndQuit) {
      FinishClosing();
      return;
    }
    view_.ShowBusy(false);
    const bool continuable = CanContinue(output_);
    const EndOfRun said = synced ? EndOfSyncFor(*synced, continuable) : EndOfRunFor(end, continuable);
    if (finishError) {
      ReportError(*finishError);
    } else if (!t || t->effect == RunEffect::TellOutcome || RunFailed(end.job)) {
      // Told in full, and so is a stop the user asked for when the run
      // failed meanwhile.
      TellOutcome(said, synced ? synced->list : end.output);
    } else if (continuable && said.message) {
      // A stop the user asked for says only how to go on.
      view_.Ask(*said.message);
    }
    BackToIdle();
  });
  for (const Observer& o : observers_) {
    if (o.jobFinished) o.jobFinished(end);
    if (synced && o.syncFinished) o.syncFinished(*synced);
  }
}

void WindowPresenter::TellOutcome(const EndOfRun& said, const fs::path& file) {
  if (said.alert) view_.Alert();
  if (!said.message) return;
  if (view_.Ask(*said.message) != Answer::Yes || !said.offersToOpen) return;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    view_.Ask(FileMissingMessage());
    return;
  }
  view_.OpenFile(file, [this, alive = std::weak_ptr<bool>(alive_), name = PathUtf8(file)] {
    if (alive.lock()) view_.Ask(OpenFailedMessage(name));
  });
}

void WindowPresenter::BackToIdle() {
  view_.ShowStatus(std::string());
  view_.ShowProgress(std::nullopt);
  shownProgress_ = 0;
  run_.Apply(RunEvent::JobEnded);
  ShowEnabled();
}

}  // namespace pelun

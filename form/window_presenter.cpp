#include "form/window_presenter.h"

#include <cmath>
#include <exception>
#include <system_error>

#include "areas/city_refresh.h"
#include "form/messages.h"
#include "form/settings_record.h"
#include "run/output_target.h"
#include "run/run_session.h"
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

// How the city refresh ended: its result, or the error that ended it.
struct WindowPresenter::RefreshEnd {
  RefreshResult result;
  std::optional<std::string> error;
};

WindowPresenter::WindowPresenter(WindowView& view, AppDirs dirs, fs::path saveFolder,
                                 std::optional<JobOptions> options)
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
  // The job's and the refresh's calls waiting for this thread return now.
  thread_.Close();
  if (refresh_.joinable()) refresh_.join();
  if (session_) session_->Wait();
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
      React([this, &record] { return form_.Restore(record); });
    } else {
      view_.Ask(DatabaseMissingMessage());
      view_.Quit();
    }
  });
  if (observer_.startUpDone) observer_.startUpDone();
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
    if (effect == RunEffect::StopJob && session_) {
      // The run's end closes the program.
      session_->Stop();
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

void WindowPresenter::SaveSettings() {
  Guarded([this] {
    view_.ReadConditions(form_.Values());
    // Without its folder (a portable copy whose db folder is gone) the file
    // is not written, as always; a file that could not be written is told.
    std::error_code ec;
    if (!fs::is_directory(dirs_.settingsFile.parent_path(), ec)) return;
    bool saved = false;
    try {
      SettingsRecord record = form_.Record();
      record.fileType = FileTypeIndexOf(format_);
      saved = SaveSettingsFile(dirs_.settingsFile, record);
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

bool WindowPresenter::ChooseOutputFile() {
  const SaveDialogTexts texts = SaveDialog();
  const std::string proposed = ProposedNameFor(format_);
  output_ = Utf8Path(proposed);
  const std::optional<SaveFileChoice> chosen = view_.ChooseSaveFile(
      {texts.title, proposed, saveFolder_.Current(), texts.types, static_cast<std::size_t>(FileTypeIndexOf(format_))});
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

void WindowPresenter::StartClicked() {
  Guarded([this] {
    if (!run_.Find(RunEvent::StartAccepted) || Refreshing() || session_) return;
    view_.ReadConditions(form_.Values());
    JobRequest request = form_.Request();
    if (const auto checked = CheckRequest(request); !checked) {
      view_.Ask(RefusalMessage(checked.error()));
      return;
    }
    if (!ChooseOutputFile()) return;

    run_.Apply(RunEvent::StartAccepted);
    view_.ShowBusy(true);
    ShowEnabled();
    view_.ShowStatus(StartStatusText());
    progress_ = ProgressTracker{};
    shownProgress_ = 0;
    view_.ShowProgress(0);
    view_.FocusCancel();

    request.output = output_;
    form_.LookUpCityCodes(request);
    // The window's run: no retries, no record beside the file.
    relay_ = std::make_unique<Relay>(*this, thread_);
    auto opened = RunSession::Open(std::move(request), false, options_.value_or(JobOptions{}), RunRecord::None);
    // A run that resumes nothing reads no file, and is not refused.
    if (!opened) throw opened.error();
    session_ = std::move(*opened);
    session_->Start(*relay_);
  });
}

void WindowPresenter::CancelClicked() {
  Guarded([this] {
    // No run (its end is being told), or its work is over and its end will
    // settle it; a stop already asked for winds down.
    const std::optional<RunTransition> click = run_.Find(RunEvent::CancelClicked);
    if (!click || click->effect != RunEffect::AskToStop || !session_ || relay_->Ended()) return;
    RunSession* const asked = session_.get();
    // The run may have ended, or the window been closed, while the question
    // was up.
    if (view_.Ask(StopQuestion()) == Answer::Yes && session_.get() == asked &&
        run_.Apply(RunEvent::StopConfirmed) == RunEffect::StopJob) {
      asked->Stop();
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
  if (!session_) return;
  // The job's thread returns right after its end call.
  session_->Wait();
  EndReport end;
  std::optional<std::string> finishError;
  if (auto finished = session_->Finish()) {
    end = std::move(*finished);
  } else {
    // The run's file could not be put in order: that error is its end.
    finishError = finished.error().what();
    end.output = output_;
  }
  session_.reset();
  relay_.reset();

  Guarded([&] {
    const std::optional<RunTransition> t = run_.Find(RunEvent::JobEnded);
    if (t && t->effect == RunEffect::SaveAndQuit) {
      FinishClosing();
      return;
    }
    view_.ShowBusy(false);
    if (finishError) {
      ReportError(*finishError);
    } else if (!t || t->effect == RunEffect::TellOutcome || RunFailed(end.job)) {
      // A stop the user asked for ends silently, unless the run failed
      // meanwhile.
      TellOutcome(end);
    }
    BackToIdle();
  });
  if (observer_.jobFinished) observer_.jobFinished(end);
}

void WindowPresenter::TellOutcome(const EndReport& end) {
  const EndOfRun said = EndOfRunFor(end.job);
  if (said.alert) view_.Alert();
  if (!said.message) return;
  if (view_.Ask(*said.message) != Answer::Yes || !said.offersToOpen) return;
  std::error_code ec;
  if (!fs::is_regular_file(end.output, ec)) {
    view_.Ask(FileMissingMessage());
    return;
  }
  view_.OpenFile(end.output, [this, alive = std::weak_ptr<bool>(alive_), file = PathUtf8(end.output)] {
    if (alive.lock()) view_.Ask(OpenFailedMessage(file));
  });
}

void WindowPresenter::BackToIdle() {
  view_.ShowStatus(std::string());
  view_.ShowProgress(std::nullopt);
  shownProgress_ = 0;
  run_.Apply(RunEvent::JobEnded);
  ShowEnabled();
}

// ---------------------------------------------------------------------------
// The city refresh (the hidden maintenance button)

void WindowPresenter::RefreshClicked() {
  Guarded([this] {
    // Off the window's thread, on a connection of its own; the conditions
    // wait meanwhile, as during a run.
    if (!run_.Idle() || Refreshing()) return;
    view_.ReadConditions(form_.Values());
    EnabledControls waiting = EnabledIn(RunState::Running, form_.Values().updatedOnly);
    waiting.cancel = false;
    view_.EnableControls(waiting);
    refreshStop_.store(false);
    refresh_ = std::thread([this, database = dirs_.databaseFile] {
      RefreshOptions options;
      options.stop = &refreshStop_;
      options.progress = [this](int prefecture) {
        thread_.Post([this, prefecture] { view_.ShowStatus(RefreshStatusText(prefecture)); });
      };
      RefreshEnd end;
      try {
        AreaDb db(database);
        end.result = RefreshCities(db, options);
      } catch (const std::exception& e) {
        end.error = e.what();
      }
      thread_.Post([this, end] { FinishRefresh(end); });
    });
  });
}

void WindowPresenter::FinishRefresh(const RefreshEnd& end) {
  if (refresh_.joinable()) refresh_.join();
  Guarded([&] {
    view_.ShowStatus(std::string());
    ShowEnabled();
    if (end.error) {
      ReportError(*end.error);
    } else {
      view_.Ask(end.result.Replaced() ? RefreshDoneMessage() : RefreshFailedMessage(end.result.message));
    }
  });
  if (observer_.refreshFinished) observer_.refreshFinished();
}

}  // namespace pelun

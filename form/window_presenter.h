// What the window does, without a toolkit: one presenter that every window
// (the Qt window, the Win32 window) drives through the same calls and that
// shows everything through the window's WindowView.
//
// It owns the conditions and their rules (SearchForm), the run states
// (RunControl), the refusals and questions, the output file (an existing file
// stays until the new one has its first row: nothing is deleted when it is
// chosen), the run itself through RunSession or SyncSession, the progress as the share of work done, the
// end of a run and opening its file, the city refresh on a thread of its own,
// and the settings file.
//
// A run is pelun-cli's: the same retries, and the same record beside its
// file while it is unfinished, so that choosing the file again offers to
// continue it (pelun-cli --resume). With the updated-only mode, a full list
// chosen as the file is offered to be brought up to date (pelun-cli sync).
// Both questions come before any request to the site.
//
// Every call comes on the window's thread. The job's calls reach it there
// through WindowThread, over the view's Post hook.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/job.h"
#include "form/output_format.h"
#include "form/run_control.h"
#include "form/search_form.h"
#include "form/window_thread.h"
#include "form/window_view.h"
#include "run/end_report.h"
#include "run/progress_estimate.h"
#include "run/sync.h"
#include "base/app_dirs.h"
#include "form/save_folder.h"

namespace pelun {

class RunSession;
class SyncSession;

class WindowPresenter {
 public:
  // Told after the presenter has handled something (tests, the scenario
  // driver); empty members are not called.
  struct Observer {
    std::function<void()> startUpDone;                      // StartUp has run
    std::function<void(const EndReport&)> jobFinished;      // a run's end has been handled
    std::function<void()> refreshFinished;                  // the city refresh's end has been told
    std::function<void(const SyncReport&)> syncFinished{};  // a sync's end (after jobFinished with its run's)
  };

  // `dirs`: the settings file and the area database (base/app_dirs.h);
  // `saveFolder`: where the save dialog first opens. `options` are the runs'
  // (nothing: a job's own, made as each run starts).
  WindowPresenter(WindowView& view, AppDirs dirs, std::filesystem::path saveFolder,
                  std::optional<JobOptions> options = std::nullopt);
  // A run still at work is stopped and a refresh ended; their calls still
  // queued run no more.
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // The observer, in place of all others; AddObserver: one more, told after
  // those before it (a window's own, then a test's).
  void SetObserver(Observer observer) { observers_.assign(1, std::move(observer)); }
  void AddObserver(Observer observer) { observers_.push_back(std::move(observer)); }

  const Conditions& Values() const { return form_.Values(); }
  SearchForm& Form() { return form_; }
  RunState State() const { return run_.State(); }
  bool DatabaseFound() const { return databaseFound_; }
  const AppDirs& Dirs() const { return dirs_; }
  // A run has started and its end has not been handled yet.
  bool Running() const { return session_ != nullptr || sync_ != nullptr; }
  bool Refreshing() const { return refresh_.joinable(); }
  // The output file of the last run started (the proposed name before).
  const std::filesystem::path& OutputFile() const { return output_; }

  // The window is on screen: the per-user folders' warnings, then the
  // settings restored, or the missing database told and the program ended.
  void StartUp();

  // The user's doings on the conditions.
  void AllAreasChanged();
  void AllCorporationTypesChanged();
  void UpdatedOnlyChanged();
  void AreaToggled();
  void CorporationTypeToggled();
  void AreaEntryPicked();
  void ClearClicked();

  // The buttons.
  void StartClicked();
  void CancelClicked();
  void RefreshClicked();
  // The user closes the window: true when it may close now (the settings
  // saved); else it stays (a question answered No, or a run stopping first,
  // whose end ends the program through WindowView::Quit).
  bool CloseAsked();

  // An error that escaped a window's own handler: told in a message box.
  void ReportError(const std::string& text);

 private:
  class Relay;
  struct RefreshEnd;

  // Runs an action of the user; an error it does not catch is reported.
  void Guarded(const std::function<void()>& action);
  // The controls' values in, the reaction, the values, focus and enabled
  // controls out; an error in it reported.
  void React(const std::function<Reaction()>& reaction);
  void ShowEnabled();
  bool ChooseOutputFile();
  // Where the save dialog opens: the last run's file when it can be
  // continued, else the folder last used with the proposed name.
  SaveFileQuestion DialogQuestion() const;
  // What Start runs: a run (new, or continuing its file), or a sync of the
  // list chosen (new, or continuing a stopped one).
  struct RunPlan {
    bool sync = false;
    bool resume = false;
    JobRequest request;  // its output the file chosen
    int pauseMs = 0;     // the pause an unfinished run was started with
  };
  // What Start runs with the file chosen, asked first where there is a
  // choice (continue it, bring the list up to date).
  RunPlan PlanRun(JobRequest request);
  // The presenter asks its own question about `file` once it is chosen.
  bool AsksAbout(const std::filesystem::path& file, bool updatedOnly) const;
  void Begin(RunPlan plan);
  JobOptions OptionsOfRun(int pauseMs) const;
  // Asked from the sync's end before a large closure replaces the list.
  bool ConfirmLargeClosures(const std::vector<LargeClosure>& closures);
  void SaveSettings();
  // Saved when a run starts; a failure is told only when the window closes.
  void SaveSettingsQuietly();
  SettingsRecord SettingsOfWindow() const;
  void FinishClosing();

  // The job's calls, on the window's thread.
  void AreaCountKnown(int areaCount);
  void AreaStarted();
  void BusinessReached(const std::string& areaName, int done, int total);
  void JobEnded();
  void ShowWorkDone();
  // The end message (`said`), then the file opened when asked for.
  void TellOutcome(const EndOfRun& said, const std::filesystem::path& file);
  void BackToIdle();

  void FinishRefresh(const RefreshEnd& end);

  WindowView& view_;
  AppDirs dirs_;
  SaveFolder saveFolder_;
  std::optional<JobOptions> options_;
  SearchForm form_;
  RunControl run_;
  std::vector<Observer> observers_;
  bool databaseFound_ = false;
  std::filesystem::path output_;
  OutputFormat format_ = OutputFormat::Csv;  // the save dialog's type last chosen
  ProgressTracker progress_;
  int shownProgress_ = 0;  // thousandths
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::unique_ptr<Relay> relay_;
  std::unique_ptr<RunSession> session_;
  std::unique_ptr<SyncSession> sync_;
  std::filesystem::path lastFile_;  // the settings' last output file
  std::thread refresh_;
  std::atomic<bool> refreshStop_{false};
  WindowThread thread_;
};

}  // namespace pelun

// The main window: a view over the form model (form/). It turns the user's
// doings into the form's reactions and the run control's events, starts a
// job for the conditions, shows its progress, lets the user stop it, and
// tells how it ended, in the form's words.
//
// The controls and their places come from WindowControls, the job's thread
// from JobBridge.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "areas/city_refresh.h"
#include "engine/job.h"
#include "form/messages.h"
#include "form/run_control.h"
#include "form/search_form.h"
#include "web/app_dirs.h"
#include "win32/conditions_view.h"
#include "win32/job_bridge.h"
#include "win32/keyword_edit.h"
#include "win32/taskbar.h"
#include "win32/window_layout.h"

namespace pelun::win32 {

// What the scenario build puts in the place of the user's desktop. Empty
// members: the real thing.
struct WindowHooks {
  // The save dialog's answer (nothing: cancelled).
  std::function<std::optional<std::wstring>(const SaveDialogTexts&)> chooseSaveFile;
  // Opening the finished file with its program.
  std::function<void(const std::wstring&)> openFile;
  // Told once a job's end has been handled, and once the start-up step has
  // run.
  std::function<void(const JobReport&)> jobFinished;
  std::function<void()> afterShowDone;
};

class MainWindow : public JobBridge::Listener {
 public:
  // The start-up step, posted once the window is on screen (1024 + 100).
  static constexpr UINT kAfterShowMessage = WM_USER + 100;
  static constexpr UINT kEndProgramMessage = WM_APP + 10;
  static constexpr UINT kRefreshProgressMessage = WM_APP + 11;
  static constexpr UINT kRefreshDoneMessage = WM_APP + 12;
  static constexpr const wchar_t* kClassName = L"PelunMainWindow";

  explicit MainWindow(AppDirs dirs, WindowHooks hooks = {});
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Makes the window and shows it; false when it could not be made.
  bool Create(int show);
  HWND Handle() const { return window_; }
  // The message loop's dialog keyboard: Tab, the arrows, Alt+letter.
  bool PreTranslate(MSG& msg) const;

  const WindowControls& Controls() const { return controls_; }
  RunState State() const { return run_.State(); }
  Job* RunningJob() const { return bridge_ ? bridge_->Current() : nullptr; }
  bool TaskbarReady() const { return taskbar_.Ready(); }
  Taskbar& TaskbarProgress() { return taskbar_; }
  bool DatabaseFound() const { return databaseFound_; }
  bool Refreshing() const { return refresh_.joinable(); }
  const std::wstring& SaveFileName() const { return saveFileName_; }
  // What the hidden city refresh button does when clicked.
  void ClickCityRefresh();

  // The error report for an error that escapes the window's creation or its
  // message loop (no window to own it).
  static void ReportStartupError(const std::string& text);

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCreate();
  void OnCommand(int id, int code);
  void OnNotify(const NMHDR& header);
  void OnDpiChanged(UINT dpi, const RECT& suggested);

  // Start-up and closing.
  void FinishStartUp();
  void OnClose();
  void FinishClosing();
  void SaveSettings();
  void EndProgram();

  // The conditions.
  void React(const std::function<Reaction()>& reaction);
  void ShowEnabled();
  void ClearConditions();

  // Start and stop.
  void StartJob();
  bool ChooseOutputFile();
  void AskToStop();
  void RefreshCityTable();
  void FinishRefresh();

  // The job's calls.
  void OnAreaCount(int areaCount) override;
  void OnAreaStarted() override;
  void OnStatus(const std::string& areaName, int done, int total) override;
  void OnEnded(const JobReport& report) override;
  void TellOutcome(const JobReport& report);
  void BackToIdle();

  Answer Show(const Message& message);
  void ReportError(const std::string& text);
  void Guarded(const std::function<void()>& action);
  void SetStatus(const std::string& utf8);
  // The focus left on a control that was just disabled moves on.
  void KeepFocusUsable();

  AppDirs dirs_;
  WindowHooks hooks_;
  HWND window_ = nullptr;
  HWND lastFocus_ = nullptr;  // the control that had the focus when the window was deactivated
  UINT dpi_ = kDesignDpi;
  WindowControls controls_;
  KeywordEdit keyword_;
  std::unique_ptr<ConditionsView> view_;
  std::unique_ptr<SearchForm> form_;
  std::unique_ptr<JobBridge> bridge_;
  RunControl run_;
  Taskbar taskbar_;
  bool databaseFound_ = false;
  bool afterShowPosted_ = false;
  bool comboReacted_ = false;  // the area combo's pick was taken at its selection change
  std::wstring saveFileName_;
  int progressMax_ = 100;
  int progressValue_ = 0;
  std::thread refresh_;
  std::atomic<bool> refreshStop_{false};  // set when the window goes during a refresh
  RefreshResult refreshResult_;
};

}  // namespace pelun::win32

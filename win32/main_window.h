// The Win32 window: a view (form/window_view.h) over the window presenter.
// It holds the controls (WindowControls), turns the window's messages into
// the presenter's calls and carries out what the presenter shows and asks,
// with the W functions.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "form/window_presenter.h"
#include "form/window_view.h"
#include "base/app_dirs.h"
#include "win32/conditions_view.h"
#include "win32/keyword_edit.h"
#include "win32/taskbar.h"
#include "win32/window_layout.h"

namespace pelun::win32 {

// What a test build puts in the place of the user's desktop. Empty members:
// the real thing.
struct WindowHooks {
  std::function<std::optional<SaveFileChoice>(const SaveFileQuestion&)> chooseSaveFile;
  // Opening the finished file with its program; false: it could not be.
  std::function<bool(const std::filesystem::path&)> openFile;
};

class MainWindow : private WindowView {
 public:
  // The start-up step, posted once the window is on screen (1024 + 100).
  static constexpr UINT kAfterShowMessage = WM_USER + 100;
  // A call posted to the window's thread (LPARAM: a std::function<void()>*).
  static constexpr UINT kCallMessage = WM_APP + 1;
  static constexpr UINT kEndProgramMessage = WM_APP + 10;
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
  WindowPresenter& Presenter() { return *presenter_; }
  Taskbar& TaskbarProgress() { return taskbar_; }
  bool TaskbarReady() const { return taskbar_.Ready(); }

  // The error report for an error that escapes the window's creation or its
  // message loop (no window to own it).
  static void ReportStartupError(const std::string& text);

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCreate();
  void OnCommand(int id, int code);
  void OnNotify(const NMHDR& header);
  void OnActivate(bool active);
  void OnDpiChanged(UINT dpi, const RECT& suggested);

  // WindowView.
  void ReadConditions(Conditions& values) override { conditions_->Read(values); }
  void ShowConditions(const Conditions& values) override { conditions_->Show(values); }
  void MoveFocus(Reaction::Focus focus) override { conditions_->MoveFocus(focus); }
  void EnableControls(const EnabledControls& enabled) override;
  void FocusCancel() override;
  void ShowBusy(bool busy) override;
  Answer Ask(const Message& message) override;
  std::optional<SaveFileChoice> ChooseSaveFile(const SaveFileQuestion& question) override;
  void ShowStatus(const std::string& text) override;
  void ShowProgress(std::optional<int> thousandths) override;
  void Alert() override;
  void OpenFile(const std::filesystem::path& file, std::function<void()> failed) override;
  void Quit() override;
  void Post(std::function<void()> call) override;

  WindowHooks hooks_;
  HWND window_ = nullptr;
  HWND lastFocus_ = nullptr;  // the control that had the focus when the window was deactivated
  WindowControls controls_;
  KeywordEdit keyword_;
  std::unique_ptr<ConditionsView> conditions_;
  Taskbar taskbar_;
  bool busy_ = false;
  bool afterShowPosted_ = false;
  bool comboReacted_ = false;  // the area combo's pick was taken at its selection change
  std::unique_ptr<WindowPresenter> presenter_;
};

}  // namespace pelun::win32

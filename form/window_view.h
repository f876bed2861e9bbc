// What a window shows and asks, as the window presenter (window_presenter.h)
// drives it. Each toolkit's window implements this view and nothing more: it
// holds the layout, the widgets and the calls into its toolkit. Its controls
// are made showing the presenter's Values() (the design values). Texts are
// UTF-8; every call but Post comes on the window's thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "form/messages.h"
#include "form/run_control.h"
#include "form/search_form.h"

namespace pelun {

// The user's choice: the path as entered and the type chosen (an index into
// SaveFileQuestion::types).
struct SaveFileChoice {
  std::filesystem::path path;
  std::size_t type = 0;
};

// The save dialog as the presenter asks for it.
struct SaveFileQuestion {
  std::string title;
  std::string proposedName;
  std::filesystem::path folder;  // where it opens
  std::vector<FileType> types;   // in order (messages.h)
  std::size_t chosenType = 0;    // the type chosen when the dialog opens
  // True for an existing file that the presenter asks its own question
  // about once it is chosen (continue its run, bring the list up to date):
  // the dialog does not ask to replace it. Unset: the dialog asks as usual.
  std::function<bool(const SaveFileChoice&)> asksItself;
};

class WindowView {
 public:
  virtual ~WindowView() = default;

  // The conditions: what the controls hold into `values`; `values` into the
  // controls without running their own handlers.
  virtual void ReadConditions(Conditions& values) = 0;
  virtual void ShowConditions(const Conditions& values) = 0;
  virtual void MoveFocus(Reaction::Focus focus) = 0;
  // The controls enabled as `enabled` says (a control that loses the focus
  // passes it on as the toolkit does).
  virtual void EnableControls(const EnabledControls& enabled) = 0;
  // The focus to the Cancel button (a job has started).
  virtual void FocusCancel() = 0;
  // The busy cursor over the window while a job works.
  virtual void ShowBusy(bool busy) = 0;

  // A modal, topmost message box; the answer given.
  virtual Answer Ask(const Message& message) = 0;
  // The save dialog; nothing when cancelled.
  virtual std::optional<SaveFileChoice> ChooseSaveFile(const SaveFileQuestion& question) = 0;
  // The status line (empty: cleared).
  virtual void ShowStatus(const std::string& text) = 0;
  // The bar and the taskbar button: `thousandths` of the work done; nothing:
  // no job (the bar empty, the taskbar's progress cleared).
  virtual void ShowProgress(std::optional<int> thousandths) = 0;
  // A job has ended with something to tell: a beep and the taskbar button
  // flashed.
  virtual void Alert() = 0;
  // Opens `file` with the program the desktop associates with it. When that
  // cannot be done, at once or later, `failed` runs on the window's thread
  // (not when the window is gone by then).
  virtual void OpenFile(const std::filesystem::path& file, std::function<void()> failed) = 0;
  // The program ends (the window closes, the settings already saved).
  virtual void Quit() = 0;

  // Any thread: `call` runs on the window's thread soon, after what is
  // already queued there; it is not waited for. A window that is gone may
  // drop it. (WindowThread builds "run this there and wait" on it.)
  virtual void Post(std::function<void()> call) = 0;
};

}  // namespace pelun

// Drives the window in the scenario build as a user would, with window
// messages on the window's own thread: clicks, the space key on a list row,
// picks in a combo, typed characters. Message boxes are answered as they come
// up (a thread timer runs inside their modal loops) and recorded as they
// looked. Every wait keeps the message loop going.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace pelun::win32 {

// A message box as it came up.
struct SeenBox {
  std::wstring caption;
  std::wstring text;
  char icon = '-';        // 'i' information, 'q' question, 'e' error, '-' none
  bool yesNo = false;     // Yes and No (else OK)
  int defaultButton = 0;  // IDOK, IDYES or IDNO
  bool topmost = false;
  bool expected = true;  // an answer was queued for it
};

class ScenarioDriver {
 public:
  ScenarioDriver();
  ~ScenarioDriver();
  ScenarioDriver(const ScenarioDriver&) = delete;
  ScenarioDriver& operator=(const ScenarioDriver&) = delete;

  // The button the next message box gets (IDOK, IDYES, IDNO). A box with no
  // answer queued gets its default button and counts as unexpected.
  void Answer(int button) { answers_.push_back(button); }
  const std::vector<SeenBox>& Boxes() const { return boxes_; }
  std::size_t PendingAnswers() const { return answers_.size(); }

  // Runs the message loop until `done` holds or `ms` milliseconds have
  // passed; returns whether it held.
  bool Pump(const std::function<bool()>& done, int ms = 120000);
  // Runs the message loop for `ms` milliseconds.
  void Settle(int ms = 100);

  void Click(HWND button);
  // Moves the list's focus to `row` and presses space, toggling its check
  // mark as the user does.
  void ToggleRow(HWND list, int row);
  // Picks entry `index` of a drop-down list as the user does.
  void Pick(HWND window, HWND combo, int index);
  // Types `text` into the focused control, one character message each.
  void Type(HWND edit, const std::wstring& text);

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  void AnswerBoxes();

  UINT_PTR timer_ = 0;
  std::deque<int> answers_;
  std::vector<SeenBox> boxes_;
  std::vector<HWND> handled_;
};

}  // namespace pelun::win32

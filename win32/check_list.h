// A ListView with check boxes as the window's check lists. Only the check
// marks are conditions; the selected (highlighted) row is the current item.
//
// The list's own changes of a check mark (space, a click on the box) are the
// user's toggles. Changes made here are not: while they run, the list's
// notifications are marked as the program's own.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

namespace pelun::win32 {

class CheckList {
 public:
  CheckList() = default;
  explicit CheckList(HWND list) : list_(list) {}

  HWND Handle() const { return list_; }
  int Count() const;
  bool Checked(int row) const;
  void SetChecked(int row, bool checked);
  // The selected row, or -1.
  int Current() const;
  void SetCurrent(int row);
  // Replaces the items (all unchecked).
  void SetItems(const std::vector<std::wstring>& texts);
  std::wstring Text(int row) const;

  // Whether an LVN_ITEMCHANGED notification from this list is the user
  // toggling a check mark.
  bool IsUserToggle(const NMLISTVIEW& change) const;

 private:
  // Marks the list's notifications as the program's own while it lives.
  class Quiet;

  HWND list_ = nullptr;
  mutable int quiet_ = 0;
};

}  // namespace pelun::win32

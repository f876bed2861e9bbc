/*
 * Wraps a Win32 ListView with check boxes, reading and setting marks, the selected row and item
 * texts through ListView messages. Each change made here runs under a Quiet guard that raises
 * quiet_. IsUserToggle therefore reports the LVN_ITEMCHANGED notifications sent during those
 * changes as not the user's.
 */
#include "win32/check_list.h"

namespace pelun::win32 {

class CheckList::Quiet {
 public:
  // quiet_ is mutable so the guard works on a const list; nested guards add up and unwind in turn.
  explicit Quiet(const CheckList& list) : list_(list) { ++list_.quiet_; }
  ~Quiet() { --list_.quiet_; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  const CheckList& list_;
};

int CheckList::Count() const { return ListView_GetItemCount(list_); }

bool CheckList::Checked(int row) const { return ListView_GetCheckState(list_, row) != 0; }

void CheckList::SetChecked(int row, bool checked) {
  // An unchanged mark is not set again, so no notification is sent for it.
  if (Checked(row) == checked) return;
  const Quiet quiet(*this);
  ListView_SetCheckState(list_, row, checked ? TRUE : FALSE);
}

int CheckList::Current() const { return ListView_GetNextItem(list_, -1, LVNI_SELECTED); }

void CheckList::SetCurrent(int row) {
  const Quiet quiet(*this);
  const int current = Current();
  // The old selection is cleared first so that one row at most stays selected. A row of -1 or past
  // the end leaves none selected.
  if (current >= 0 && current != row) ListView_SetItemState(list_, current, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (row >= 0 && row < Count()) {
    ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list_, row, FALSE);
  }
}

void CheckList::SetItems(const std::vector<std::wstring>& texts) {
  const Quiet quiet(*this);
  // Drawing is off while rows are inserted, and the list repaints once afterwards.
  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(list_);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = const_cast<wchar_t*>(texts[i].c_str());
    ListView_InsertItem(list_, &item);
  }
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list_, nullptr, TRUE);
}

std::wstring CheckList::Text(int row) const {
  // Texts longer than 255 characters come back cut to fit the buffer.
  wchar_t buffer[256] = {};
  ListView_GetItemText(list_, row, 0, buffer, static_cast<int>(std::size(buffer)));
  return buffer;
}

bool CheckList::IsUserToggle(const NMLISTVIEW& change) const {
  // Notifications during a Quiet guard, for no row, or without a state change are never user
  // toggles.
  if (quiet_ > 0 || change.iItem < 0 || (change.uChanged & LVIF_STATE) == 0) return false;
  const UINT oldMark = change.uOldState & LVIS_STATEIMAGEMASK;
  const UINT newMark = change.uNewState & LVIS_STATEIMAGEMASK;
  // 0 means "no check box yet" (a row just inserted), not a mark.
  return oldMark != 0 && newMark != 0 && oldMark != newMark;
}

}  // namespace pelun::win32

/*
 * Moves the search conditions between the Win32 controls and a Conditions value. Read copies combo
 * indexes, check states, the keyword (as UTF-8) and both check lists into the values. Show writes
 * them back, sending only states that differ. A list's items are rebuilt only when its fills
 * counter differs from the last one shown. Enable switches the controls between the running-job
 * and idle layouts.
 */
#include "win32/conditions_view.h"

#include <initializer_list>
#include <vector>

#include "win32/wide.h"

namespace pelun::win32 {
namespace {

// Only rows present in both the control and the values are read; extra rows on either side are
// left as they are. The current row is copied even when it is -1.
void ReadList(const CheckList& box, pelun::CheckList& list) {
  for (int i = 0; i < box.Count() && i < list.Count(); ++i)
    list.items[static_cast<std::size_t>(i)].checked = box.Checked(i);
  list.current = box.Current();
}

// Only BST_CHECKED counts; an indeterminate button reads as unchecked.
bool IsChecked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void ShowCheck(HWND button, bool checked) {
  if (IsChecked(button) != checked) SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The selection changes only when it differs, and an index of -1 clears the selection.
void ShowIndex(HWND combo, int index) {
  if (static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)) != index)
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void SetEnabled(std::initializer_list<HWND> controls, bool enabled) {
  for (HWND control : controls) EnableWindow(control, enabled ? TRUE : FALSE);
}

}  // namespace

ConditionsView::ConditionsView(const WindowControls& controls, KeywordEdit& keyword)
    : c_(controls), keyword_(keyword), areas_(controls.clstArea), corporationTypes_(controls.clstCorporationType) {}

void ConditionsView::Read(Conditions& values) const {
  // CB_GETCURSEL gives -1 when no entry is selected.
  values.areaEntry = static_cast<int>(SendMessageW(c_.cmbArea, CB_GETCURSEL, 0, 0));
  ReadList(areas_, values.areas);
  values.allAreas = IsChecked(c_.chkArea);
  values.updatedOnly = IsChecked(c_.chkUpdate);
  values.service = static_cast<int>(SendMessageW(c_.cmbService, CB_GETCURSEL, 0, 0));
  values.keyword = WideToUtf8(keyword_.Text());
  values.keywordAnd = IsChecked(c_.rdoWordAnd);
  ReadList(corporationTypes_, values.corporationTypes);
  values.allCorporationTypes = IsChecked(c_.chkCorporationType);
}

void ConditionsView::ShowList(CheckList& box, const pelun::CheckList& list, std::uint64_t& shownFills) {
  // Both counters start at all ones, so the first Show fills each list. After that, texts are
  // rebuilt only when the values' fills move on. Rebuilt rows start unchecked, and the loop below
  // sets their marks.
  if (shownFills != list.fills) {
    shownFills = list.fills;
    std::vector<std::wstring> texts;
    for (const CheckItem& item : list.items) texts.push_back(Utf8ToWide(item.text));
    box.SetItems(texts);
  }
  // Each SetChecked sends nothing for a mark that already matches.
  for (int i = 0; i < box.Count() && i < list.Count(); ++i)
    box.SetChecked(i, list.items[static_cast<std::size_t>(i)].checked);
  if (box.Current() != list.current) box.SetCurrent(list.current);
}

void ConditionsView::Show(const Conditions& values) {
  ShowCheck(c_.chkUpdate, values.updatedOnly);
  ShowCheck(c_.chkCorporationType, values.allCorporationTypes);
  ShowCheck(c_.chkArea, values.allAreas);
  // Both radio buttons are set explicitly, so exactly one of them ends up checked.
  ShowCheck(c_.rdoWordOr, !values.keywordAnd);
  ShowCheck(c_.rdoWordAnd, values.keywordAnd);
  keyword_.SetText(Utf8ToWide(values.keyword));
  ShowIndex(c_.cmbService, values.service);
  ShowIndex(c_.cmbArea, values.areaEntry);
  ShowList(areas_, values.areas, areaFills_);
  ShowList(corporationTypes_, values.corporationTypes, corporationTypeFills_);
}

void ConditionsView::MoveFocus(Reaction::Focus focus) {
  // Any other focus value leaves the focus where it is.
  if (focus == Reaction::Focus::AreaList) SetFocus(c_.clstArea);
  if (focus == Reaction::Focus::CorporationTypeList) SetFocus(c_.clstCorporationType);
}

void ConditionsView::Enable(const EnabledControls& e) {
  // A false areaConditions disables every condition, whatever searchConditions says, while the
  // three buttons follow their own flags.
  if (!e.areaConditions) {
    // A job starts: the conditions, then the buttons.
    SetEnabled({c_.lblService, c_.lblWord, c_.cmbService, c_.cmbArea, c_.rdoWordOr, c_.rdoWordAnd, c_.txtWord,
                c_.chkArea, c_.chkCorporationType, c_.chkUpdate, c_.clstArea, c_.clstCorporationType},
               false);
    SetEnabled({c_.btnAction}, e.start);
    SetEnabled({c_.btnClear}, e.clear);
    SetEnabled({c_.btnCancel}, e.cancel);
    return;
  }
  // Idle: the area conditions and the buttons, then the rest as the
  // updated-only mode allows.
  SetEnabled({c_.chkArea, c_.chkUpdate, c_.cmbArea, c_.clstArea}, true);
  SetEnabled({c_.btnAction}, e.start);
  SetEnabled({c_.btnClear}, e.clear);
  SetEnabled({c_.btnCancel}, e.cancel);
  SetEnabled({c_.lblService, c_.lblWord, c_.cmbService, c_.rdoWordOr, c_.rdoWordAnd, c_.txtWord, c_.chkCorporationType,
              c_.clstCorporationType},
             e.searchConditions);
}

}  // namespace pelun::win32

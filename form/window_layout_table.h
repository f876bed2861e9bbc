// The main window's layout, whatever toolkit draws it: every control's
// kind, name, caption and place, in tab order, and the window's size. The
// Qt window (ui/), the Win32 window (win32/) and the layout tests all read
// this one table; each toolkit only turns a kind into its own control.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace pelun {

inline constexpr std::string_view kWindowTitle = "Pelun";
inline constexpr int kWindowWidth = 466;  // the client area, at 96 DPI
inline constexpr int kWindowHeight = 422;
inline constexpr int kWindowFontPixels = 12;   // every control's but the check lists'
inline constexpr int kListFontPixels = 13;     // the check lists'
inline constexpr int kListRowHeight = 16;      // a check list's rows
inline constexpr int kDropDownRowHeight = 12;  // a drop-down list's rows, and its selection field's text

// The window's controls, in tab order (the order they are made in).
enum class WindowControl {
  chkArea,
  cmbArea,
  clstArea,
  chkUpdate,
  grp01,
  lblService,
  cmbService,
  lblWord,
  txtWord,
  rdoWordOr,
  rdoWordAnd,
  chkCorporationType,
  clstCorporationType,
  btnAction,
  btnClear,
  btnCancel,
  lblStatus,
  prgBar,
  btnUpdateArea,  // the city table refresh; hidden
};

enum class ControlKind {
  CheckBox,
  DropDown,     // a drop-down list to choose one entry from
  CheckList,    // a list of items, each with a check box
  GroupBox,     // draws a frame; takes no focus
  Label,        // takes no focus
  StatusLabel,  // a label whose text is right-aligned
  KeywordField,
  RadioButton,  // a run of them is one group; one of it is checked
  PushButton,
  ProgressBar,
};

struct ControlRect {
  int left, top, width, height;
};

struct ControlLayout {
  WindowControl control;
  const char* name;  // the control's name (ASCII): the Qt object name, the tests' handle
  ControlKind kind;
  const char* text;   // its caption (UTF-8); "" when it has none
  ControlRect place;  // at 96 DPI, within its parent
  bool inGroup;       // a child of grp01, placed within it; else of the window
  bool enabled = true;
  bool visible = true;
  bool checked = false;  // a radio button checked at first
  int dropDownRows = 0;  // a drop-down list: the rows its dropped-down list shows
};

// Each row: control, name, kind, caption, place {left, top, width, height},
// inGroup, then where they differ from the defaults: enabled, visible,
// checked, dropDownRows.
// clang-format off
inline constexpr std::array<ControlLayout, 19> kWindowLayout = {{
    {WindowControl::chkArea,      "chkArea",      ControlKind::CheckBox,    "地域選択 :",     {14, 14, 77, 12},    false},
    {WindowControl::cmbArea,      "cmbArea",      ControlKind::DropDown,    "",               {97, 10, 113, 20},   false, true, true, false, 20},
    {WindowControl::clstArea,     "clstArea",     ControlKind::CheckList,   "",               {10, 34, 200, 293},  false},
    {WindowControl::chkUpdate,    "chkUpdate",    ControlKind::CheckBox,    "更新された介護事業所のみを取得する", {224, 14, 234, 14}, false},
    {WindowControl::grp01,        "grp01",        ControlKind::GroupBox,    "",               {220, 34, 236, 356}, false},
    {WindowControl::lblService,   "lblService",   ControlKind::Label,       "サービスの種類 :", {12, 12, 87, 12},   true},
    {WindowControl::cmbService,   "cmbService",   ControlKind::DropDown,    "",               {10, 30, 215, 20},   true, true, true, false, 25},
    {WindowControl::lblWord,      "lblWord",      ControlKind::Label,       "キーワード :",   {12, 64, 61, 12},    true},
    {WindowControl::txtWord,      "txtWord",      ControlKind::KeywordField, "",              {10, 82, 215, 20},   true},
    {WindowControl::rdoWordOr,    "rdoWordOr",    ControlKind::RadioButton, "OR検索",         {90, 63, 60, 14},    true, true, true, true},
    {WindowControl::rdoWordAnd,   "rdoWordAnd",   ControlKind::RadioButton, "AND検索",        {156, 63, 68, 14},   true},
    {WindowControl::chkCorporationType, "chkCorporationType", ControlKind::CheckBox, "法人種別 :", {14, 115, 77, 12}, true},
    {WindowControl::clstCorporationType, "clstCorporationType", ControlKind::CheckList, "",   {10, 133, 215, 212}, true},
    {WindowControl::btnAction,    "btnAction",    ControlKind::PushButton,  "取得開始 (&R)",  {10, 333, 99, 28},   false},
    {WindowControl::btnClear,     "btnClear",     ControlKind::PushButton,  "クリア (&N)",    {110, 333, 100, 28}, false},
    {WindowControl::btnCancel,    "btnCancel",    ControlKind::PushButton,  "キャンセル (&C)", {10, 362, 200, 28},  false, false},
    {WindowControl::lblStatus,    "lblStatus",    ControlKind::StatusLabel, "\u3000\u3000\u3000", {430, 393, 24, 12}, false},
    {WindowControl::prgBar,       "prgBar",       ControlKind::ProgressBar, "",               {0, 406, 466, 16},   false},
    {WindowControl::btnUpdateArea, "btnUpdateArea", ControlKind::PushButton, "ｴﾘｱ",          {14, -9, 30, 17},    false, false, false},
}};
// clang-format on

// The layout of `control`.
constexpr const ControlLayout& LayoutOf(WindowControl control) {
  return kWindowLayout[static_cast<std::size_t>(control)];
}

// Whether a control of `kind` takes the keyboard focus (is in the tab order).
constexpr bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::GroupBox && kind != ControlKind::Label && kind != ControlKind::StatusLabel;
}

namespace layout_checks {
constexpr bool InEnumOrder() {
  for (std::size_t i = 0; i < kWindowLayout.size(); ++i)
    if (static_cast<std::size_t>(kWindowLayout[i].control) != i) return false;
  return true;
}
static_assert(InEnumOrder(), "kWindowLayout lists the controls in WindowControl's order");
}  // namespace layout_checks

}  // namespace pelun

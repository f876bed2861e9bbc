// The main window's controls: where each sits, its font, its texts, the
// combos' entries and the tab order. Nothing here reacts to anything.
//
// Places, texts and order are the layout's (form/window_layout_table.h), at
// 96 pixels per inch; Place() scales them to the monitor's DPI. The group box's eight controls are the window's
// children like every other (placed inside the box), so that the dialog
// keyboard handling walks them in tab order.
#pragma once

#include <windows.h>

#include <string>

#include "form/window_layout_table.h"

namespace pelun::win32 {

inline constexpr UINT kDesignDpi = 96;

// The controls' ids: from 101 on, in the layout's order.
constexpr int IdOf(WindowControl control) { return 101 + static_cast<int>(control); }

enum ControlId : int {
  kChkArea = IdOf(WindowControl::chkArea),
  kCmbArea = IdOf(WindowControl::cmbArea),
  kClstArea = IdOf(WindowControl::clstArea),
  kChkUpdate = IdOf(WindowControl::chkUpdate),
  kGrp01 = IdOf(WindowControl::grp01),
  kLblService = IdOf(WindowControl::lblService),
  kCmbService = IdOf(WindowControl::cmbService),
  kLblWord = IdOf(WindowControl::lblWord),
  kTxtWord = IdOf(WindowControl::txtWord),
  kRdoWordOr = IdOf(WindowControl::rdoWordOr),
  kRdoWordAnd = IdOf(WindowControl::rdoWordAnd),
  kChkCorporationType = IdOf(WindowControl::chkCorporationType),
  kClstCorporationType = IdOf(WindowControl::clstCorporationType),
  kBtnAction = IdOf(WindowControl::btnAction),
  kBtnClear = IdOf(WindowControl::btnClear),
  kBtnCancel = IdOf(WindowControl::btnCancel),
  kLblStatus = IdOf(WindowControl::lblStatus),
  kPrgBar = IdOf(WindowControl::prgBar),
  kBtnUpdateArea = IdOf(WindowControl::btnUpdateArea),
};

// The first of the window's fonts that this system has: "ＭＳ Ｐゴシック",
// then Yu Gothic UI, Meiryo UI, MS UI Gothic, and IPAPGothic or IPAGothic
// (wine with Debian's fonts-ipafont).
std::wstring WindowFontFace();

// The DPI of `window`'s monitor (Windows 10's GetDpiForWindow where there is
// one), else of the screen; the system's for a null window.
UINT DpiOf(HWND window);

// `pixels` at 96 DPI, at `dpi`.
int Scale(int pixels, UINT dpi);

struct WindowControls {
  HWND chkArea = nullptr;
  HWND cmbArea = nullptr;
  HWND clstArea = nullptr;
  HWND chkUpdate = nullptr;
  HWND grp01 = nullptr;
  HWND lblService = nullptr;
  HWND cmbService = nullptr;
  HWND lblWord = nullptr;
  HWND txtWord = nullptr;
  HWND rdoWordOr = nullptr;
  HWND rdoWordAnd = nullptr;
  HWND chkCorporationType = nullptr;
  HWND clstCorporationType = nullptr;
  HWND btnAction = nullptr;
  HWND btnClear = nullptr;
  HWND btnCancel = nullptr;
  HWND lblStatus = nullptr;
  HWND prgBar = nullptr;
  HWND btnUpdateArea = nullptr;  // the city table refresh; hidden

  HFONT font12 = nullptr;  // the window's font
  HFONT font13 = nullptr;  // the check lists'

  WindowControls() = default;
  ~WindowControls();
  WindowControls(const WindowControls&) = delete;
  WindowControls& operator=(const WindowControls&) = delete;

  // Makes the controls as children of `window`, in tab order, with their
  // texts and the combos' entries, and places them for `dpi`.
  void Create(HWND window, UINT dpi);
  // Places every control and sets the fonts for `dpi` (at creation and when
  // the window moves to a monitor of another DPI).
  void Place(UINT dpi);
  // The status label's text, the label sized to it and grown to the left
  // from its right edge.
  void SetStatus(const std::wstring& text);

 private:
  UINT dpi_ = kDesignDpi;
};

// The window's size for a client area of kWindowWidth x kWindowHeight at
// `dpi`, with its style.
SIZE WindowSizeFor(DWORD style, DWORD exStyle, UINT dpi);

}  // namespace pelun::win32

#include "win32/window_layout.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <vector>

#include "form/search_form.h"
#include "win32/wide.h"

namespace pelun::win32 {
namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The window's member that holds each control, in the layout's order.
constexpr std::array<HWND WindowControls::*, kWindowLayout.size()> kMembers = {
    &WindowControls::chkArea,
    &WindowControls::cmbArea,
    &WindowControls::clstArea,
    &WindowControls::chkUpdate,
    &WindowControls::grp01,
    &WindowControls::lblService,
    &WindowControls::cmbService,
    &WindowControls::lblWord,
    &WindowControls::txtWord,
    &WindowControls::rdoWordOr,
    &WindowControls::rdoWordAnd,
    &WindowControls::chkCorporationType,
    &WindowControls::clstCorporationType,
    &WindowControls::btnAction,
    &WindowControls::btnClear,
    &WindowControls::btnCancel,
    &WindowControls::lblStatus,
    &WindowControls::prgBar,
    &WindowControls::btnUpdateArea,
};

const wchar_t* ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::DropDown:
      return WC_COMBOBOXW;
    case ControlKind::CheckList:
      return WC_LISTVIEWW;
    case ControlKind::Label:
    case ControlKind::StatusLabel:
      return WC_STATICW;
    case ControlKind::KeywordField:
      return WC_EDITW;
    case ControlKind::ProgressBar:
      return PROGRESS_CLASSW;
    case ControlKind::CheckBox:
    case ControlKind::GroupBox:
    case ControlKind::RadioButton:
    case ControlKind::PushButton:
      break;
  }
  return WC_BUTTONW;
}

// The control's styles. Every control that takes the focus starts a group
// of the dialog keyboard's, but for a radio button after another (the
// arrows move between them).
DWORD StyleOf(std::size_t at) {
  const ControlLayout& layout = kWindowLayout[at];
  DWORD group = WS_TABSTOP | WS_GROUP;
  if (layout.kind == ControlKind::RadioButton && at > 0 && kWindowLayout[at - 1].kind == ControlKind::RadioButton)
    group = WS_TABSTOP;
  DWORD style = layout.visible ? kChild : WS_CHILD;
  if (!layout.enabled) style |= WS_DISABLED;
  switch (layout.kind) {
    case ControlKind::CheckBox:
      return style | group | BS_AUTOCHECKBOX;
    case ControlKind::DropDown:
      return style | group | WS_VSCROLL | CBS_DROPDOWNLIST;
    case ControlKind::CheckList:
      return style | group | WS_BORDER | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
             LVS_NOSORTHEADER;
    case ControlKind::GroupBox:
      return style | BS_GROUPBOX;
    case ControlKind::Label:
      return style | SS_LEFT | SS_NOPREFIX;
    case ControlKind::StatusLabel:
      return style | SS_RIGHT | SS_NOPREFIX;
    case ControlKind::KeywordField:
      return style | group | ES_AUTOHSCROLL;
    case ControlKind::RadioButton:
      return style | group | BS_AUTORADIOBUTTON;
    case ControlKind::PushButton:
      // The hidden refresh button is out of the keyboard's way.
      return style | (layout.visible ? group : 0) | BS_PUSHBUTTON;
    case ControlKind::ProgressBar:
      break;
  }
  return style;
}

DWORD ExStyleOf(ControlKind kind) {
  return kind == ControlKind::CheckList || kind == ControlKind::KeywordField ? WS_EX_CLIENTEDGE : 0;
}

int CALLBACK FoundFont(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool HasFont(const wchar_t* face) {
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(query.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &query, FoundFont, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

HFONT MakeFont(int pixels, UINT dpi) {
  static const std::wstring face = WindowFontFace();
  LOGFONTW font{};
  font.lfHeight = -Scale(pixels, dpi);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = SHIFTJIS_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

// The width of `text` in `font`, drawn in `control`.
int TextWidth(HWND control, HFONT font, const std::wstring& text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return extent.cx;
}

// The height of a line of `font`.
int LineHeight(HWND control, HFONT font) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return metrics.tmHeight;
}

void AddEntries(HWND combo, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries)
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(entry).c_str()));
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

void PrepareList(HWND list) {
  ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 100;
  ListView_InsertColumn(list, 0, &column);
}

// A list's rows are kListRowHeight pixels high: a small image list of that
// height sets them.
void SetRowHeight(HWND list, UINT dpi) {
  HIMAGELIST rows = ImageList_Create(1, Scale(kListRowHeight, dpi), ILC_COLOR, 0, 1);
  HIMAGELIST old = ListView_SetImageList(list, rows, LVSIL_SMALL);
  if (old != nullptr) ImageList_Destroy(old);
  RECT client;
  GetClientRect(list, &client);
  ListView_SetColumnWidth(list, 0, client.right - client.left - GetSystemMetrics(SM_CXVSCROLL));
}

}  // namespace

std::wstring WindowFontFace() {
  for (const wchar_t* face : {L"ＭＳ Ｐゴシック", L"MS PGothic", L"Yu Gothic UI", L"Meiryo UI", L"MS UI Gothic",
                              L"IPAPGothic", L"IPAGothic"}) {
    if (HasFont(face)) return face;
  }
  return L"MS Shell Dlg 2";
}

UINT DpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get != nullptr && window != nullptr) {
    if (const UINT dpi = get(window); dpi != 0) return dpi;
  }
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

int Scale(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(kDesignDpi)); }

WindowControls::~WindowControls() {
  for (HWND list : {clstArea, clstCorporationType}) {
    if (list != nullptr && IsWindow(list)) {
      HIMAGELIST rows = ListView_SetImageList(list, nullptr, LVSIL_SMALL);
      if (rows != nullptr) ImageList_Destroy(rows);
    }
  }
  if (font12 != nullptr) DeleteObject(font12);
  if (font13 != nullptr) DeleteObject(font13);
}

void WindowControls::Create(HWND window, UINT dpi) {
  const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
  // In the layout's order: creating them in it makes it the dialog
  // keyboard's order. The labels sit where they are drawn; they take no focus.
  for (std::size_t at = 0; at < kWindowLayout.size(); ++at) {
    const ControlLayout& layout = kWindowLayout[at];
    this->*kMembers[at] = CreateWindowExW(
        ExStyleOf(layout.kind), ClassOf(layout.kind), Utf8ToWide(layout.text).c_str(), StyleOf(at), 0, 0, 0, 0, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdOf(layout.control))), instance, nullptr);
    if (layout.checked) SendMessageW(this->*kMembers[at], BM_SETCHECK, BST_CHECKED, 0);
  }
  // The box is drawn beneath the controls inside it.
  SetWindowPos(grp01, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  AddEntries(cmbArea, AreaEntries());
  SendMessageW(cmbArea, CB_SETMINVISIBLE, static_cast<WPARAM>(LayoutOf(WindowControl::cmbArea).dropDownRows), 0);
  AddEntries(cmbService, ServiceEntries());
  SendMessageW(cmbService, CB_SETMINVISIBLE, static_cast<WPARAM>(LayoutOf(WindowControl::cmbService).dropDownRows), 0);
  PrepareList(clstArea);
  PrepareList(clstCorporationType);
  SendMessageW(prgBar, PBM_SETRANGE32, 0, 100);
  SendMessageW(prgBar, PBM_SETPOS, 0, 0);
  Place(dpi);
}

void WindowControls::Place(UINT dpi) {
  dpi_ = dpi;
  HFONT oldWindowFont = font12;
  HFONT oldListFont = font13;
  font12 = MakeFont(kWindowFontPixels, dpi);
  font13 = MakeFont(kListFontPixels, dpi);
  const ControlRect& box = LayoutOf(WindowControl::grp01).place;
  for (std::size_t at = 0; at < kWindowLayout.size(); ++at) {
    const ControlLayout& layout = kWindowLayout[at];
    const HWND control = this->*kMembers[at];
    const int left = layout.place.left + (layout.inGroup ? box.left : 0);
    const int top = layout.place.top + (layout.inGroup ? box.top : 0);
    // A drop-down list's height holds its dropped-down list.
    const int height = layout.place.height + kDropDownRowHeight * layout.dropDownRows;
    const HFONT font = layout.kind == ControlKind::CheckList ? font13 : font12;
    // A label, check box or radio button is never narrower than its text in
    // the font this system has (a fallback face may be wider than the
    // design's).
    int width = Scale(layout.place.width, dpi);
    const bool label = layout.kind == ControlKind::Label;
    const bool checkable = layout.kind == ControlKind::CheckBox || layout.kind == ControlKind::RadioButton;
    if (label || checkable) {
      const int needed = TextWidth(control, font, Utf8ToWide(layout.text)) +
                         (checkable ? GetSystemMetrics(SM_CXMENUCHECK) + Scale(6, dpi) : Scale(2, dpi));
      if (needed > width) width = needed;
    }
    MoveWindow(control, Scale(left, dpi), Scale(top, dpi), width, Scale(height, dpi), FALSE);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  // The combos' selection fields and dropped-down rows: 12 pixels of text.
  for (const WindowControl combo : {WindowControl::cmbArea, WindowControl::cmbService}) {
    const HWND handle = this->*kMembers[static_cast<std::size_t>(combo)];
    SendMessageW(handle, CB_SETITEMHEIGHT, 0, Scale(kDropDownRowHeight, dpi));
    SendMessageW(handle, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), Scale(LayoutOf(combo).place.height, dpi) - 6);
  }
  SetRowHeight(clstArea, dpi);
  SetRowHeight(clstCorporationType, dpi);
  SetStatus(TextOf(lblStatus));
  if (oldWindowFont != nullptr) DeleteObject(oldWindowFont);
  if (oldListFont != nullptr) DeleteObject(oldListFont);
}

void WindowControls::SetStatus(const std::wstring& text) {
  // Sized to its text and grown to the left from its right edge, as high as
  // a line of its font (descenders included), resting on the bar; never
  // wider than the window.
  const ControlRect& place = LayoutOf(WindowControl::lblStatus).place;
  const int right = Scale(place.left + place.width, dpi_);
  const int width = std::min(TextWidth(lblStatus, font12, text) + 1, right);
  const int height = std::max(LineHeight(lblStatus, font12), Scale(place.height, dpi_));
  const int top = std::min(Scale(place.top, dpi_), Scale(LayoutOf(WindowControl::prgBar).place.top, dpi_) - height);
  SetWindowTextW(lblStatus, text.c_str());
  MoveWindow(lblStatus, right - width, top, width, height, FALSE);
  // The row is drawn again, so that a shorter text leaves nothing behind.
  const RECT row{0, top, right, top + height};
  InvalidateRect(GetParent(lblStatus), &row, TRUE);
  InvalidateRect(lblStatus, nullptr, TRUE);
}

SIZE WindowSizeFor(DWORD style, DWORD exStyle, UINT dpi) {
  RECT r{0, 0, Scale(kWindowWidth, dpi), Scale(kWindowHeight, dpi)};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace pelun::win32

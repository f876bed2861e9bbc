#include "win32/window_layout.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <vector>

#include "form/search_form.h"
#include "win32/wide.h"

namespace pelun::win32 {
namespace {

// One control: its member, class, text, styles and place at 96 DPI, within
// the window or (inGroup) within grp01.
struct ControlSpec {
  HWND WindowControls::*member;
  int id;
  const wchar_t* className;
  const wchar_t* text;
  DWORD style;
  DWORD exStyle;
  int left, top, width, height;
  bool inGroup;
  bool listFont;  // the check lists' font
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kList = kChild | WS_TABSTOP | WS_GROUP | WS_BORDER | LVS_REPORT | LVS_NOCOLUMNHEADER |
                        LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;
constexpr DWORD kDropDown = kChild | WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST;
constexpr DWORD kCheck = kChild | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX;
constexpr DWORD kButton = kChild | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON;
constexpr DWORD kLabel = kChild | SS_LEFT | SS_NOPREFIX;

constexpr int kGroupLeft = 220;
constexpr int kGroupTop = 34;

// In tab order: creating them in this order makes it the dialog keyboard's
// order. The labels sit where they are drawn; they take no focus.
const std::array<ControlSpec, 19> kControls = {{
    {&WindowControls::chkArea, kChkArea, WC_BUTTONW, L"地域選択 :", kCheck, 0, 14, 14, 77, 12, false, false},
    {&WindowControls::cmbArea, kCmbArea, WC_COMBOBOXW, L"", kDropDown, 0, 97, 10, 113, 20, false, false},
    {&WindowControls::clstArea, kClstArea, WC_LISTVIEWW, L"", kList, WS_EX_CLIENTEDGE, 10, 34, 200, 293, false, true},
    {&WindowControls::chkUpdate, kChkUpdate, WC_BUTTONW, L"更新された介護事業所のみを取得する", kCheck, 0, 224, 14,
     234, 14, false, false},
    {&WindowControls::grp01, kGrp01, WC_BUTTONW, L"", kChild | BS_GROUPBOX, 0, 220, 34, 236, 356, false, false},
    {&WindowControls::lblService, kLblService, WC_STATICW, L"サービスの種類 :", kLabel, 0, 12, 12, 87, 12, true,
     false},
    {&WindowControls::cmbService, kCmbService, WC_COMBOBOXW, L"", kDropDown, 0, 10, 30, 215, 20, true, false},
    {&WindowControls::lblWord, kLblWord, WC_STATICW, L"キーワード :", kLabel, 0, 12, 64, 61, 12, true, false},
    {&WindowControls::txtWord, kTxtWord, WC_EDITW, L"", kChild | WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL,
     WS_EX_CLIENTEDGE, 10, 82, 215, 20, true, false},
    {&WindowControls::rdoWord1, kRdoWord1, WC_BUTTONW, L"OR検索", kChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON,
     0, 90, 63, 60, 14, true, false},
    {&WindowControls::rdoWord2, kRdoWord2, WC_BUTTONW, L"AND検索", kChild | WS_TABSTOP | BS_AUTORADIOBUTTON, 0, 156,
     63, 68, 14, true, false},
    {&WindowControls::chkCompany, kChkCompany, WC_BUTTONW, L"法人種別 :", kCheck, 0, 14, 115, 77, 12, true, false},
    {&WindowControls::clstCompany, kClstCompany, WC_LISTVIEWW, L"", kList, WS_EX_CLIENTEDGE, 10, 133, 215, 212, true,
     true},
    {&WindowControls::btnAction, kBtnAction, WC_BUTTONW, L"取得開始 (&R)", kButton, 0, 10, 333, 99, 28, false, false},
    {&WindowControls::btnClear, kBtnClear, WC_BUTTONW, L"クリア (&N)", kButton, 0, 110, 333, 100, 28, false, false},
    {&WindowControls::btnCancel, kBtnCancel, WC_BUTTONW, L"キャンセル (&C)", kButton | WS_DISABLED, 0, 10, 362, 200,
     28, false, false},
    {&WindowControls::lblStatus, kLblStatus, WC_STATICW, L"\u3000\u3000\u3000", kChild | SS_RIGHT | SS_NOPREFIX, 0,
     430, 393, 24, 12, false, false},
    {&WindowControls::prgBar, kPrgBar, PROGRESS_CLASSW, L"", kChild, 0, 0, 406, 466, 16, false, false},
    {&WindowControls::btnUpdateArea, kBtnUpdateArea, WC_BUTTONW, L"ｴﾘｱ", WS_CHILD | WS_DISABLED | BS_PUSHBUTTON, 0, 14,
     -9, 30, 17, false, false},
}};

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

// A list's rows are 16 pixels high: a small image list of that height sets
// them.
void SetRowHeight(HWND list, UINT dpi) {
  HIMAGELIST rows = ImageList_Create(1, Scale(16, dpi), ILC_COLOR, 0, 1);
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
  for (HWND list : {clstArea, clstCompany}) {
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
  for (const ControlSpec& spec : kControls) {
    this->*spec.member =
        CreateWindowExW(spec.exStyle, spec.className, spec.text, spec.style, 0, 0, 0, 0, window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), instance, nullptr);
  }
  // The box is drawn beneath the controls inside it.
  SetWindowPos(grp01, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  AddEntries(cmbArea, AreaEntries());
  SendMessageW(cmbArea, CB_SETMINVISIBLE, 20, 0);
  AddEntries(cmbService, ServiceEntries());
  SendMessageW(cmbService, CB_SETMINVISIBLE, 25, 0);
  PrepareList(clstArea);
  PrepareList(clstCompany);
  SendMessageW(rdoWord1, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(prgBar, PBM_SETRANGE32, 0, 100);
  SendMessageW(prgBar, PBM_SETPOS, 0, 0);
  Place(dpi);
}

void WindowControls::Place(UINT dpi) {
  dpi_ = dpi;
  HFONT old12 = font12;
  HFONT old13 = font13;
  font12 = MakeFont(12, dpi);
  font13 = MakeFont(13, dpi);
  for (const ControlSpec& spec : kControls) {
    const HWND control = this->*spec.member;
    const int left = spec.left + (spec.inGroup ? kGroupLeft : 0);
    const int top = spec.top + (spec.inGroup ? kGroupTop : 0);
    int height = spec.height;
    // A drop-down list's height holds its dropped-down list.
    if (spec.id == kCmbArea || spec.id == kCmbService) height = spec.height + 12 * (spec.id == kCmbArea ? 20 : 25);
    const HFONT font = spec.listFont ? font13 : font12;
    // A label, check box or radio button is never narrower than its text in
    // the font this system has (a fallback face may be wider than the
    // design's).
    int width = Scale(spec.width, dpi);
    const bool label = spec.id == kLblService || spec.id == kLblWord;
    const bool box = spec.id == kChkArea || spec.id == kChkUpdate || spec.id == kChkCompany || spec.id == kRdoWord1 ||
                     spec.id == kRdoWord2;
    if (label || box) {
      const int needed =
          TextWidth(control, font, spec.text) + (box ? GetSystemMetrics(SM_CXMENUCHECK) + Scale(6, dpi) : Scale(2, dpi));
      if (needed > width) width = needed;
    }
    MoveWindow(control, Scale(left, dpi), Scale(top, dpi), width, Scale(height, dpi), FALSE);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  // The combos' selection fields and dropped-down rows: 12 pixels of text.
  for (HWND combo : {cmbArea, cmbService}) {
    SendMessageW(combo, CB_SETITEMHEIGHT, 0, Scale(12, dpi));
    SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), Scale(20, dpi) - 6);
  }
  SetRowHeight(clstArea, dpi);
  SetRowHeight(clstCompany, dpi);
  SetStatus(TextOf(lblStatus));
  if (old12 != nullptr) DeleteObject(old12);
  if (old13 != nullptr) DeleteObject(old13);
}

void WindowControls::SetStatus(const std::wstring& text) {
  // Sized to its text and grown to the left from its right edge, as high as
  // a line of its font (descenders included), resting on the bar; never
  // wider than the window.
  const int right = Scale(430 + 24, dpi_);
  const int width = std::min(TextWidth(lblStatus, font12, text) + 1, right);
  const int height = std::max(LineHeight(lblStatus, font12), Scale(12, dpi_));
  const int top = std::min(Scale(393, dpi_), Scale(406, dpi_) - height);
  SetWindowTextW(lblStatus, text.c_str());
  MoveWindow(lblStatus, right - width, top, width, height, FALSE);
  // The row is drawn again, so that a shorter text leaves nothing behind.
  const RECT row{0, top, right, top + height};
  InvalidateRect(GetParent(lblStatus), &row, TRUE);
  InvalidateRect(lblStatus, nullptr, TRUE);
}

SIZE WindowSizeFor(DWORD style, DWORD exStyle, UINT dpi) {
  RECT r{0, 0, Scale(kClientWidth, dpi), Scale(kClientHeight, dpi)};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace pelun::win32

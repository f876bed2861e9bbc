/*
 * Holds the keyword field to a length limit as the user edits it. It subclasses an edit control,
 * and on each change it passes the last accepted text, the new text and the caret to FitKeyword.
 * If the result differs, it writes the cut text back, puts the caret where the call left it and
 * beeps. The `setting_` flag stops the field's own writes from being cut again. The subclass
 * procedure also makes a double click select everything and opens the input method when the field
 * takes the focus.
 */
#include "win32/keyword_edit.h"

#include <commctrl.h>
#include <imm.h>

#include "form/keyword_limit.h"
#include "win32/wide.h"

namespace pelun::win32 {
namespace {

constexpr UINT_PTR kSubclassId = 1;

// wchar_t is 16 bits on Windows, so copying element by element carries each UTF-16 unit over
// unchanged, surrogates included.
std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::wstring W(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

KeywordEdit::~KeywordEdit() {
  // The subclass is removed only while the control still exists; once its window is destroyed
  // there is nothing to detach.
  if (edit_ != nullptr && IsWindow(edit_)) RemoveWindowSubclass(edit_, &KeywordEdit::Proc, kSubclassId);
}

void KeywordEdit::Attach(HWND edit) {
  edit_ = edit;
  accepted_ = TextOf(edit);
  SetWindowSubclass(edit_, &KeywordEdit::Proc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

std::wstring KeywordEdit::Text() const { return TextOf(edit_); }

void KeywordEdit::SetText(const std::wstring& text) {
  accepted_ = text;
  // SetWindowTextW makes the edit send EN_CHANGE at once, which reaches FollowChange; `setting_`
  // keeps that echo from being cut again as if the user had typed it.
  if (TextOf(edit_) == text) return;
  setting_ = true;
  SetWindowTextW(edit_, text.c_str());
  setting_ = false;
}

void KeywordEdit::FollowChange() {
  if (setting_) return;
  const std::wstring after = TextOf(edit_);
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // The end of the selection serves as the caret; FitKeyword's result places the caret after a
  // cut.
  int caret = static_cast<int>(end);
  const std::wstring kept = W(FitKeyword(U16(accepted_), U16(after), caret));
  // The fitted text becomes the new baseline even when nothing was cut, so the next edit is
  // measured against it.
  accepted_ = kept;
  if (kept == after) return;
  setting_ = true;
  SetWindowTextW(edit_, kept.c_str());
  SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(caret), static_cast<LPARAM>(caret));
  setting_ = false;
  MessageBeep(MB_OK);
}

LRESULT CALLBACK KeywordEdit::Proc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_LBUTTONDBLCLK: {
      const LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
      // Selecting everything after the default handling replaces the single word that a double
      // click would select.
      SendMessageW(edit, EM_SETSEL, 0, -1);
      return result;
    }
    case WM_SETFOCUS: {
      const LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
      // The input method on, in hiragana.
      if (HIMC context = ImmGetContext(edit); context != nullptr) {
        ImmSetOpenStatus(context, TRUE);
        DWORD conversion = 0;
        DWORD sentence = 0;
        // The current mode is read only to keep its sentence mode; the conversion mode is replaced
        // outright.
        ImmGetConversionStatus(context, &conversion, &sentence);
        ImmSetConversionStatus(context, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE, sentence);
        ImmReleaseContext(edit, context);
      }
      return result;
    }
    default:
      return DefSubclassProc(edit, message, wParam, lParam);
  }
}

}  // namespace pelun::win32

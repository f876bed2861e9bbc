// The keyword field: at most 50 bytes of code page 932 text, cut between
// whole characters as it is typed or pasted (the form's keyword limit); a
// double click selects the whole text; the input method opens in hiragana.
#pragma once

#include <windows.h>

#include <string>

namespace pelun::win32 {

class KeywordEdit {
 public:
  KeywordEdit() = default;
  ~KeywordEdit();
  KeywordEdit(const KeywordEdit&) = delete;
  KeywordEdit& operator=(const KeywordEdit&) = delete;

  void Attach(HWND edit);
  HWND Handle() const { return edit_; }

  std::wstring Text() const;
  // Shows `text` as it is (the form keeps it within the limit).
  void SetText(const std::wstring& text);
  // The field's EN_CHANGE: an edit that went past the limit is cut back.
  void FollowChange();

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

  HWND edit_ = nullptr;
  std::wstring accepted_;
  bool setting_ = false;
};

}  // namespace pelun::win32

#include "win32/message_box.h"

#include "win32/wide.h"

namespace pelun::win32 {

UINT MessageBoxFlags(const Message& message) {
  UINT flags = MB_TOPMOST | MB_SETFOREGROUND;
  switch (message.icon) {
    case MessageIcon::None:
      break;
    case MessageIcon::Information:
      flags |= MB_ICONINFORMATION;
      break;
    case MessageIcon::Question:
      flags |= MB_ICONQUESTION;
      break;
    case MessageIcon::Error:
      flags |= MB_ICONERROR;
      break;
  }
  if (message.buttons == MessageButtons::YesNo) {
    flags |= MB_YESNO;
    if (message.defaultAnswer == Answer::No) flags |= MB_DEFBUTTON2;
  } else {
    flags |= MB_OK;
  }
  return flags;
}

Answer ShowMessage(HWND owner, const Message& message) {
  const std::wstring text = Wide(message.text);
  const std::wstring caption = Wide(message.caption);
  switch (MessageBoxW(owner, text.c_str(), caption.c_str(), MessageBoxFlags(message))) {
    case IDYES:
      return Answer::Yes;
    case IDNO:
      return Answer::No;
    default:
      return message.buttons == MessageButtons::YesNo ? Answer::No : Answer::Ok;
  }
}

}  // namespace pelun::win32

// The window's messages as topmost modal message boxes.
#pragma once

#include <windows.h>

#include "form/messages.h"

namespace pelun::win32 {

// The MessageBoxW flags of `message`: its icon, its buttons, No as the
// default where the message says so, topmost.
UINT MessageBoxFlags(const Message& message);

// Shows `message` owned by `owner` and returns the button pressed.
Answer ShowMessage(HWND owner, const Message& message);

}  // namespace pelun::win32

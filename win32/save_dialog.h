// The save dialog for the output file (IFileSaveDialog): its title, the one
// CSV filter, the proposed name, and the question before an existing file is
// overwritten. The chosen name comes back as typed (the window adds ".csv").
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "form/messages.h"

namespace pelun::win32 {

// The dialog's options: the overwrite question, file system paths only.
DWORD SaveDialogOptions();

// The chosen path, or nothing when the user cancelled.
std::optional<std::wstring> ChooseSaveFile(HWND owner, const SaveDialogTexts& texts);

}  // namespace pelun::win32

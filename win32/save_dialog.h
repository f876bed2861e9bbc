// The save dialog for the output file (IFileSaveDialog): its title, its file
// types, the proposed name and folder, and the question before an existing
// file is overwritten (none for a file the presenter asks its own question
// about, SaveFileQuestion::asksItself). The chosen name comes back as typed (the presenter
// adds the type's extension), with the type chosen.
#pragma once

#include <windows.h>

#include <optional>

#include "form/window_view.h"

namespace pelun::win32 {

// The dialog's options: the overwrite question, file system paths only.
DWORD SaveDialogOptions();

// The choice, or nothing when the user cancelled.
std::optional<SaveFileChoice> ChooseSaveFile(HWND owner, const SaveFileQuestion& question);

}  // namespace pelun::win32

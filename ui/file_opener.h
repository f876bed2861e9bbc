// Opens a file with the program the desktop associates with it, and tells
// when that could not be done.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace pelun {

// On Linux through xdg-open, whose answer is awaited without blocking the
// window: when it cannot be started, or ends with a failure (no program for
// the file's type, the file gone), `failed` runs on the window's thread,
// unless `context` is gone by then. Elsewhere through the platform's shell,
// which answers at once. xdg-open is never stopped by the program: a
// program it opened the file in stays open when the window closes.
void OpenWithAssociatedProgram(const QString& file, QObject* context, std::function<void()> failed);

}  // namespace pelun

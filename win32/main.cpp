// pelun.exe: the window over the acquisition engine and the area database,
// for Windows.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <exception>
#include <stdexcept>

#include "form/messages.h"
#include "base/app_dirs.h"
#include "base/paths.h"
#include "win32/main_window.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  // One instance at a time: the second ends at once, showing nothing.
  SetLastError(ERROR_SUCCESS);
  const HANDLE instanceMutex = CreateMutexW(nullptr, TRUE, L"pelun_to_csv");
  // A second copy finds the named mutex already there (ERROR_ALREADY_EXISTS), and clearing the
  // last error first keeps an older code from being read as that.
  if (instanceMutex == nullptr || GetLastError() != ERROR_SUCCESS) {
    if (instanceMutex != nullptr) CloseHandle(instanceMutex);
    return 1;
  }
  pelun::AppDirs dirs = pelun::PlanAppDirs(pelun::ExecutableDir(), pelun::UserEnvironment::FromProcess());
  pelun::PrepareSettingsDir(dirs);
  pelun::PrepareDatabase(dirs);

  // CoUninitialize below runs only when this succeeded, and S_FALSE counts as success, so the
  // calls stay balanced.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  try {
    pelun::win32::MainWindow frmMain(dirs);
    if (!frmMain.Create(show)) throw std::runtime_error(pelun::WindowNotMadeText());
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      // Keys taken by the dialog keyboard handling are neither translated nor dispatched again.
      if (frmMain.PreTranslate(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  } catch (const std::exception& e) {
    // The window is already destroyed here, so the report has no owner window.
    pelun::win32::MainWindow::ReportStartupError(e.what());
  } catch (...) {
    pelun::win32::MainWindow::ReportStartupError({});
  }
  if (SUCCEEDED(com)) CoUninitialize();
  ReleaseMutex(instanceMutex);
  CloseHandle(instanceMutex);
  return 0;
}

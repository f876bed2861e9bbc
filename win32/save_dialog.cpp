#include "win32/save_dialog.h"

#include <shobjidl.h>

#include "win32/wide.h"

namespace pelun::win32 {
namespace {

template <class T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p != nullptr) p->Release();
  }
};

}  // namespace

DWORD SaveDialogOptions() { return FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOREADONLYRETURN; }

std::optional<std::wstring> ChooseSaveFile(HWND owner, const SaveDialogTexts& texts) {
  Released<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              reinterpret_cast<void**>(&dialog.p)))) {
    return std::nullopt;
  }
  const std::wstring title = Wide(texts.title);
  const std::wstring filterName = Wide(texts.filterName);
  const std::wstring filterPattern = Wide(texts.filterPattern);
  const std::wstring proposed = Wide(texts.proposedName);
  const COMDLG_FILTERSPEC filter{filterName.c_str(), filterPattern.c_str()};
  dialog.p->SetTitle(title.c_str());
  dialog.p->SetFileTypes(1, &filter);
  dialog.p->SetFileTypeIndex(1);
  dialog.p->SetFileName(proposed.c_str());
  DWORD options = 0;
  dialog.p->GetOptions(&options);
  dialog.p->SetOptions(options | SaveDialogOptions());
  if (FAILED(dialog.p->Show(owner))) return std::nullopt;
  Released<IShellItem> item;
  if (FAILED(dialog.p->GetResult(&item.p)) || item.p == nullptr) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::nullopt;
  std::wstring chosen = path;
  CoTaskMemFree(path);
  return chosen;
}

}  // namespace pelun::win32

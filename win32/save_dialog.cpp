#include "win32/save_dialog.h"

#include <shobjidl.h>

#include <string>
#include <vector>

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

std::optional<SaveFileChoice> ChooseSaveFile(HWND owner, const SaveFileQuestion& question) {
  Released<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              reinterpret_cast<void**>(&dialog.p)))) {
    return std::nullopt;
  }
  std::vector<std::wstring> texts;
  for (const FileType& type : question.types) {
    texts.push_back(Utf8ToWide(type.description));
    texts.push_back(Utf8ToWide(type.pattern));
  }
  std::vector<COMDLG_FILTERSPEC> filters;
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) filters.push_back({texts[i].c_str(), texts[i + 1].c_str()});
  const std::wstring title = Utf8ToWide(question.title);
  const std::wstring proposed = Utf8ToWide(question.proposedName);
  dialog.p->SetTitle(title.c_str());
  dialog.p->SetFileTypes(static_cast<UINT>(filters.size()), filters.data());
  dialog.p->SetFileTypeIndex(static_cast<UINT>(question.chosenType + 1));
  dialog.p->SetFileName(proposed.c_str());
  Released<IShellItem> folder;
  if (!question.folder.empty() &&
      SUCCEEDED(SHCreateItemFromParsingName(question.folder.c_str(), nullptr, IID_PPV_ARGS(&folder.p)))) {
    dialog.p->SetFolder(folder.p);
  }
  DWORD options = 0;
  dialog.p->GetOptions(&options);
  dialog.p->SetOptions(options | SaveDialogOptions());
  if (FAILED(dialog.p->Show(owner))) return std::nullopt;
  Released<IShellItem> item;
  if (FAILED(dialog.p->GetResult(&item.p)) || item.p == nullptr) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::nullopt;
  SaveFileChoice choice{std::filesystem::path(path), 0};
  CoTaskMemFree(path);
  UINT type = 1;
  if (SUCCEEDED(dialog.p->GetFileTypeIndex(&type)) && type >= 1) choice.type = type - 1;
  return choice;
}

}  // namespace pelun::win32

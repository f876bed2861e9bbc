/*
 * Runs the shell's save dialog from a SaveFileQuestion. It builds the filters from the question's
 * description and pattern pairs, sets the title, the one-based type index, the proposed name and
 * the folder, and adds the overwrite prompt to the dialog's options. OverwriteEvents, on the stack
 * for the dialog's lifetime, lets the question's asksItself callback take over the prompt for an
 * existing file. The chosen path and the zero-based type come back, and a cancel or failure gives
 * nothing. Released calls Release on each COM pointer at scope exit.
 */
#include "win32/save_dialog.h"

#include <shobjidl.h>

#include <string>
#include <vector>

#include "win32/wide.h"

namespace pelun::win32 {
namespace {

template <class T>
struct Released {
  // Filled through out parameters such as IID_PPV_ARGS(&folder.p); released once, only when set.
  T* p = nullptr;
  ~Released() {
    if (p != nullptr) p->Release();
  }
};

// The dialog's events: before it asks to replace an existing file, the
// presenter may take the file (it asks its own question about it).
class OverwriteEvents : public IFileDialogEvents {
 public:
  // Keeps a reference, so the question must outlive the dialog; ChooseSaveFile keeps both in the
  // same scope.
  explicit OverwriteEvents(const SaveFileQuestion& question) : question_(question) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFileDialogEvents) {
      *out = static_cast<IFileDialogEvents*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the caller's stack for as long as the dialog.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE OnOverwrite(IFileDialog* dialog, IShellItem* item,
                                        FDE_OVERWRITE_RESPONSE* response) override {
    *response = FDEOR_DEFAULT;
    PWSTR path = nullptr;
    if (!question_.asksItself || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return S_OK;
    SaveFileChoice choice{std::filesystem::path(path), 0};
    CoTaskMemFree(path);
    UINT type = 1;
    // The dialog counts types from 1 and the question from 0: index 2 gives type 1, and index 0
    // keeps type 0.
    if (SUCCEEDED(dialog->GetFileTypeIndex(&type)) && type >= 1) choice.type = type - 1;
    // True accepts the file with no prompt from the dialog; false leaves the dialog's own prompt.
    if (question_.asksItself(choice)) *response = FDEOR_ACCEPT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnFileOk(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFolderChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnSelectionChange(IFileDialog*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnTypeChange(IFileDialog*) override { return S_OK; }

 private:
  const SaveFileQuestion& question_;
};

}  // namespace

DWORD SaveDialogOptions() {
  return FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOREADONLYRETURN;
}

std::optional<SaveFileChoice> ChooseSaveFile(HWND owner, const SaveFileQuestion& question) {
  Released<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              reinterpret_cast<void**>(&dialog.p)))) {
    return std::nullopt;
  }
  // All the strings are stored before any pointer is taken, because a vector that grows could move
  // them and leave the c_str pointers dangling.
  std::vector<std::wstring> texts;
  for (const FileType& type : question.types) {
    texts.push_back(Utf8ToWide(type.description));
    texts.push_back(Utf8ToWide(type.pattern));
  }
  std::vector<COMDLG_FILTERSPEC> filters;
  // Pairs are description then pattern; `i + 1 < size` means an incomplete last pair could never
  // be read.
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) filters.push_back({texts[i].c_str(), texts[i + 1].c_str()});
  const std::wstring title = Utf8ToWide(question.title);
  const std::wstring proposed = Utf8ToWide(question.proposedName);
  dialog.p->SetTitle(title.c_str());
  dialog.p->SetFileTypes(static_cast<UINT>(filters.size()), filters.data());
  // The question's zero-based type becomes the dialog's one-based index.
  dialog.p->SetFileTypeIndex(static_cast<UINT>(question.chosenType + 1));
  dialog.p->SetFileName(proposed.c_str());
  Released<IShellItem> folder;
  // With an empty folder, or a path that cannot be parsed, the dialog picks its own starting
  // folder.
  if (!question.folder.empty() &&
      SUCCEEDED(SHCreateItemFromParsingName(question.folder.c_str(), nullptr, IID_PPV_ARGS(&folder.p)))) {
    dialog.p->SetFolder(folder.p);
  }
  DWORD options = 0;
  // The dialog's own default options are kept, and these are added to them.
  dialog.p->GetOptions(&options);
  dialog.p->SetOptions(options | SaveDialogOptions());
  OverwriteEvents events(question);
  DWORD cookie = 0;
  const bool advised = SUCCEEDED(dialog.p->Advise(&events, &cookie));
  // Show blocks until the dialog closes; a cancel comes back as a failed HRESULT and gives
  // nothing.
  const HRESULT shown = dialog.p->Show(owner);
  // The sink is detached before `events` leaves scope, because the dialog holds its address.
  if (advised) dialog.p->Unadvise(cookie);
  if (FAILED(shown)) return std::nullopt;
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

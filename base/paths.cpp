/*
 * Finds the running executable's folder. Windows asks for the process's module file name;
 * elsewhere the /proc/self/exe link is read, falling back to the current working folder.
 */
#include "base/paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <system_error>

namespace pelun {

std::filesystem::path ExecutableDir() {
#ifdef _WIN32
  wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  return std::filesystem::path(std::wstring(buffer, n)).parent_path();
#else
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
#endif
}

}  // namespace pelun

#include "cli/output_file.h"

#include <system_error>

#include "cli/arguments.h"
#include "web/utf8_path.h"

namespace pelun::cli {

void PrepareOutputFile(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return;
  if (fs::is_directory(fs::status(path, ec)))
    throw CliError("出力先「" + PathUtf8(path) + "」はフォルダです。ファイル名を指定してください。", kExitOutputFile);
  if (!fs::remove(path, ec) || ec)
    throw CliError("出力ファイル「" + PathUtf8(path) +
                       "」を置き換えられません（削除できませんでした" + (ec ? ": " + ec.message() : std::string()) +
                       "）。\nほかのプログラムが使用していないか、書き込みの権限があるかを確かめてください。",
                   kExitOutputFile);
}

}  // namespace pelun::cli

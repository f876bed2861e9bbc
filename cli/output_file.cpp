/*
 * Turns the output target's state into a go-ahead or a CliError; Free and Replaceable both return
 * quietly, while Folder and Locked refuse with status kExitOutputFile.
 */
#include "cli/output_file.h"

#include "cli/arguments.h"
#include "run/output_target.h"
#include "base/utf8_path.h"

namespace pelun::cli {

void CheckOutputFile(const std::filesystem::path& path) {
  switch (CheckOutputTarget(path)) {
    case OutputTarget::Free:
    case OutputTarget::Replaceable:
      return;
    case OutputTarget::Folder:
      throw CliError("出力先「" + PathUtf8(path) + "」はフォルダです。ファイル名を指定してください。", kExitOutputFile);
    case OutputTarget::Locked:
      throw CliError("出力ファイル「" + PathUtf8(path) +
                         "」を置き換えられません。\nほかのプログラムが使用していないか、書き込みの権限があるかを確かめ"
                         "てください。",
                     kExitOutputFile);
  }
}

}  // namespace pelun::cli

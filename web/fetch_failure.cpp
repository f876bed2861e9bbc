// The user's words for a request that got no answer.
#include "web/fetch.h"

namespace pelun {

std::string FailureCauseLine(FetchFailure failure, const std::string& failureText) {
  const std::string words = failureText.empty() ? std::string() : "（" + failureText + "）";
  switch (failure) {
    case FetchFailure::Connection:
      return "原因: サイトに接続できませんでした" + words + "。";
    case FetchFailure::Certificate:
      return "原因: サイトの証明書を確認できませんでした" + words +
             "。時間を置いても直りません。パソコンの日付と時刻、社内のプロキシの設定を確かめてください。";
    case FetchFailure::None:
      break;
  }
  return {};
}

}  // namespace pelun

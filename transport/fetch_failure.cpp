// The user's words for a request that got no answer.
#include "transport/fetch.h"

#include <curl/curl.h>

namespace pelun {

// Reads transportCode back as the CURLcode that Run stored.
std::string FailureCauseLine(FetchFailure failure, int transportCode, const std::string& failureText) {
  // An empty failureText adds no parentheses, so the line ends right after the cause, e.g. "原因:
  // サイトに接続できませんでした。".
  const std::string words = failureText.empty() ? std::string() : "（" + failureText + "）";
  switch (failure) {
    case FetchFailure::Connection:
      // Only a host or proxy name that cannot be resolved, or a time-out, gets its own wording.
      switch (static_cast<CURLcode>(transportCode)) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
          return "原因: サイトの名前が見つかりませんでした" + words + "。インターネットへの接続を確かめてください。";
        case CURLE_OPERATION_TIMEDOUT:
          return "原因: サイトからの応答が時間内にありませんでした" + words + "。";
        default:
          return "原因: サイトに接続できませんでした" + words + "。";
      }
    case FetchFailure::Certificate:
      return "原因: サイトの証明書を確認できませんでした" + words +
             "。時間を置いても直りません。パソコンの日付と時刻、社内のプロキシの設定を確かめてください。";
    case FetchFailure::None:
      break;
  }
  // FetchFailure::None breaks out to here and yields an empty string.
  return {};
}

}  // namespace pelun

// The user's words for a request that got no answer.
#include "transport/fetch.h"

namespace pelun {
namespace {

bool Says(const std::string& text, const char* words) {
  std::string lower = text;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower.find(words) != std::string::npos;
}

}  // namespace

std::string FailureCauseLine(FetchFailure failure, const std::string& failureText) {
  const std::string words = failureText.empty() ? std::string() : "（" + failureText + "）";
  switch (failure) {
    case FetchFailure::Connection:
      // libcurl's words tell a name not found and a time-out from the rest.
      if (Says(failureText, "resolve"))
        return "原因: サイトの名前が見つかりませんでした" + words + "。インターネットへの接続を確かめてください。";
      if (Says(failureText, "timed out") || Says(failureText, "timeout"))
        return "原因: サイトからの応答が時間内にありませんでした" + words + "。";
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

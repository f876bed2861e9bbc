// Facts of the website every part of the program shares, and the polite pause
// that follows each request.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

namespace pelun {

// The 47 prefectures in the site's fixed order: 北海道 = 1 … 沖縄県 = 47
// (UTF-8). The number is the prefecture's code on the site and its AreaID.
inline constexpr std::array<std::string_view, 47> kPrefectureNamesUtf8 = {
    "北海道", "青森県", "岩手県", "宮城県", "秋田県", "山形県", "福島県", "茨城県",
    "栃木県", "群馬県", "埼玉県", "千葉県", "東京都", "神奈川県", "新潟県", "富山県",
    "石川県", "福井県", "山梨県", "長野県", "岐阜県", "静岡県", "愛知県", "三重県",
    "滋賀県", "京都府", "大阪府", "兵庫県", "奈良県", "和歌山県", "鳥取県", "島根県",
    "岡山県", "広島県", "山口県", "徳島県", "香川県", "愛媛県", "高知県", "福岡県",
    "佐賀県", "長崎県", "熊本県", "大分県", "宮崎県", "鹿児島県", "沖縄県"};

// "%2.2d" of a prefecture number: 1 -> "01", 47 -> "47".
std::string PrefectureCode(int number);

// Sleeps `pause` in short slices towards one deadline, returning early when
// `stop` is set; the slices' late wake-ups do not add up. False when stopped.
bool PauseFor(std::chrono::milliseconds pause, const std::atomic<bool>* stop);

}  // namespace pelun

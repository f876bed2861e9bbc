// The detail page's labels and fixed texts, as the page writes them
// (UTF-8): the one table both detail readers read by. The line reader
// compares them in code page 932 (`Cp`), the document reader as they stand.
#pragma once

#include <string_view>

namespace pelun::detail_labels {

// Labels of the business.
inline constexpr std::string_view kJigyosyoNo = "介護保険事業所番号";
inline constexpr std::string_view kBusinessName = "事業所の名称";
inline constexpr std::string_view kFacilityName = "施設の名称";
inline constexpr std::string_view kServiceKind = "介護サービスの種類";
inline constexpr std::string_view kLocation = "所在地";
inline constexpr std::string_view kTel = "電話番号";
inline constexpr std::string_view kFax = "FAX番号";
inline constexpr std::string_view kHomePage = "ホームページ";
inline constexpr std::string_view kPersonName = "氏名";
inline constexpr std::string_view kJobTitle = "職名";
inline constexpr std::string_view kStartDate = "事業の開始（予定）年月日";
inline constexpr std::string_view kDesignated = "指定の年月日";
inline constexpr std::string_view kRenewal = "指定の更新年月日（直近）";
inline constexpr std::string_view kWelfareAid =
    "生活保護法第５４条の２に規定する介護機関（生活保護の介護扶助を行う機関）の指定";
inline constexpr std::string_view kSuction = "社会福祉士及び介護福祉士法第４８条の３に規定する登録喀痰吸引等事業者";
inline constexpr std::string_view kBusinessTransport = "事業所までの主な利用交通手段";
inline constexpr std::string_view kFacilityTransport = "施設までの主な利用交通手段";

// Labels of the corporation.
inline constexpr std::string_view kCorpKind = "法人等の種類";
inline constexpr std::string_view kName = "名称";
inline constexpr std::string_view kCorpNumber = "法人番号";
inline constexpr std::string_view kCorpOffice = "法人等の主たる事務所の所在地";
inline constexpr std::string_view kFullWidthFax = "ＦＡＸ番号";
inline constexpr std::string_view kCorpFounded = "法人等の設立年月日";

// Fixed texts inside values.
inline constexpr std::string_view kFurigana = "ふりがな";
inline constexpr std::string_view kEntryDate = "記入日";
inline constexpr std::string_view kEntryDatePrefix = "記入日：";
inline constexpr std::string_view kDateHint = "※半角で記入してください（例：2013/04/01）";
inline constexpr std::string_view kPostalMark = "〒";
inline constexpr std::string_view kFullWidthSpace = "　";
inline constexpr std::string_view kYes = "あり";

}  // namespace pelun::detail_labels

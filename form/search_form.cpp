/*
 * Holds the search window's conditions and converts them to and from saved settings and job
 * requests. The contents of the area list depend on areaEntry. Entry 0 lists the prefectures with
 * their codes. Entries 1 to kPrefectureCount list that prefecture's cities, read from an area
 * database that is opened on first use. Each "all" box is kept in step with its list's marks.
 * Handlers return a Reaction naming the list to focus and any database error text, and an error
 * ends the handler at that point.
 */
#include "form/search_form.h"

#include <algorithm>
#include <exception>

#include "site/catalog.h"
#include "base/text.h"

namespace pelun {
namespace {

// Builds the items in catalog order, all unchecked, each with the entry's name as text and its
// code.
template <std::size_t N>
std::vector<CheckItem> ItemsOf(const std::array<CatalogEntry, N>& catalog) {
  std::vector<CheckItem> items;
  for (const CatalogEntry& e : catalog) items.push_back({std::string(e.name), std::string(e.code), false});
  return items;
}

// "1" checks the item at its place (an empty text touches nothing). Returns
// whether every item came out checked (an empty list included).
bool ApplyMarks(CheckList& list, const std::string& marks) {
  // With empty marks nothing changes and the count stays 0, so the result is true only for an
  // empty list.
  int checked = 0;
  if (!marks.empty()) {
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      // Marks shorter than the list leave the remaining items unchecked, and extra marks are
      // ignored. For example, "11" on three items checks two, so the function returns false.
      list.items[i].checked = i < marks.size() && marks[i] == '1';
      if (list.items[i].checked) ++checked;
    }
  }
  return checked == list.Count();
}

void SelectFirstChecked(CheckList& list) {
  if (list.items.empty()) return;
  // When no item is checked, the first item becomes current.
  list.current = 0;
  for (int i = 0; i < list.Count(); ++i) {
    if (list.items[static_cast<std::size_t>(i)].checked) {
      list.current = i;
      return;
    }
  }
}

void SelectFirst(CheckList& list) {
  if (!list.items.empty()) list.current = 0;
}

// The "all" box follows the user's marks.
void KeepAllBoxInStep(bool& all, const CheckList& list) {
  // Unchecking any item clears the "all" box, and checking the last unchecked item sets it;
  // otherwise nothing changes.
  if (all && list.AnyUnchecked()) {
    all = false;
  } else if (!all && !list.AnyUnchecked()) {
    all = true;
  }
}

std::string ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

}  // namespace

bool CheckList::AnyUnchecked() const {
  for (const CheckItem& item : items)
    if (!item.checked) return true;
  return false;
}

void CheckList::SetAllChecked(bool checked) {
  for (CheckItem& item : items) item.checked = checked;
}

std::string CheckList::Marks() const {
  std::string marks;
  // Writes one character per item in list order: checked, unchecked, checked gives "101".
  // ApplyMarks reads this same format.
  for (const CheckItem& item : items) marks += item.checked ? '1' : '0';
  return marks;
}

std::vector<std::string> AreaEntries() {
  // Entry 0 stands for all prefectures, so entry i is kPrefectures[i-1]. This matches the
  // numbering of areaEntry.
  std::vector<std::string> entries{"（全都道府県）"};
  for (const CatalogEntry& e : kPrefectures) entries.emplace_back(e.name);
  return entries;
}

std::vector<std::string> ServiceEntries() {
  // Entry 0 means no service, which is why Request reads kServiceTypes[service - 1].
  std::vector<std::string> entries{std::string(kNoServiceName)};
  for (const CatalogEntry& e : kServiceTypes) entries.emplace_back(e.name);
  return entries;
}

SearchForm::SearchForm(std::filesystem::path databasePath) : databasePath_(std::move(databasePath)) {
  values_.areas.items = ItemsOf(kPrefectures);
  values_.corporationTypes.items = ItemsOf(kCorporationTypes);
}

SearchForm::~SearchForm() = default;

AreaDb& SearchForm::Areas() {
  // If opening the database throws, db_ stays null and the next call tries again.
  if (!db_) db_ = std::make_unique<AreaDb>(databasePath_);
  return *db_;
}

void SearchForm::FillAreaList() {
  // The prefectures for the first entry (or none), else the cities of its
  // prefecture. The area database lists the prefectures in the catalog's
  // order; a prefecture's item carries its code, a city's none (its code is
  // looked up when a job starts).
  const int prefecture = values_.areaEntry >= 1 && values_.areaEntry <= kPrefectureCount ? values_.areaEntry : 0;
  CheckList& list = values_.areas;
  list.items.clear();
  list.current = -1;
  // The list is emptied and counted before the query, so a query that throws leaves an empty list
  // that has still been counted.
  ++list.fills;
  const std::vector<std::string> names = Areas().AreaList(prefecture);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Only prefecture items get codes; the bound check keeps a longer list from reading past the
    // catalog.
    const bool withCode = prefecture == 0 && i < kPrefectures.size();
    list.items.push_back({names[i], withCode ? std::string(kPrefectures[i].code) : std::string(), false});
  }
}

Reaction SearchForm::AllAreasChanged() {
  values_.areas.SetAllChecked(values_.allAreas);
  // Focus moves to the list only when it has items to focus.
  return {values_.areas.items.empty() ? Reaction::Focus::Unchanged : Reaction::Focus::AreaList, std::nullopt};
}

Reaction SearchForm::AllCorporationTypesChanged() {
  values_.corporationTypes.SetAllChecked(values_.allCorporationTypes);
  return {values_.corporationTypes.items.empty() ? Reaction::Focus::Unchanged : Reaction::Focus::CorporationTypeList,
          std::nullopt};
}

void SearchForm::SetAllAreas(bool checked, Reaction& reaction) {
  if (values_.allAreas == checked) return;  // no change, no reaction
  values_.allAreas = checked;
  // The focus is overwritten only when there is a list to focus, so a focus already set in the
  // reaction is kept.
  if (const Reaction r = AllAreasChanged(); r.focus != Reaction::Focus::Unchanged) reaction.focus = r.focus;
}

void SearchForm::SetAllCorporationTypes(bool checked, Reaction& reaction) {
  if (values_.allCorporationTypes == checked) return;
  values_.allCorporationTypes = checked;
  if (const Reaction r = AllCorporationTypesChanged(); r.focus != Reaction::Focus::Unchanged) reaction.focus = r.focus;
}

void SearchForm::AreaToggled() { KeepAllBoxInStep(values_.allAreas, values_.areas); }
void SearchForm::CorporationTypeToggled() { KeepAllBoxInStep(values_.allCorporationTypes, values_.corporationTypes); }

Reaction SearchForm::AreaEntryPicked() {
  Reaction reaction;
  try {
    // On failure, the error is returned with the list already emptied and the "all" box untouched.
    FillAreaList();
  } catch (...) {
    reaction.error = ErrorText(std::current_exception());
    return reaction;
  }
  // A freshly filled list is unchecked, so its "all" box goes off.
  SetAllAreas(false, reaction);
  if (!values_.areas.items.empty()) {
    values_.areas.current = 0;
    reaction.focus = Reaction::Focus::AreaList;
  }
  return reaction;
}

Reaction SearchForm::Clear() {
  Reaction reaction;
  values_.updatedOnly = false;
  // Setting an "all" box that is already off does nothing, so the explicit SetAllChecked calls
  // below are what clear the marks in that case.
  SetAllCorporationTypes(false, reaction);
  SetAllAreas(false, reaction);
  values_.keywordAnd = false;
  values_.keyword.clear();
  values_.service = 0;
  // The list is refilled only when another entry was picked; if refilling fails, the unchecking
  // and selection below are skipped.
  if (values_.areaEntry != 0) {
    values_.areaEntry = 0;
    try {
      FillAreaList();
    } catch (...) {
      reaction.error = ErrorText(std::current_exception());
      return reaction;
    }
  }
  values_.areas.SetAllChecked(false);
  values_.corporationTypes.SetAllChecked(false);
  SelectFirst(values_.areas);
  SelectFirst(values_.corporationTypes);
  return reaction;
}

SettingsRecord SearchForm::Record() const {
  SettingsRecord record;
  record.service = values_.service;
  record.keyword = values_.keyword;
  record.keywordAnd = values_.keywordAnd;
  record.corporationTypes = values_.corporationTypes.Marks();
  // The marks in area refer to the list as filled for areaSel, so they only make sense together
  // with it.
  record.areaSel = values_.areaEntry;
  record.area = values_.areas.Marks();
  record.updatedOnly = values_.updatedOnly;
  return record;
}

Reaction SearchForm::Restore(const std::optional<SettingsRecord>& record) {
  Reaction reaction;
  if (!record) {
    SelectFirst(values_.corporationTypes);
    SelectFirst(values_.areas);
    return reaction;
  }
  // A position beyond a combo's entries leaves it without a selection.
  const int services = static_cast<int>(kServiceTypes.size()) + 1;
  // The extra entry is "no service". With ten service types, 10 is the last valid position and 11
  // becomes -1.
  values_.service = record->service >= 0 && record->service < services ? record->service : -1;
  values_.keyword = record->keyword;
  // A record can only turn AND on; it never clears a value that is already set.
  if (record->keywordAnd) values_.keywordAnd = true;

  if (ApplyMarks(values_.corporationTypes, record->corporationTypes)) SetAllCorporationTypes(true, reaction);
  SelectFirstChecked(values_.corporationTypes);

  // The area list first, as the marks of "Area" refer to it.
  if (record->areaSel > 0) {
    // Entries beyond the prefectures become -1, which fills the prefecture list. An areaSel of 0
    // or less keeps the list as it stands.
    values_.areaEntry = record->areaSel <= kPrefectureCount ? record->areaSel : -1;
    try {
      FillAreaList();
    } catch (...) {
      reaction.error = ErrorText(std::current_exception());
      return reaction;
    }
  }
  if (ApplyMarks(values_.areas, record->area)) SetAllAreas(true, reaction);
  SelectFirstChecked(values_.areas);

  // Last, so that what it greys out could still take the focus before.
  values_.updatedOnly = record->updatedOnly;
  return reaction;
}

Reaction SearchForm::Adopt(const JobRequest& request) {
  Reaction reaction;
  // An unknown prefecture code gives -1, so the prefectures are listed.
  values_.areaEntry = request.CityMode() ? PrefectureNumber(request.cityPrefecture).value_or(-1) : 0;
  try {
    FillAreaList();
  } catch (...) {
    reaction.error = ErrorText(std::current_exception());
    return reaction;
  }
  auto named = [](const auto& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  for (CheckItem& item : values_.areas.items) {
    if (request.CityMode()) {
      // City items carry no code, so cities are matched by name.
      item.checked = std::any_of(request.cities.begin(), request.cities.end(),
                                 [&item](const City& city) { return city.name == item.text; });
    } else {
      item.checked = named(request.prefectures, item.code);
    }
  }
  // The box is set directly, so it adds no focus to the reaction; an empty list leaves it off.
  values_.allAreas = !values_.areas.items.empty() && !values_.areas.AnyUnchecked();
  SelectFirstChecked(values_.areas);
  values_.service = 0;
  // A service code that is not in the catalog leaves 0, meaning no service.
  for (std::size_t i = 0; i < kServiceTypes.size(); ++i)
    if (kServiceTypes[i].code == request.serviceCode) values_.service = static_cast<int>(i) + 1;
  values_.keyword = request.keyword;
  values_.keywordAnd = request.keywordAnd;
  for (CheckItem& item : values_.corporationTypes.items) item.checked = named(request.corporationTypes, item.code);
  values_.allCorporationTypes = !values_.corporationTypes.AnyUnchecked();
  SelectFirstChecked(values_.corporationTypes);
  values_.updatedOnly = request.updatedOnly;
  return reaction;
}

JobRequest SearchForm::Request() const {
  JobRequest r;
  // City entries go out with empty codes, which LookUpCityCodes fills in later.
  if (values_.areaEntry > 0) {
    r.cityPrefecture = PrefectureCode(values_.areaEntry);
    for (const CheckItem& item : values_.areas.items)
      if (item.checked) r.cities.push_back({std::string(), item.text});
  } else {
    for (const CheckItem& item : values_.areas.items)
      if (item.checked) r.prefectures.push_back(item.code);
  }
  // A service of 0 or -1 leaves serviceCode at its default.
  if (values_.service >= 1 && values_.service <= static_cast<int>(kServiceTypes.size()))
    r.serviceCode = kServiceTypes[static_cast<std::size_t>(values_.service - 1)].code;
  r.keyword = values_.keyword;
  r.keywordAnd = values_.keywordAnd;
  for (const CheckItem& item : values_.corporationTypes.items)
    if (item.checked) r.corporationTypes.push_back(item.code);
  r.updatedOnly = values_.updatedOnly;
  return r;
}

void SearchForm::LookUpCityCodes(JobRequest& request) {
  // An unknown prefecture code is looked up as prefecture 0.
  const int prefecture = PrefectureNumber(request.cityPrefecture).value_or(0);
  for (City& city : request.cities) {
    try {
      // Each city is looked up on its own, so a failure clears only that city's code; only
      // std::exception is caught.
      city.code = Areas().LookupCityID(prefecture, TrimText(city.name));
    } catch (const std::exception&) {
      city.code.clear();  // the search goes ahead without the city's code
    }
  }
}

}  // namespace pelun

// The search conditions of the window, without a toolkit: their values, the
// rules that tie them together, the request they make and their settings
// record.
//
// A view keeps Values() in step with its controls: before it hands the form
// a reaction it copies what the controls hold into Values() (the controls
// may have changed without the form), and after it shows Values() in the
// controls again, without letting that count as the user's doing; then it
// moves the focus as the Reaction says and enables the controls as
// EnabledIn (run_control.h) says. The form never calls the view.
//
// Texts are UTF-8. The area database supplies the area list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "areas/area_db.h"
#include "engine/request.h"
#include "form/settings_record.h"

namespace pelun {

struct CheckItem {
  std::string text;
  std::string code;  // the site's code (a prefecture's, a corporation type's); "" for a city
  bool checked = false;
  bool operator==(const CheckItem&) const = default;
};

// A list of check boxes. Only the check marks are conditions; `current` is
// the selected (highlighted) item.
struct CheckList {
  std::vector<CheckItem> items;
  int current = -1;  // -1: none
  // Counts the times the items were replaced; a view puts the items into its
  // control again when this has changed since it last did.
  std::uint64_t fills = 0;

  int Count() const { return static_cast<int>(items.size()); }
  bool AnyUnchecked() const;
  void SetAllChecked(bool checked);
  // "1" checked, "0" unchecked, one character per item.
  std::string Marks() const;
};

// The conditions as the window's controls hold them.
struct Conditions {
  int areaEntry = 0;         // the area combo: 0 all prefectures, n (1..47) the cities of prefecture n, -1 no selection
  CheckList areas;           // the area list
  bool allAreas = false;     // the "all areas" box
  bool updatedOnly = false;  // the updated-only box
  int service = 0;           // the service combo: 0 none, n (1..32) the n-th service type, -1 no selection
  std::string keyword;       // the keyword field
  bool keywordAnd = false;   // the AND button (else OR)
  CheckList corporationTypes;        // the corporation type list
  bool allCorporationTypes = false;  // the "all corporation types" box
};

// The entries of the two combos, in order (the area combo's first is
// "（全都道府県）", the service combo's "（指定なし）").
std::vector<std::string> AreaEntries();
std::vector<std::string> ServiceEntries();

// Where a reaction moves the keyboard focus, and what went wrong in it.
struct Reaction {
  enum class Focus { Unchanged, AreaList, CorporationTypeList };
  Focus focus = Focus::Unchanged;
  // The area list could not be read: the general error report's text
  // (UTF-8). The list is left empty and the rest of the reaction not done.
  std::optional<std::string> error;
};

class SearchForm {
 public:
  // The area database is opened when first needed.
  explicit SearchForm(std::filesystem::path databasePath);
  ~SearchForm();
  SearchForm(const SearchForm&) = delete;
  SearchForm& operator=(const SearchForm&) = delete;

  AreaDb& Areas();

  // The design values: the 47 prefectures and the 13 corporation types, all
  // unchecked; all prefectures, no service, no keyword, OR, not updated-only.
  const Conditions& Values() const { return values_; }
  Conditions& Values() { return values_; }

  // The "all areas" or "all corporation types" box changed (by the user or in code): every item
  // follows it; the focus goes to the list when it has items.
  Reaction AllAreasChanged();
  Reaction AllCorporationTypesChanged();
  // The user toggled an item: the "all" box follows the list, without its
  // own reaction.
  void AreaToggled();
  void CorporationTypeToggled();
  // The user picked `areaEntry` in the area combo: the list holds the
  // prefectures or that prefecture's cities, all unchecked, the "all" box
  // unchecked, the first item selected and focused.
  Reaction AreaEntryPicked();
  // Every condition back to its design value; the area list back to the
  // prefectures (read from the area database) when it held cities.
  Reaction Clear();

  // The settings record of the conditions, and the conditions restored from
  // one (nothing: there was no settings file).
  SettingsRecord Record() const;
  Reaction Restore(const std::optional<SettingsRecord>& record);

  // The conditions of `request` (an earlier run's, saved beside its file)
  // put into the controls: its area entry, areas, service, keyword with
  // AND/OR, corporation types and the updated-only mode.
  Reaction Adopt(const JobRequest& request);

  // The request the conditions make, without its output file and with the
  // cities' codes still empty.
  JobRequest Request() const;
  // Fills in the cities' codes from the area database; a city it cannot give
  // a code for is searched without one.
  void LookUpCityCodes(JobRequest& request);

 private:
  // Replaces the area list by the one of areaEntry; throws when the area
  // database cannot be read (the list then stays empty).
  void FillAreaList();
  void SetAllAreas(bool checked, Reaction& reaction);
  void SetAllCorporationTypes(bool checked, Reaction& reaction);

  std::filesystem::path databasePath_;
  std::unique_ptr<AreaDb> db_;
  Conditions values_;
};

}  // namespace pelun

/*
 * Ties the search-condition controls to each other, builds the job request from them, and keeps
 * them in the settings file. The constructor connects each control's signal to a private reaction
 * that runs through Guarded, so an exception turns into the failed signal instead of leaving the
 * Qt slot. The area list is refilled from the area database when the area combo's entry changes,
 * and Areas opens that database on first use. Before a run the caller reads the request and fills
 * in the cities' codes with LookUpCityCodes. The run is bracketed by Lock, then UnlockAreas and
 * FollowUpdatedOnlyMode.
 */
#include "ui/search_form.h"

#include <QSignalBlocker>

#include <initializer_list>
#include <system_error>

#include "ui/ini_file.h"
#include "web/catalog.h"
#include "web/text.h"

namespace pelun {
namespace {

// The one ini section that every setting of the form is read from and written to.
const char kSection[] = "Config";


// An "all" check box changed: every item of its list follows it.
void ApplyAllBox(QCheckBox* all, CheckListBox* list) {
  list->SetAllChecked(all->isChecked());
  // Focus moves to the list only when it has an item to take it.
  if (list->count() > 0) list->setFocus();
}

// The user toggled an item: the "all" box follows the list, without running
// its own reaction.
void KeepAllBoxInStep(QCheckBox* all, const CheckListBox* list) {
  // Blocking the box's signals keeps its toggled reaction, ApplyAllBox, from checking or
  // unchecking every item. Without it, unchecking one item of a fully checked list would uncheck
  // the box and then every other item.
  const QSignalBlocker detach(all);
  if (all->isChecked() && list->AnyUnchecked()) {
    all->setChecked(false);
  } else if (!all->isChecked() && !list->AnyUnchecked()) {
    all->setChecked(true);
  }
}

// "1" checks the item at its place; the box follows when every item came out
// checked (an empty list included).
void ApplyMarks(CheckListBox* list, QCheckBox* all, const std::string& marks) {
  int checked = 0;
  if (!marks.empty()) {
    for (int i = 0; i < list->count(); ++i) {
      // Marks shorter than the list leave the rest unchecked, and extra marks are ignored. For
      // example, marks "101" over four items check items 0 and 2, so checked ends at 2 and the box
      // is left as it was.
      const bool on = static_cast<std::size_t>(i) < marks.size() && marks[static_cast<std::size_t>(i)] == '1';
      list->SetChecked(i, on);
      if (on) ++checked;
    }
  }
  // The box is only ever checked here, never unchecked. With empty marks, checked stays 0, so only
  // an empty list checks the box.
  if (checked == list->count()) all->setChecked(true);
}

void SelectFirstChecked(CheckListBox* list) {
  if (list->count() == 0) return;
  int row = 0;
  for (int i = 0; i < list->count(); ++i) {
    if (list->Checked(i)) {
      row = i;
      break;
    }
  }
  // When no item is checked, the first row, row 0, is selected.
  list->setCurrentRow(row);
}

}  // namespace

SearchForm::SearchForm(const MainWindowUi& ui, std::filesystem::path databasePath, QObject* parent)
    : QObject(parent), ui_(ui), databasePath_(std::move(databasePath)) {
  std::error_code ec;
  // The database is opened here only when its file already exists; otherwise Areas opens it on
  // first use.
  if (std::filesystem::is_regular_file(databasePath_, ec)) db_ = std::make_unique<AreaDb>(databasePath_);

  // Check boxes: any change of state; check lists: the user's toggles only;
  // the area combo: the user's picks only.
  connect(ui_.chkArea, &QCheckBox::toggled, this, [this] { Guarded([this] { ApplyAreaAllBox(); }); });
  connect(ui_.chkCompany, &QCheckBox::toggled, this, [this] { Guarded([this] { ApplyCompanyAllBox(); }); });
  connect(ui_.chkUpdate, &QCheckBox::toggled, this, [this] { Guarded([this] { FollowUpdatedOnlyMode(); }); });
  connect(ui_.clstArea, &CheckListBox::userToggled, this, [this] { Guarded([this] { FollowAreaMarks(); }); });
  connect(ui_.clstCompany, &CheckListBox::userToggled, this, [this] { Guarded([this] { FollowCompanyMarks(); }); });
  // activated fires only for the user's picks, so the index changes made in Clear and LoadSettings
  // refill the list themselves.
  connect(ui_.cmbArea, &QComboBox::activated, this, [this] { Guarded([this] { ShowAreasOfPickedEntry(); }); });
  connect(ui_.txtWord, &KeywordEdit::doubleClicked, this, [this] { Guarded([this] { ui_.txtWord->selectAll(); }); });
}

SearchForm::~SearchForm() = default;

AreaDb& SearchForm::Areas() {
  if (!db_) db_ = std::make_unique<AreaDb>(databasePath_);
  return *db_;
}

void SearchForm::Guarded(const std::function<void()>& reaction) {
  try {
    reaction();
  } catch (const std::exception& e) {
    emit failed(QString::fromUtf8(e.what()));
  } catch (...) {
    // An exception that is not a std::exception gives an empty text.
    emit failed(QString());
  }
}

void SearchForm::ApplyAreaAllBox() { ApplyAllBox(ui_.chkArea, ui_.clstArea); }
void SearchForm::ApplyCompanyAllBox() { ApplyAllBox(ui_.chkCompany, ui_.clstCompany); }
void SearchForm::FollowAreaMarks() { KeepAllBoxInStep(ui_.chkArea, ui_.clstArea); }
void SearchForm::FollowCompanyMarks() { KeepAllBoxInStep(ui_.chkCompany, ui_.clstCompany); }

void SearchForm::ShowAreasOfPickedEntry() {
  FillAreaList();
  // If the box was checked, unchecking it fires its toggled reaction, which also unchecks the
  // freshly filled items.
  ui_.chkArea->setChecked(false);
  if (ui_.clstArea->count() > 0) {
    ui_.clstArea->setCurrentRow(0);
    ui_.clstArea->setFocus();
  }
}

void SearchForm::FollowUpdatedOnlyMode() {
  // Updated-only mode greys out the service, keyword and company controls and leaves the area
  // controls as they are.
  const bool enable = !ui_.chkUpdate->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{ui_.lblService, ui_.lblWord, ui_.cmbService, ui_.rdoWord1,
                                                    ui_.rdoWord2, ui_.txtWord, ui_.chkCompany, ui_.clstCompany}) {
    w->setEnabled(enable);
  }
}

void SearchForm::FillAreaList() {
  // The prefectures for the first entry, else the cities of its prefecture.
  // The area database lists the prefectures in the catalog's order; a
  // prefecture's item carries its code, a city's none (its code is looked
  // up when a job starts).
  const int areaId = PrefectureNumber(ui_.cmbArea->currentData().toString().toStdString()).value_or(0);
  // The list is emptied first, then refilled with painting switched off, so it is redrawn once
  // rather than after each item.
  ui_.clstArea->SetItems({});
  const std::vector<std::string> rows = Areas().AreaList(areaId);
  QStringList texts;
  for (const std::string& row : rows) texts << QString::fromStdString(row);
  ui_.clstArea->setUpdatesEnabled(false);
  // Codes are passed only for the prefecture list (areaId 0), in the same order as the database's
  // rows.
  ui_.clstArea->SetItems(texts, areaId > 0 ? QStringList() : PrefectureCodes());
  ui_.clstArea->setUpdatesEnabled(true);
}

void SearchForm::Clear() {
  // Unchecking chkUpdate fires FollowUpdatedOnlyMode, which re-enables the controls that the
  // updated-only mode greyed out.
  ui_.chkUpdate->setChecked(false);
  ui_.chkCompany->setChecked(false);
  ui_.chkArea->setChecked(false);
  ui_.rdoWord1->setChecked(true);
  ui_.txtWord->clear();
  ui_.cmbService->setCurrentIndex(0);
  // Setting the index in code does not emit activated, so the list is refilled here; if the combo
  // is already on its first entry, the list is kept.
  if (ui_.cmbArea->currentIndex() != 0) {
    ui_.cmbArea->setCurrentIndex(0);
    FillAreaList();
  }
  ui_.clstArea->SetAllChecked(false);
  ui_.clstCompany->SetAllChecked(false);
  if (ui_.clstArea->count() > 0) ui_.clstArea->setCurrentRow(0);
  if (ui_.clstCompany->count() > 0) ui_.clstCompany->setCurrentRow(0);
}

void SearchForm::Lock() {
  for (QWidget* w : std::initializer_list<QWidget*>{ui_.lblService, ui_.lblWord, ui_.cmbService, ui_.cmbArea,
                                                    ui_.rdoWord1, ui_.rdoWord2, ui_.txtWord, ui_.chkArea,
                                                    ui_.chkCompany, ui_.chkUpdate, ui_.clstArea, ui_.clstCompany}) {
    w->setEnabled(false);
  }
}

// Only the four area controls come back here; the others follow FollowUpdatedOnlyMode.
void SearchForm::UnlockAreas() {
  for (QWidget* w : std::initializer_list<QWidget*>{ui_.chkArea, ui_.chkUpdate, ui_.cmbArea, ui_.clstArea})
    w->setEnabled(true);
}

JobRequest SearchForm::ReadRequest() const {
  JobRequest r;
  // Entry 0 means prefectures, taken as the codes of the checked items. Any later entry means
  // cities of that entry's prefecture, taken by name with an empty code.
  if (ui_.cmbArea->currentIndex() > 0) {
    r.cityPrefecture = ui_.cmbArea->currentData().toString().toStdString();
    for (const QString& name : ui_.clstArea->CheckedTexts()) r.cities.push_back({std::string(), name.toStdString()});
  } else {
    r.prefectures = ui_.clstArea->CheckedCodes();
  }
  r.serviceCode = ui_.cmbService->currentData().toString().toStdString();
  r.keyword = ui_.txtWord->text().toStdString();
  // With rdoWord1 checked, keywordAnd is false; otherwise it is true.
  r.keywordAnd = !ui_.rdoWord1->isChecked();
  r.corporationTypes = ui_.clstCompany->CheckedCodes();
  r.updatedOnly = ui_.chkUpdate->isChecked();
  return r;
}

void SearchForm::LookUpCityCodes(JobRequest& request) {
  // Each city is looked up by its trimmed name within the request's prefecture; a prefecture with
  // no number is looked up as 0.
  const int pref = PrefectureNumber(request.cityPrefecture).value_or(0);
  for (City& city : request.cities) {
    try {
      city.code = Areas().LookupCityID(pref, TrimText(city.name));
    } catch (const std::exception&) {
      city.code.clear();  // the search goes ahead without the city's code
    }
  }
}

void SearchForm::LoadSettings(const std::filesystem::path& file) {
  std::error_code ec;
  IniFile ini;
  // A missing or unreadable file keeps the defaults and only selects the first row of each list.
  if (!std::filesystem::is_regular_file(file, ec) || !ini.Load(file)) {
    if (ui_.clstCompany->count() > 0) ui_.clstCompany->setCurrentRow(0);
    if (ui_.clstArea->count() > 0) ui_.clstArea->setCurrentRow(0);
    return;
  }
  ui_.cmbService->setCurrentIndex(ini.GetInt(kSection, "Service").value_or(0));

  const std::string keyword = ini.Get(kSection, "KeyWord").value_or("");
  // The limit is checked on the stored code page 932 bytes, before conversion; a longer keyword is
  // skipped and the box keeps its text.
  if (keyword.size() <= kMaxKeywordBytes) ui_.txtWord->setText(QString::fromStdString(Cp932ToUtf8(keyword)));

  if (ini.GetInt(kSection, "KeyWordOpt").value_or(0) != 0) ui_.rdoWord2->setChecked(true);

  ApplyMarks(ui_.clstCompany, ui_.chkCompany, ini.Get(kSection, "Company").value_or(""));
  SelectFirstChecked(ui_.clstCompany);

  // The combo entry is restored and the list refilled before the area marks are applied, since the
  // marks are positions in the refilled list. A stored index past the last entry leaves no entry
  // selected.
  const int areaSel = ini.GetInt(kSection, "AreaSel").value_or(0);
  if (areaSel > 0) {
    ui_.cmbArea->setCurrentIndex(areaSel < ui_.cmbArea->count() ? areaSel : -1);
    FillAreaList();
  }

  ApplyMarks(ui_.clstArea, ui_.chkArea, ini.Get(kSection, "Area").value_or(""));
  SelectFirstChecked(ui_.clstArea);

  // This is set last because checking it fires FollowUpdatedOnlyMode, which greys out controls
  // restored above.
  ui_.chkUpdate->setChecked(ini.GetInt(kSection, "Update").value_or(0) != 0);
}

void SearchForm::SaveSettings(const std::filesystem::path& file) const {
  std::error_code ec;
  // Nothing is written when the file's folder does not exist.
  if (!std::filesystem::is_directory(file.parent_path(), ec)) return;
  IniFile ini;
  // The existing file is loaded first, and only these keys are set on it before it is written
  // back.
  ini.Load(file);
  // The keyword is converted back to code page 932, the form LoadSettings reads.
  ini.Set(kSection, "KeyWord", Utf8ToCp932(ui_.txtWord->text().toStdString()));
  ini.SetInt(kSection, "Service", ui_.cmbService->currentIndex());
  ini.Set(kSection, "Update", ui_.chkUpdate->isChecked() ? "1" : "0");
  ini.Set(kSection, "KeyWordOpt", ui_.rdoWord2->isChecked() ? "1" : "0");
  ini.Set(kSection, "Area", ui_.clstArea->Marks());
  ini.Set(kSection, "Company", ui_.clstCompany->Marks());
  ini.SetInt(kSection, "AreaSel", ui_.cmbArea->currentIndex());
  ini.Save(file);
}

}  // namespace pelun

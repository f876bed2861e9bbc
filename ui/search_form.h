// The search conditions: the rules that tie their controls together, the
// request they make, and their record in the settings file.
//
// Texts are UTF-8; the settings file's keyword is code page 932.
#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>

#include "areas/area_db.h"
#include "engine/request.h"
#include "ui/window_layout.h"

namespace pelun {

class SearchForm : public QObject {
  Q_OBJECT
 public:
  // `ui`'s controls must outlive the form. The area database is opened when
  // first needed.
  SearchForm(const MainWindowUi& ui, std::filesystem::path databasePath, QObject* parent = nullptr);
  ~SearchForm() override;

  AreaDb& Areas();

  // The request the conditions make, without its output file and with the
  // cities' codes still empty.
  JobRequest ReadRequest() const;
  // Fills in the cities' codes from the area database; a city it cannot
  // give a code for is searched without one.
  void LookUpCityCodes(JobRequest& request);

  // Every condition back to its default (the area list to the prefectures).
  void Clear();
  // The conditions greyed out while a job runs; after it, the area
  // conditions back, and then the rest as the updated-only mode allows.
  void Lock();
  void UnlockAreas();
  void FollowUpdatedOnlyMode();

  // The settings file: restored at start-up (a missing or unreadable file
  // leaves the defaults), written at the end.
  void LoadSettings(const std::filesystem::path& file);
  void SaveSettings(const std::filesystem::path& file) const;

 signals:
  // A reaction to the user failed with this text (UTF-8; empty when
  // unknown); the rest of that reaction did not run.
  void failed(const QString& text);

 private:
  void ApplyAreaAllBox();
  void ApplyCompanyAllBox();
  void FollowAreaMarks();
  void FollowCompanyMarks();
  void ShowAreasOfPickedEntry();
  void FillAreaList();
  // Runs a reaction; an error it does not catch is reported by `failed`.
  void Guarded(const std::function<void()>& reaction);

  const MainWindowUi& ui_;
  std::filesystem::path databasePath_;
  std::unique_ptr<AreaDb> db_;
};

}  // namespace pelun

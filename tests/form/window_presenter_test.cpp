// The window's behaviour, once for every toolkit: the presenter against a
// view that records what it is told and answers as scripted, running real
// jobs against the stand-in site. The test's thread is the window's thread:
// Pump() runs the calls the job posted to it.
#include "form/window_presenter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "lists/csv_file.h"
#include "lists/workbook_list.h"
#include "lists/sheet_reader.h"
#include "form/settings_record.h"
#include "lists/list_file.h"
#include "lists/workbook_writer.h"
#include "run/list_record.h"
#include "run/saved_conditions.h"
#include "tests/cli/process.h"
#include "tests/support/site_env.h"
#include "tests/support/temp_dir.h"
#include "base/utf8_path.h"

namespace pelun::test {
namespace {

namespace fs = std::filesystem;

class FakeView : public WindowView {
 public:
  // The controls as the user left them.
  Conditions controls;
  EnabledControls enabled{};
  std::vector<Message> asked;
  std::deque<Answer> answers;
  // Runs when a message comes up, before it is answered (the user's doings
  // meanwhile, or the window's thread going on under a modal box).
  std::function<void(const Message&)> whileAsked;
  std::vector<SaveFileQuestion> dialogs;
  std::function<void(const SaveFileQuestion&)> whileChoosing;  // while the dialog is up
  std::deque<std::optional<SaveFileChoice>> choices;
  std::vector<std::string> statuses;
  std::vector<std::optional<int>> progress;
  std::vector<fs::path> opened;
  bool openFails = false;
  bool busy = false;
  int alerts = 0;
  bool quit = false;

  void ReadConditions(Conditions& values) override { values = controls; }
  void ShowConditions(const Conditions& values) override { controls = values; }
  void MoveFocus(Reaction::Focus) override {}
  void EnableControls(const EnabledControls& e) override { enabled = e; }
  void FocusCancel() override {}
  void ShowBusy(bool b) override { busy = b; }
  Answer Ask(const Message& message) override {
    asked.push_back(message);
    if (whileAsked) whileAsked(message);
    if (answers.empty()) {
      ADD_FAILURE() << "an unexpected message: " << message.text;
      return message.defaultAnswer;
    }
    const Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::optional<SaveFileChoice> ChooseSaveFile(const SaveFileQuestion& q) override {
    dialogs.push_back(q);
    if (whileChoosing) whileChoosing(q);
    if (choices.empty()) {
      ADD_FAILURE() << "an unexpected save dialog";
      return std::nullopt;
    }
    auto c = choices.front();
    choices.pop_front();
    return c;
  }
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void ShowProgress(std::optional<int> thousandths) override { progress.push_back(thousandths); }
  void Alert() override { ++alerts; }
  void OpenFile(const fs::path& file, std::function<void()> failed) override {
    opened.push_back(file);
    if (openFails) failed();
  }
  void Quit() override { quit = true; }
  void Post(std::function<void()> call) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(call));
  }

  // Runs what was posted until `done` holds; false after `ms`.
  bool Pump(const std::function<bool()>& done, int ms = 120000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      RunPosted();
    }
    return true;
  }
  void RunPosted() {
    std::function<void()> call;
    {
      std::lock_guard lock(mutex_);
      if (!posted_.empty()) {
        call = std::move(posted_.front());
        posted_.pop_front();
      }
    }
    if (call) {
      call();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
};

// A program folder: db/pelun_data.db copied from the build, the settings
// file beside it.
struct ProgramFolder {
  TempDir dir;
  ProgramFolder() {
    fs::create_directories(dir / "db");
    fs::copy_file(DatabaseBesideTheTests(), dir / "db" / "pelun_data.db");
  }
  AppDirs Dirs() const {
    AppDirs d;
    d.databaseFile = dir / "db" / "pelun_data.db";
    d.settingsFile = dir / "db" / "pelun.ini";
    return d;
  }
};

class WindowPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheSite().ClearFaults();
    TheSite().ClearOverrides();
    setenv("PELUN_PAUSE_MS", "0", 1);
    setenv("PELUN_RETRY_WAIT_MS", "10", 1);
    setenv("PELUN_REFUSAL_WAIT_MS", "10", 1);
    Open();
  }
  void TearDown() override {
    p.reset();
    unsetenv("PELUN_PAUSE_MS");
    unsetenv("PELUN_RETRY_WAIT_MS");
    unsetenv("PELUN_REFUSAL_WAIT_MS");
    TheSite().ClearFaults();
    TheSite().SetShape(testsite::Shape::Original);
    TheSite().SetEdition(testsite::Edition::Sample);
    EXPECT_TRUE(view.answers.empty()) << "answers left";
    EXPECT_TRUE(view.choices.empty()) << "dialog answers left";
  }

  void Open() {
    p = std::make_unique<WindowPresenter>(view, folder.Dirs(), folder.dir.path());
    p->SetObserver({nullptr, [this](const EndReport& end) { ends.push_back(end); }, [this] { ++refreshes; }});
    view.controls = p->Values();  // the window's controls made from the design values
    p->StartUp();
  }
  fs::path Out() const { return folder.dir / "out.csv"; }
  void Tick(int prefecture) { view.controls.areas.items.at(static_cast<std::size_t>(prefecture - 1)).checked = true; }
  void SaveAs(const fs::path& path) { view.choices.push_back(SaveFileChoice{path, 0}); }
  // Starts a run over the ticked prefectures into Out().
  void Start() {
    SaveAs(Out());
    p->StartClicked();
    ASSERT_TRUE(p->Running());
  }
  bool WaitEnd(std::size_t count = 1) {
    return view.Pump([&] { return ends.size() >= count; });
  }
  bool WaitWorking(int done = 1) {
    return view.Pump([&] {
      return !view.statuses.empty() && view.statuses.back().find("件/") != std::string::npos &&
             std::stoi(view.statuses.back().substr(view.statuses.back().find("取得中 ") + 10)) >= done;
    });
  }
  void ExpectIdle() {
    EXPECT_EQ(p->State(), RunState::Idle);
    EXPECT_FALSE(p->Running());
    EXPECT_TRUE(view.enabled.start);
    EXPECT_FALSE(view.enabled.cancel);
    EXPECT_FALSE(view.busy);
    EXPECT_EQ(view.statuses.back(), "");
    EXPECT_EQ(view.progress.back(), std::nullopt);
  }

  ProgramFolder folder;
  FakeView view;
  std::unique_ptr<WindowPresenter> p;
  std::vector<EndReport> ends;
  int refreshes = 0;
};

TEST_F(WindowPresenterTest, RefusalsAskNothingMoreAndACancelledDialogStartsNothing) {
  view.answers = {Answer::Ok, Answer::Ok, Answer::Ok};
  p->StartClicked();  // no area
  ASSERT_EQ(view.asked.size(), 1u);
  EXPECT_EQ(view.asked[0], RefusalMessage(RequestProblem::NoArea));

  view.controls.areaEntry = 13;
  p->AreaEntryPicked();
  view.controls.areas.items.at(0).checked = true;
  view.controls.updatedOnly = true;
  p->UpdatedOnlyChanged();
  EXPECT_FALSE(view.enabled.searchConditions);
  p->StartClicked();
  EXPECT_EQ(view.asked.back(), RefusalMessage(RequestProblem::UpdatedOnlyWithCities));
  EXPECT_TRUE(view.dialogs.empty());

  view.controls.updatedOnly = false;
  view.controls.keyword = std::string(51, 'a');
  p->StartClicked();
  EXPECT_EQ(view.asked.back(), RefusalMessage(RequestProblem::KeywordTooLong));

  view.controls.keyword = "介護";
  view.choices.push_back(std::nullopt);
  p->StartClicked();
  ASSERT_EQ(view.dialogs.size(), 1u);
  EXPECT_EQ(view.dialogs[0].title, "取得情報の保存先を指定してください");
  EXPECT_EQ(view.dialogs[0].proposedName, "介護事業所一覧.csv");
  EXPECT_EQ(view.dialogs[0].types, SaveDialog().types);
  EXPECT_EQ(view.dialogs[0].folder, folder.dir.path());
  EXPECT_EQ(p->State(), RunState::Idle);
  EXPECT_FALSE(p->Running());
  EXPECT_EQ(view.asked.size(), 3u);

  // A folder in the file's place is refused; nothing there is touched.
  fs::create_directories(folder.dir / "taken.csv");
  SaveAs(folder.dir / "taken");
  view.answers.push_back(Answer::Ok);
  p->StartClicked();
  EXPECT_EQ(view.asked.back(), FileInUseMessage());
  EXPECT_FALSE(p->Running());

  // Clear: No keeps the conditions, Yes puts them back.
  view.answers = {Answer::No, Answer::Yes};
  p->ClearClicked();
  EXPECT_EQ(view.controls.keyword, "介護");
  EXPECT_EQ(view.asked.back(), ClearQuestion());
  p->ClearClicked();
  EXPECT_EQ(view.controls.keyword, "");
  EXPECT_EQ(view.controls.areaEntry, 0);
  EXPECT_EQ(view.controls.areas.Count(), 47);
}

TEST_F(WindowPresenterTest, ARunWritesItsFileWithNoRecordBesideAndOffersToOpenIt) {
  Tick(1);  // 北海道
  Start();
  EXPECT_EQ(p->State(), RunState::Running);
  EXPECT_TRUE(view.busy);
  EXPECT_FALSE(view.enabled.start);
  EXPECT_TRUE(view.enabled.cancel);
  EXPECT_EQ(view.statuses.front(), StartStatusText());
  view.answers.push_back(Answer::Yes);  // open it
  ASSERT_TRUE(WaitEnd());
  EXPECT_EQ(ends[0].job.outcome, JobOutcome::RowsWritten);
  EXPECT_EQ(view.alerts, 1);
  EXPECT_EQ(view.asked.back(), *EndOfRunFor(ends[0].job).message);
  EXPECT_EQ(view.opened, std::vector<fs::path>{Out()});
  const std::string csv = ReadFileBytes(Out());
  EXPECT_EQ(csv.rfind(CsvHeaderLine(false), 0), 0u);
  EXPECT_GT(csv.size(), CsvHeaderLine(false).size());
  // The window keeps no record beside its file.
  EXPECT_FALSE(fs::exists(folder.dir / "out.csv.pelun.json"));
  EXPECT_FALSE(fs::exists(folder.dir / "out.csv.failed.txt"));
  ExpectIdle();
  EXPECT_EQ(view.progress[view.progress.size() - 2], 1000);
}

// The dialog's second type writes a workbook whatever the name typed ends
// in; the type is remembered, and the next dialog opens on it with a
// workbook's name. The workbook's rows are the CSV's, and no rows file stays.
TEST_F(WindowPresenterTest, TheWorkbookTypeWritesAWorkbookAndIsRemembered) {
  Tick(1);  // 北海道
  SaveAs(Out());
  p->StartClicked();
  view.answers.push_back(Answer::No);
  ASSERT_TRUE(WaitEnd());
  ASSERT_EQ(view.dialogs.size(), 1u);
  EXPECT_EQ(view.dialogs[0].chosenType, 0u);
  EXPECT_EQ(view.dialogs[0].proposedName, "介護事業所一覧.csv");
  ASSERT_EQ(view.dialogs[0].types.size(), 2u);
  EXPECT_EQ(view.dialogs[0].types[0].description, "CSVファイル (*.csv)");
  EXPECT_EQ(view.dialogs[0].types[1].description, "Excel ブック (*.xlsx)");

  view.choices.push_back(SaveFileChoice{folder.dir / "list.csv", 1});  // the name kept, the type changed
  p->StartClicked();
  ASSERT_TRUE(p->Running());
  view.answers.push_back(Answer::No);
  ASSERT_TRUE(WaitEnd(2));
  EXPECT_EQ(ends[1].job.outcome, JobOutcome::RowsWritten);
  const fs::path book = folder.dir / "list.xlsx";
  EXPECT_FALSE(fs::exists(folder.dir / "list.csv"));
  const auto read = ReadWorkbookList(book);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rows.size(), static_cast<std::size_t>(ends[0].job.rowsWritten));
  // No rows file, part file or record of an unfinished run stays beside
  // it; only the record of the finished list's conditions.
  for (const auto& entry : fs::directory_iterator(folder.dir.path())) {
    if (entry.path().filename() == ListRecordOf(book).filename()) continue;
    EXPECT_EQ(entry.path().filename().string().find("list.xlsx."), std::string::npos) << entry.path();
  }

  EXPECT_TRUE(p->CloseAsked());
  FakeView again;
  WindowPresenter second(again, folder.Dirs(), folder.dir.path());
  again.controls = second.Values();
  second.StartUp();
  again.controls.areas.items.at(0).checked = true;
  again.choices.push_back(std::nullopt);
  second.StartClicked();
  ASSERT_EQ(again.dialogs.size(), 1u);
  EXPECT_EQ(again.dialogs[0].chosenType, 1u);
  EXPECT_EQ(again.dialogs[0].proposedName, "介護事業所一覧.xlsx");
}

TEST_F(WindowPresenterTest, AnOpenThatFailsNamesTheFileAndAFileGoneIsSaid) {
  Tick(1);
  view.openFails = true;
  view.answers = {Answer::Yes, Answer::Ok};
  Start();
  ASSERT_TRUE(WaitEnd());
  ASSERT_EQ(view.asked.size(), 2u);
  EXPECT_EQ(view.asked[1], OpenFailedMessage(PathUtf8(Out())));

  view.asked.clear();
  view.whileAsked = [&](const Message& m) {
    if (m.caption == "処理確認") fs::remove(Out());
  };
  view.answers = {Answer::Yes, Answer::Ok};
  Start();
  ASSERT_TRUE(WaitEnd(2));
  ASSERT_EQ(view.asked.size(), 2u);
  EXPECT_EQ(view.asked[1], FileMissingMessage());
}

// A run that writes no row never costs the user the file they had.
TEST_F(WindowPresenterTest, AFailedRunLeavesTheOldFileAsItWas) {
  const std::string old = "old,file\r\n\x82\xa0\r\n";
  WriteFileBytes(Out(), old);
  TheSite().SetFault("", testsite::Fault::CloseWithoutAnswer);
  Tick(1);
  view.answers.push_back(Answer::Ok);
  Start();
  ASSERT_TRUE(WaitEnd());
  EXPECT_EQ(ends[0].job.outcome, JobOutcome::SiteUnreachable);
  EXPECT_EQ(ReadFileBytes(Out()), old);
  EXPECT_FALSE(fs::exists(CsvFile::NewFileOf(Out())));
  EXPECT_EQ(view.asked.back().text.rfind(UnreachableSentence("\r\n"), 0), 0u) << view.asked.back().text;
  EXPECT_EQ(view.alerts, 0);
  ExpectIdle();
}

TEST_F(WindowPresenterTest, TheBarShowsTheShareOfWorkPartWayThroughOnePrefecture) {
  setenv("PELUN_PAUSE_MS", "20", 1);
  Tick(13);  // 東京都: 120 businesses
  Start();
  ASSERT_TRUE(WaitWorking(40));
  const std::optional<int> shown = view.progress.back();
  ASSERT_TRUE(shown);
  EXPECT_GT(*shown, 250);
  EXPECT_LT(*shown, 750);

  // Cancel: No goes on, Yes stops silently.
  view.answers = {Answer::No};
  p->CancelClicked();
  EXPECT_EQ(view.asked.back(), StopQuestion());
  EXPECT_EQ(p->State(), RunState::Running);
  view.answers = {Answer::Yes, Answer::Ok};
  p->CancelClicked();
  EXPECT_EQ(p->State(), RunState::Stopping);
  p->CancelClicked();  // a stop asked for winds down
  ASSERT_TRUE(WaitEnd());
  EXPECT_EQ(ends[0].job.outcome, JobOutcome::Stopped);
  // The stop says only how to go on: the same file continues the run.
  ASSERT_EQ(view.asked.size(), 3u);
  EXPECT_EQ(view.asked[2].buttons, MessageButtons::Ok);
  EXPECT_NE(view.asked[2].text.find("同じファイル「" + PathUtf8(Out()) + "」"), std::string::npos)
      << view.asked[2].text;
  EXPECT_TRUE(fs::exists(folder.dir / "out.csv.pelun.json"));
  EXPECT_EQ(view.alerts, 0);
  ExpectIdle();
  EXPECT_GT(ends[0].job.rowsWritten, 0);
}

// A stop the user confirmed says only how to go on; a run that fails
// meanwhile (its file gone while the stop question was up: the rows it
// wrote are lost) is told as a failure.
TEST_F(WindowPresenterTest, AConfirmedStopSaysHowToGoOnUnlessTheRunFailedMeanwhile) {
  setenv("PELUN_PAUSE_MS", "20", 1);
  for (const bool fileGone : {false, true}) {
    SCOPED_TRACE(fileGone ? "file gone" : "ordinary stop");
    fs::remove(ConditionsFileOf(Out()));  // the stop before leaves nothing to continue
    Tick(13);
    Start();
    ASSERT_TRUE(WaitWorking());
    // The new file has taken the old one's place (its first row is written).
    ASSERT_TRUE(view.Pump([&] { return !fs::exists(CsvFile::NewFileOf(Out())); }));
    view.asked.clear();
    view.whileAsked = [&](const Message& m) {
      if (fileGone && m == StopQuestion()) fs::remove(Out());
    };
    view.answers = {Answer::Yes, Answer::Ok};
    p->CancelClicked();
    ASSERT_TRUE(WaitEnd(fileGone ? 2 : 1));
    const JobReport& job = ends.back().job;
    ASSERT_EQ(view.asked.size(), 2u);
    if (fileGone) {
      EXPECT_EQ(job.outcome, JobOutcome::OutputFailed);
      EXPECT_EQ(view.asked[1], *EndOfRunFor(job).message);
    } else {
      // Nothing but how to go on: the same file continues the run.
      EXPECT_EQ(job.outcome, JobOutcome::Stopped);
      EXPECT_EQ(view.asked[1].buttons, MessageButtons::Ok);
      EXPECT_NE(view.asked[1].text.find("同じファイル「" + PathUtf8(Out()) + "」"), std::string::npos)
          << view.asked[1].text;
    }
    ExpectIdle();
    view.whileAsked = nullptr;
  }
}

// A save file that another program holds is refused at Start, before any
// run, and stays as it was. Here the program runs from that file: no one may
// write a running program's file (ETXTBSY), the root user included.
TEST_F(WindowPresenterTest, ASaveFileInUseIsRefusedAtStart) {
  const fs::path busy = folder.dir / "busy.csv";
  fs::copy_file("/bin/sleep", busy);
  fs::permissions(busy, fs::perms::owner_all, fs::perm_options::add);
  char name[] = "sleep", seconds[] = "60";
  char* argv[] = {name, seconds, nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, busy.c_str(), nullptr, nullptr, argv, environ) != 0)
    GTEST_SKIP() << "no program can run from " << busy;
  const int fd = open(busy.c_str(), O_RDWR);
  const bool held = fd < 0 && errno == ETXTBSY;
  if (fd >= 0) close(fd);
  if (held) {
    const std::string before = ReadFileBytes(busy);
    Tick(1);
    SaveAs(busy);
    view.answers.push_back(Answer::Ok);
    p->StartClicked();
    EXPECT_EQ(view.asked, std::vector<Message>{FileInUseMessage()});
    EXPECT_FALSE(p->Running());
    EXPECT_EQ(p->State(), RunState::Idle);
    EXPECT_EQ(ReadFileBytes(busy), before);
    EXPECT_FALSE(fs::exists(CsvFile::NewFileOf(busy)));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (!held) GTEST_SKIP() << "this system lets a running program's file be written";
}

TEST_F(WindowPresenterTest, ClosingDuringARunAskedNoGoesOnAndYesStopsSavesAndQuits) {
  setenv("PELUN_PAUSE_MS", "20", 1);
  Tick(13);
  Start();
  ASSERT_TRUE(WaitWorking());
  view.answers = {Answer::No};
  EXPECT_FALSE(p->CloseAsked());
  EXPECT_EQ(view.asked.back(), CloseQuestion());
  EXPECT_EQ(p->State(), RunState::Running);
  EXPECT_FALSE(view.quit);

  view.answers = {Answer::Yes};
  EXPECT_FALSE(p->CloseAsked()) << "the window stays until the run's end";
  EXPECT_EQ(p->State(), RunState::Closing);
  ASSERT_TRUE(WaitEnd());
  EXPECT_TRUE(view.quit);
  // Yes stopped the run: the window went without waiting for the whole of it.
  EXPECT_EQ(ends[0].job.outcome, JobOutcome::Stopped);
  EXPECT_LT(ends[0].job.rowsWritten, static_cast<long>(testsite::BusinessesOf(13).size()));
  EXPECT_EQ(view.asked.size(), 2u);
  const auto saved = LoadSettingsFile(folder.Dirs().settingsFile);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->area, std::string(12, '0') + "1" + std::string(34, '0'));
}

TEST_F(WindowPresenterTest, TheWindowCanGoWhileARunWorks) {
  setenv("PELUN_PAUSE_MS", "20", 1);
  Tick(13);
  Start();
  ASSERT_TRUE(WaitWorking());
  // Calls already posted stay undelivered: the presenter goes regardless.
  p.reset();
  EXPECT_TRUE(ends.empty());
  const std::string part = ReadFileBytes(Out());
  EXPECT_EQ(part.rfind(CsvHeaderLine(false), 0), 0u);
  EXPECT_EQ(part.substr(part.size() - 2), "\r\n") << "the last row is whole";
}

TEST_F(WindowPresenterTest, SettingsGoRoundAndAFailedSaveIsSaid) {
  view.controls.areaEntry = 13;
  p->AreaEntryPicked();
  view.controls.areas.items.at(2).checked = true;
  view.controls.keyword = "介護";
  view.controls.keywordAnd = true;
  view.controls.service = 3;
  EXPECT_TRUE(p->CloseAsked());
  EXPECT_TRUE(view.asked.empty());

  FakeView again;
  WindowPresenter second(again, folder.Dirs(), folder.dir.path());
  again.controls = second.Values();
  second.StartUp();
  EXPECT_EQ(again.controls.areaEntry, 13);
  EXPECT_TRUE(again.controls.areas.items.at(2).checked);
  EXPECT_FALSE(again.controls.areas.items.at(0).checked);
  EXPECT_EQ(again.controls.keyword, "介護");
  EXPECT_TRUE(again.controls.keywordAnd);
  EXPECT_EQ(again.controls.service, 3);

  // The settings file's place taken by a folder: the save fails, and says so.
  fs::remove(folder.Dirs().settingsFile);
  fs::create_directories(folder.Dirs().settingsFile);
  again.answers.push_back(Answer::Ok);
  EXPECT_TRUE(second.CloseAsked());
  ASSERT_EQ(again.asked.size(), 1u);
  EXPECT_EQ(again.asked[0].text, SettingsSaveFailedMessage(PathUtf8(folder.Dirs().settingsFile)).text);
  EXPECT_EQ(again.asked[0], SettingsSaveFailedMessage(PathUtf8(folder.Dirs().settingsFile)));
}

TEST_F(WindowPresenterTest, AMissingDatabaseIsSaidAndEndsTheProgramWithoutSaving) {
  p.reset();
  fs::remove(folder.Dirs().databaseFile);
  view.answers.push_back(Answer::Ok);
  Open();
  EXPECT_EQ(view.asked.back(), DatabaseMissingMessage());
  EXPECT_TRUE(view.quit);
  EXPECT_FALSE(fs::exists(folder.Dirs().settingsFile));
}

TEST_F(WindowPresenterTest, TheCityRefreshTellsItsRealOutcome) {
  // Success: the table rebuilt from the site, the conditions waiting
  // meanwhile.
  view.answers.push_back(Answer::Ok);
  p->RefreshClicked();
  EXPECT_TRUE(p->Refreshing());
  EXPECT_FALSE(view.enabled.start);
  EXPECT_FALSE(view.enabled.cancel);
  p->StartClicked();  // nothing beside a refresh
  ASSERT_TRUE(view.Pump([&] { return refreshes == 1; }));
  EXPECT_EQ(view.asked.back(), RefreshDoneMessage());
  EXPECT_TRUE(std::find(view.statuses.begin(), view.statuses.end(), "47/47 取得") != view.statuses.end());
  EXPECT_TRUE(view.enabled.start);
  EXPECT_FALSE(p->Refreshing());

  // A page that does not come: the refresh's own sentence.
  TheSite().SetFault("/", testsite::Fault::Status500);
  view.answers.push_back(Answer::Ok);
  p->RefreshClicked();
  ASSERT_TRUE(view.Pump([&] { return refreshes == 2; }));
  EXPECT_EQ(view.asked.back().caption, "Pelun");
  EXPECT_NE(view.asked.back().text, "");
  EXPECT_NE(view.asked.back(), RefreshDoneMessage());
  TheSite().ClearFaults();

  // A database that cannot be read: its own error, not a missing page.
  WriteFileBytes(folder.Dirs().databaseFile, "not a database");
  view.answers.push_back(Answer::Ok);
  p->RefreshClicked();
  ASSERT_TRUE(view.Pump([&] { return refreshes == 3; }));
  EXPECT_EQ(view.asked.back().icon, MessageIcon::Error);
  EXPECT_NE(view.asked.back().text, "");
}

// ---------------------------------------------------------------------------
// Long runs: retries, continuing a run, keeping a list current

// pelun-cli's file for the same conditions, run uninterrupted.
std::string CliFile(const fs::path& file, const std::vector<std::string>& args) {
  std::vector<std::string> all{"-o", file.string(), "--quiet"};
  all.insert(all.end(), args.begin(), args.end());
  const ProcessResult r = Cli(all);
  EXPECT_EQ(r.status, 0) << r.err;
  return ReadFileBytes(file);
}

long DetailRequests() {
  long n = 0;
  for (const auto& r : TheSite().Requests())
    if (r.target.find("action_kouhyou_detail_") != std::string::npos) ++n;
  return n;
}

class LongRunTest : public WindowPresenterTest {
 protected:
  // Runs 東京都 with a pause, and stops it once `done` businesses are
  // reached: the stop says how to go on.
  void StartAndStop(int done) {
    setenv("PELUN_PAUSE_MS", "20", 1);
    Tick(13);
    Start();
    ASSERT_TRUE(WaitWorking(done));
    view.answers = {Answer::Yes, Answer::Ok};
    p->CancelClicked();
    ASSERT_TRUE(WaitEnd(ends.size() + 1));
    setenv("PELUN_PAUSE_MS", "0", 1);
    ASSERT_EQ(ends.back().job.outcome, JobOutcome::Stopped);
    EXPECT_NE(view.asked.back().text.find("同じファイル「" + PathUtf8(Out()) + "」"), std::string::npos)
        << view.asked.back().text;
    ASSERT_TRUE(fs::exists(ConditionsFileOf(Out())));
  }
  // Start pressed on Out() again; the question about it answered `answer`
  // (checked to come before any request), the end's question No.
  void StartAgain(Answer answer, std::size_t endCount) {
    TheSite().ClearRequests();
    std::vector<std::size_t> requestsWhenAsked;
    view.whileAsked = [&](const Message&) { requestsWhenAsked.push_back(TheSite().Requests().size()); };
    view.answers = {answer, Answer::No};
    const std::size_t before = view.asked.size();
    SaveAs(Out());
    p->StartClicked();
    ASSERT_TRUE(p->Running());
    ASSERT_TRUE(WaitEnd(endCount));
    view.whileAsked = nullptr;
    ASSERT_GE(requestsWhenAsked.size(), 1u);
    EXPECT_EQ(requestsWhenAsked[0], 0u) << "the question comes before any request";
    asked = view.asked[before];
    EXPECT_EQ(asked.caption, "処理確認");
    EXPECT_EQ(asked.icon, MessageIcon::Question);
    EXPECT_EQ(asked.buttons, MessageButtons::YesNo);
  }
  Message asked;  // the question StartAgain met
};

// Stopped, the program closed and opened again: Start's dialog opens on the
// file, Yes continues it, and the file ends as pelun-cli's uninterrupted run.
TEST_F(LongRunTest, AStoppedRunContinuedAfterARestartEndsWithTheBytesOfAnUninterruptedRun) {
  const std::string reference = CliFile(folder.dir / "cli.csv", {"--pref", "13"});
  StartAndStop(30);
  const long kept = ends.back().rowsInFile;
  EXPECT_LT(kept, 120);
  EXPECT_TRUE(p->CloseAsked());
  const auto saved = LoadSettingsFile(folder.Dirs().settingsFile);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->lastFile, PathUtf8(Out()));

  p.reset();
  ends.clear();
  Open();
  view.whileChoosing = [&](const SaveFileQuestion& dialog) {
    EXPECT_EQ(dialog.folder, folder.dir.path());
    EXPECT_EQ(dialog.proposedName, "out.csv");
    ASSERT_TRUE(dialog.asksItself);
    EXPECT_TRUE(dialog.asksItself(SaveFileChoice{Out(), 0})) << "the dialog does not ask to replace it";
    EXPECT_FALSE(dialog.asksItself(SaveFileChoice{folder.dir / "other.csv", 0}));
  };
  StartAgain(Answer::Yes, 1);
  view.whileChoosing = nullptr;
  EXPECT_NE(asked.text.find(PathUtf8(Out())), std::string::npos) << asked.text;
  EXPECT_NE(asked.text.find("取得済み " + std::to_string(kept) + "件"), std::string::npos) << asked.text;
  EXPECT_TRUE(ends[0].resumed);
  EXPECT_EQ(DetailRequests(), 120 - kept) << "only what was missing is fetched";
  EXPECT_TRUE(ReadFileBytes(Out()) == reference);
  EXPECT_FALSE(fs::exists(ConditionsFileOf(Out()))) << "a complete run leaves no record";
  EXPECT_FALSE(fs::exists(folder.dir / "out.csv.failed.txt"));
  ExpectIdle();
}

// No: a new run from the first business, replacing the file.
TEST_F(LongRunTest, NoToContinuingStartsOver) {
  const std::string reference = CliFile(folder.dir / "cli.csv", {"--pref", "13"});
  StartAndStop(10);
  StartAgain(Answer::No, 2);
  EXPECT_FALSE(ends[1].resumed);
  EXPECT_EQ(DetailRequests(), 120);
  EXPECT_TRUE(ReadFileBytes(Out()) == reference);
}

// The site refuses access part-way: the end says so and how to go on; the
// run continued later ends as an uninterrupted one.
TEST_F(LongRunTest, ARunTheSiteRefusedContinuesToTheBytesOfAnUninterruptedRun) {
  const std::string reference = CliFile(folder.dir / "cli.csv", {"--pref", "13"});
  setenv("PELUN_PAUSE_MS", "20", 1);
  Tick(13);
  Start();
  ASSERT_TRUE(WaitWorking(20));
  view.answers = {Answer::Ok};
  TheSite().SetFault("action_kouhyou_detail_", testsite::Fault::Forbidden);
  ASSERT_TRUE(WaitEnd());
  TheSite().ClearFaults();
  setenv("PELUN_PAUSE_MS", "0", 1);
  ASSERT_EQ(ends[0].job.outcome, JobOutcome::SiteRefused);
  const Message& told = view.asked.back();
  EXPECT_EQ(told.text.rfind(RefusedSentence("\r\n"), 0), 0u) << told.text;
  EXPECT_NE(told.text.find("同じファイル「" + PathUtf8(Out()) + "」"), std::string::npos) << told.text;

  StartAgain(Answer::Yes, 2);
  EXPECT_TRUE(ReadFileBytes(Out()) == reference);
  EXPECT_FALSE(fs::exists(ConditionsFileOf(Out())));
}

// A dropped answer is tried again: no row of defaults. A page that never
// comes even so is counted at the end, and choosing the file again fetches
// it.
TEST_F(LongRunTest, RetriesLeaveNoRowOfDefaultsAndAPageNeverFetchedIsToldAndFetchedOnContinuing) {
  const std::string reference = CliFile(folder.dir / "cli.csv", {"--pref", "13"});
  Tick(13);
  TheSite().SetFault("action_kouhyou_detail_", testsite::Fault::CutOffBody, 1);
  view.answers = {Answer::No};
  Start();
  ASSERT_TRUE(WaitEnd());
  EXPECT_EQ(ends[0].job.outcome, JobOutcome::RowsWritten);
  EXPECT_GE(ends[0].job.retriedRequests, 1);
  EXPECT_TRUE(ends[0].job.failedUrls.empty());
  EXPECT_TRUE(ReadFileBytes(Out()) == reference) << "no row of defaults";
  EXPECT_EQ(view.asked.back().text.find("詳細ページを取得できなかった"), std::string::npos);

  // Dropped three times: beyond the two retries.
  TheSite().SetFault("action_kouhyou_detail_", testsite::Fault::CutOffBody, 3);
  view.answers = {Answer::No};
  Start();
  ASSERT_TRUE(WaitEnd(2));
  EXPECT_EQ(ends[1].MissingDetails(), 1);
  const Message& told = view.asked.back();
  EXPECT_EQ(told.caption, "処理確認");
  EXPECT_NE(told.text.find(MissingDetailsSentence(1)), std::string::npos) << told.text;
  EXPECT_NE(told.text.find("同じファイル「" + PathUtf8(Out()) + "」"), std::string::npos) << told.text;
  EXPECT_FALSE(ReadFileBytes(Out()) == reference);

  StartAgain(Answer::Yes, 3);
  EXPECT_EQ(DetailRequests(), 1);
  EXPECT_TRUE(ReadFileBytes(Out()) == reference);
  EXPECT_FALSE(fs::exists(ConditionsFileOf(Out())));
}

// The window's conditions are not the run's: the question says how they
// differ, and Yes puts the run's back into the controls and continues it.
TEST_F(LongRunTest, OtherConditionsAreToldAndYesContinuesUnderTheRunsOwn) {
  const std::string reference = CliFile(folder.dir / "cli.csv", {"--pref", "13"});
  StartAndStop(10);
  view.controls.areas.items.at(12).checked = false;
  Tick(1);  // 北海道
  view.controls.keyword = "介護";
  StartAgain(Answer::Yes, 2);
  EXPECT_NE(asked.text.find("条件が違います"), std::string::npos) << asked.text;
  EXPECT_NE(asked.text.find("都道府県: 前回 東京都 / 今回 北海道"), std::string::npos) << asked.text;
  EXPECT_NE(asked.text.find("キーワード: 前回 なし / 今回 「介護」"), std::string::npos) << asked.text;
  EXPECT_EQ(asked.text.find("--pref"), std::string::npos) << asked.text;
  EXPECT_TRUE(view.controls.areas.items.at(12).checked);
  EXPECT_FALSE(view.controls.areas.items.at(0).checked);
  EXPECT_EQ(view.controls.keyword, "");
  EXPECT_TRUE(ReadFileBytes(Out()) == reference);
}

class KeepListTest : public LongRunTest {
 protected:
  void SetUp() override {
    LongRunTest::SetUp();
    TheSite().SetShape(testsite::Shape::PublicRecord);
  }
  // A full list of 北海道 and 東京都 by pelun-cli, at `file` and `copy`.
  void MakeList(const fs::path& file, const fs::path& copy) {
    CliFile(file, {"--pref", "1,13"});
    fs::copy_file(file, copy);
    // With the record of its conditions and time, as pelun-cli left it.
    fs::copy_file(ListRecordOf(file), ListRecordOf(copy));
  }
  // The window in the updated-only mode, 北海道 ticked.
  void UpdatedOnly() {
    view.controls.updatedOnly = true;
    p->UpdatedOnlyChanged();
    Tick(1);
  }
};

// Yes to the offer: the window's sync leaves the list, CSV or workbook, and
// its change log as pelun-cli sync leaves them; the end names the counts and
// the log.
TEST_F(KeepListTest, AMergeIntoACsvOrAWorkbookListEqualsPelunCliSync) {
  for (const char* name : {"list.csv", "list.xlsx"}) {
    SCOPED_TRACE(name);
    TheSite().SetEdition(testsite::Edition::Sample);
    const fs::path list = folder.dir / name;
    const fs::path cliList = folder.dir / (std::string("cli-") + name);
    MakeList(list, cliList);
    TheSite().SetEdition(testsite::Edition::Updated);
    const std::size_t before = ends.size();
    std::optional<SyncReport> synced;
    p->AddObserver({nullptr, nullptr, nullptr, [&](const SyncReport& r) { synced = r; }});
    UpdatedOnly();
    TheSite().ClearRequests();
    std::size_t requestsWhenAsked = 99;
    view.whileAsked = [&](const Message& m) {
      if (m == MergeQuestion(PathUtf8(list))) requestsWhenAsked = TheSite().Requests().size();
    };
    view.answers = {Answer::Yes, Answer::No};
    const SaveFileChoice choice{list, std::string(name).ends_with(".xlsx") ? 1u : 0u};
    view.choices.push_back(choice);
    view.whileChoosing = [&](const SaveFileQuestion& dialog) { EXPECT_TRUE(dialog.asksItself(choice)); };
    p->StartClicked();
    ASSERT_TRUE(p->Running());
    ASSERT_TRUE(WaitEnd(before + 1));
    view.whileAsked = nullptr;
    view.whileChoosing = nullptr;
    EXPECT_EQ(requestsWhenAsked, 0u) << "asked before any request";
    ASSERT_TRUE(synced);
    EXPECT_TRUE(synced->merged);
    const Message& told = view.asked.back();
    EXPECT_EQ(told.caption, "処理確認");
    EXPECT_NE(told.text.find("新規 " + std::to_string(synced->counts.added) + "件、変更 " +
                             std::to_string(synced->counts.changed) + "件"),
              std::string::npos)
        << told.text;
    EXPECT_NE(told.text.find(PathUtf8(ChangeLogOf(list))), std::string::npos) << told.text;
    EXPECT_GT(synced->counts.added + synced->counts.changed, 0);

    const ProcessResult cli = Cli({"sync", "-o", cliList.string(), "--quiet"});
    ASSERT_EQ(cli.status, 0) << cli.err;
    const auto mine = ReadListFile(list), theirs = ReadListFile(cliList);
    ASSERT_TRUE(mine);
    ASSERT_TRUE(theirs);
    ASSERT_EQ(mine->Size(), theirs->Size());
    for (std::size_t i = 0; i < mine->Size(); ++i) EXPECT_EQ(mine->Row(i), theirs->Row(i)) << i;
    if (!IsWorkbookPath(list)) {
      EXPECT_TRUE(ReadFileBytes(list) == ReadFileBytes(cliList));
    }
    EXPECT_TRUE(ReadFileBytes(ChangeLogOf(list)) == ReadFileBytes(ChangeLogOf(cliList)));
    EXPECT_FALSE(fs::exists(UpdatesFileOf(list)));
    EXPECT_EQ(ReadListFile(list)->Columns(), 33u);
    view.controls = p->Values();
  }
}

// No to the offer: the updated-only file takes the list's place, as before.
TEST_F(KeepListTest, NoWritesTheUpdatedOnlyFile) {
  const fs::path list = folder.dir / "list.csv";
  MakeList(list, folder.dir / "copy.csv");
  TheSite().SetEdition(testsite::Edition::Updated);
  UpdatedOnly();
  view.answers = {Answer::No, Answer::No};
  view.choices.push_back(SaveFileChoice{list, 0});
  p->StartClicked();
  ASSERT_TRUE(WaitEnd());
  EXPECT_EQ(view.asked[0], MergeQuestion(PathUtf8(list)));
  EXPECT_EQ(ReadListFile(list)->Columns(), 34u);
  EXPECT_FALSE(fs::exists(ChangeLogOf(list)));
}

// A stopped merge leaves the list byte for byte; choosing it again
// continues the sync and merges as pelun-cli sync does.
TEST_F(KeepListTest, AStoppedMergeLeavesTheListAndIsContinued) {
  const fs::path list = folder.dir / "list.csv";
  const fs::path cliList = folder.dir / "cli.csv";
  MakeList(list, cliList);
  const std::string before = ReadFileBytes(list);
  TheSite().SetEdition(testsite::Edition::Updated);
  UpdatedOnly();
  setenv("PELUN_PAUSE_MS", "300", 1);
  view.answers = {Answer::Yes};
  view.choices.push_back(SaveFileChoice{list, 0});
  p->StartClicked();
  ASSERT_TRUE(p->Running());
  ASSERT_TRUE(WaitWorking(1));
  view.answers = {Answer::Yes, Answer::Ok};
  p->CancelClicked();
  ASSERT_TRUE(WaitEnd());
  setenv("PELUN_PAUSE_MS", "0", 1);
  EXPECT_EQ(ends[0].job.outcome, JobOutcome::Stopped);
  EXPECT_TRUE(ReadFileBytes(list) == before) << "the list byte for byte";
  EXPECT_NE(view.asked.back().text.find("「" + PathUtf8(list) + "」はそのままです"), std::string::npos)
      << view.asked.back().text;

  view.answers = {Answer::Yes, Answer::No};
  view.choices.push_back(SaveFileChoice{list, 0});
  const std::size_t asked = view.asked.size();
  p->StartClicked();
  ASSERT_TRUE(WaitEnd(2));
  EXPECT_EQ(view.asked[asked].caption, "処理確認");
  EXPECT_NE(view.asked[asked].text.find("途中で終わっています"), std::string::npos) << view.asked[asked].text;
  const ProcessResult cli = Cli({"sync", "-o", cliList.string(), "--quiet"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  EXPECT_TRUE(ReadFileBytes(list) == ReadFileBytes(cliList));
  EXPECT_FALSE(ReadFileBytes(list) == before);
}

TEST(WindowThreadTest, CallsRunOnTheWindowsThreadAndStopWaitingOnceClosed) {
  FakeView view;
  WindowThread thread(view);
  const std::thread::id me = std::this_thread::get_id();
  std::thread::id ranOn;
  bool returned = false;
  std::thread other([&] {
    thread.RunAndWait([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  ASSERT_TRUE(view.Pump([&] { return ranOn == me; }, 10000));
  other.join();
  EXPECT_TRUE(returned);

  // A caller waiting when the window goes returns without its step.
  bool ran = false;
  std::thread waiting([&] { thread.RunAndWait([&] { ran = true; }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  thread.Close();
  waiting.join();
  view.Pump([] { return false; }, 50);
  EXPECT_FALSE(ran);
  thread.Post([&] { ran = true; });
  view.Pump([] { return false; }, 50);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace pelun::test

// pelun-scenarios.exe: the window of pelun.exe driving its own controls, one
// scenario per run, against whatever site PELUN_CONNECT_TO names (the
// stand-in in the tests).
//
//   pelun-scenarios SCENARIO PROGRAM_DIR OUTPUT_CSV
//
// PROGRAM_DIR holds db/ (the area database, the settings file). The save
// dialog answers OUTPUT_CSV. Every check that fails prints "FAIL: ..."; the
// message boxes seen print "box: caption | text | icon ...". UTF-8 on stdout.
// Exit status: the number of failed checks (capped at 100), 101 for an
// unknown scenario.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/windows/scenarios/scenario_driver.h"
#include "win32/check_list.h"
#include "win32/main_window.h"
#include "win32/wide.h"

namespace pelun::win32 {
namespace {

namespace fs = std::filesystem;

// Counts failed Checks from the harness and the scenario; main turns it into the exit status.
int g_failures = 0;

// Flushes after every line, so a reader sees everything printed so far even if the run ends early.
void Say(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// A failed check never stops the scenario; the checks after it still run and are counted.
void Check(bool ok, const std::string& what) {
  if (ok) return;
  ++g_failures;
  Say("FAIL: " + what);
}

// One window over PROGRAM_DIR with the scenario's hooks.
struct Harness {
  fs::path programDir;
  fs::path output;
  // Starts as OUTPUT_CSV (set in the constructor); Refusals resets it to cancel the dialog.
  std::optional<std::wstring> saveAnswer;  // nothing: the dialog is cancelled
  int saveDialogs = 0;
  // The last question the save hook received; `saveDialogs` counts how many it received.
  SaveFileQuestion dialogTexts;
  std::vector<std::wstring> opened;
  // When set, the openFile hook reports failure to the window.
  bool openFails = false;
  int jobsFinished = 0;
  JobOutcome lastOutcome = JobOutcome::NothingFound;
  bool afterShow = false;
  std::vector<std::string> taskbarCalls;
  // Declared before `window`, so it is destroyed after it, and its timer keeps answering boxes
  // while the window is torn down.
  ScenarioDriver driver;
  std::unique_ptr<MainWindow> window;

  Harness(fs::path dir, fs::path out) : programDir(std::move(dir)), output(std::move(out)) {
    saveAnswer = output.wstring();
  }

  // Opens the window and waits for its start-up step.
  bool Open() {
    WindowHooks hooks;
    // Answers with the chosen path and type index 0; returning nullopt stands for a cancelled
    // dialog.
    hooks.chooseSaveFile = [this](const SaveFileQuestion& question) -> std::optional<SaveFileChoice> {
      ++saveDialogs;
      dialogTexts = question;
      if (!saveAnswer) return std::nullopt;
      return SaveFileChoice{fs::path(*saveAnswer), 0};
    };
    hooks.openFile = [this](const fs::path& file) {
      opened.push_back(file.wstring());
      return !openFails;
    };
    window = std::make_unique<MainWindow>(PortableAppDirs(programDir), hooks);
    // The observer is attached before Create, so nothing reported while the window is created is
    // missed; the first callback marks that the start-up step ran.
    window->Presenter().SetObserver({[this] { afterShow = true; },
                                     [this](const EndReport& end) {
                                       ++jobsFinished;
                                       lastOutcome = end.job.outcome;
                                     },
                                     nullptr});
    if (!window->Create(SW_SHOWNOACTIVATE)) return false;
    window->TaskbarProgress().onCall = [this](const std::string& call) { taskbarCalls.push_back(call); };
    // Waits up to 20 s for the start-up callback; false means it never came.
    return driver.Pump([this] { return afterShow; }, 20000);
  }

  const WindowControls& c() const { return window->Controls(); }
  HWND Frame() const { return window->Handle(); }
  bool Gone() const { return !IsWindow(window->Handle()); }

  bool Enabled(HWND control) const { return IsWindowEnabled(control) != FALSE; }
  bool Checked(HWND button) const { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }
  // CB_GETCURSEL gives CB_ERR (-1) when nothing is selected.
  int Selection(HWND combo) const { return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)); }
  std::string Status() const { return WideToUtf8(TextOf(c().lblStatus)); }
  int Progress() const { return static_cast<int>(SendMessageW(c().prgBar, PBM_GETPOS, 0, 0)); }
  CheckList Areas() const { return CheckList(c().clstArea); }
  CheckList CorporationTypes() const { return CheckList(c().clstCorporationType); }

  // Finds the first row whose text matches exactly, or -1; rows are found by name rather than
  // fixed positions.
  int RowOf(const CheckList& list, const std::wstring& text) const {
    for (int i = 0; i < list.Count(); ++i)
      if (list.Text(i) == text) return i;
    return -1;
  }

  // Checked right after the click: Click sends synchronously and settles, so a refused start,
  // whose box has already been answered, leaves Running false.
  bool Start() {
    driver.Click(c().btnAction);
    return window->Presenter().Running();
  }
  // `count` is the total number of jobs ended since Open, not the number of further jobs.
  bool WaitFinished(int count = 1) {
    return driver.Pump([&] { return jobsFinished >= count; }, 240000);
  }
  bool WaitWorking() {
    // Polls the status text for the marker shown while businesses are being fetched; this is the
    // point at which Cancel and CloseDuringJob interrupt.
    return driver.Pump([&] { return Status().find("事業所情報 取得中") != std::string::npos; }, 60000);
  }

  // The state expected whenever no job runs: every condition control usable, cancel off, no status
  // and an empty bar.
  void ExpectIdle(const std::string& when) {
    Check(window->Presenter().State() == RunState::Idle, when + ": idle");
    Check(Enabled(c().btnAction) && Enabled(c().btnClear) && Enabled(c().clstArea),
          when + ": start, clear, areas enabled");
    Check(!Enabled(c().btnCancel), when + ": cancel disabled");
    Check(Status().empty(), when + ": status empty, was " + Status());
    Check(Progress() == 0, when + ": progress 0");
  }

  // Every box seen, one line each; and that each was expected.
  void ReportBoxes() {
    for (const SeenBox& box : driver.Boxes()) {
      Say("box: " + WideToUtf8(box.caption) + " | " + WideToUtf8(box.text) + " | icon " + box.icon +
          (box.yesNo ? " yes/no" : " ok") + " default " + std::to_string(box.defaultButton) +
          (box.topmost ? " topmost" : " not-topmost"));
      // Every box must have had an answer queued and be topmost; each one that does not adds a
      // failure.
      Check(box.expected, "a box nobody expected: " + WideToUtf8(box.caption));
      Check(box.topmost, "a box that is not topmost: " + WideToUtf8(box.caption));
    }
    for (const std::string& call : taskbarCalls) Say("taskbar: " + call);
  }

  std::vector<std::wstring> Captions() const {
    std::vector<std::wstring> captions;
    for (const SeenBox& box : driver.Boxes()) captions.push_back(box.caption);
    return captions;
  }
};

// ------------------------------------------------------------ the scenarios

// 北海道 and 東京都, all else as at start; the end question answered No.
void Prefectures(Harness& h) {
  // Both rows are toggled in the prefecture list that is shown at start; the area check box must
  // not follow the rows.
  h.driver.ToggleRow(h.c().clstArea, 0);
  h.driver.ToggleRow(h.c().clstArea, 12);
  Check(h.Areas().Checked(0) && h.Areas().Checked(12) && !h.Areas().Checked(1), "the space key checks rows 0 and 12");
  Check(!h.Checked(h.c().chkArea), "chkArea stays unchecked");
  // Queued before Start, because the completion question appears while WaitFinished is pumping.
  h.driver.Answer(IDNO);
  Check(h.Start(), "the job starts");
  Check(h.window->Presenter().State() == RunState::Running, "running");
  Check(!h.Enabled(h.c().btnAction) && !h.Enabled(h.c().clstArea) && h.Enabled(h.c().btnCancel),
        "the conditions are locked, cancel enabled");
  // The window moves focus to the cancel button when a job starts.
  Check(GetFocus() == h.c().btnCancel, "the focus is on cancel");
  Check(h.WaitFinished(), "the job ends");
  Check(h.lastOutcome == JobOutcome::RowsWritten, "rows written");
  Check(h.saveDialogs == 1, "one save dialog");
  // The proposed name and both file types; type 0 (CSV) is expected as the chosen one.
  Check(h.dialogTexts.title == "取得情報の保存先を指定してください" &&
            h.dialogTexts.proposedName == "介護事業所一覧.csv" && h.dialogTexts.types.size() == 2 &&
            h.dialogTexts.types[0].description == "CSVファイル (*.csv)" && h.dialogTexts.types[0].pattern == "*.csv" &&
            h.dialogTexts.types[1].description == "Excel ブック (*.xlsx)" &&
            h.dialogTexts.types[1].pattern == "*.xlsx" && h.dialogTexts.chosenType == 0,
        "the save dialog's texts");
  const auto& boxes = h.driver.Boxes();
  Check(boxes.size() == 1 && boxes[0].caption == L"処理確認" && boxes[0].icon == 'q' && boxes[0].yesNo &&
            boxes[0].defaultButton == IDNO &&
            boxes[0].text == L"情報の取得処理が完了しました。\n保存したファイルを開きますか？",
        "the completion question, No preselected");
  Check(h.opened.empty(), "No opens nothing");
  h.ExpectIdle("after the end");
  // Checked only when the window has taskbar progress; otherwise no calls are expected.
  if (h.window->TaskbarReady()) {
    // The share of work in thousandths, never going back, full at the end,
    // then no progress.
    const auto& calls = h.taskbarCalls;
    // The first recorded call must start the bar at zero thousandths.
    bool rising = !calls.empty() && calls.front() == "value 0/1000";
    int last = 0;
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
      // `substr(6)` skips "value ", and stoi stops at '/': "value 250/1000" gives 250. The loop
      // leaves out the last call, which must be "state 0".
      const int value = std::stoi(calls[i].substr(6));
      rising = rising && value >= last && calls[i].ends_with("/1000");
      last = value;
    }
    Check(rising && last == 1000 && calls.back() == "state 0", "taskbar: the share of work, then no progress");
  }
}

// 東京都's 港区 and 千代田区 with one corporation type; Yes opens the file.
void Cities(Harness& h) {
  // Entry 13 of the area combo replaces the list with that prefecture's cities; the rows are then
  // looked up by name.
  h.driver.Pick(h.Frame(), h.c().cmbArea, 13);
  Check(h.Selection(h.c().cmbArea) == 13, "東京都 picked");
  const int minato = h.RowOf(h.Areas(), L"港区");
  const int chiyoda = h.RowOf(h.Areas(), L"千代田区");
  Check(minato >= 0 && chiyoda >= 0, "the list holds Tokyo's cities");
  // Picking a prefecture selects the first city and focuses the list.
  Check(h.Areas().Current() == 0 && GetFocus() == h.c().clstArea, "the first city selected and focused");
  h.driver.ToggleRow(h.c().clstArea, minato);
  h.driver.ToggleRow(h.c().clstArea, chiyoda);
  h.driver.ToggleRow(h.c().clstCorporationType, 0);
  // Yes to the completion question, so the openFile hook records the output path.
  h.driver.Answer(IDYES);
  Check(h.Start(), "the job starts");
  Check(h.WaitFinished(), "the job ends");
  Check(h.opened.size() == 1 && h.opened[0] == h.output.wstring(), "Yes opens the file");
  h.ExpectIdle("after the end");
}

// The updated-only mode greys out the search conditions; the job reads the
// latest-updates lists.
void UpdatedOnly(Harness& h) {
  h.driver.ToggleRow(h.c().clstArea, 0);
  h.driver.ToggleRow(h.c().clstArea, 12);
  // Clicked through the driver, so the window's handler greys out the search conditions before the
  // check.
  h.driver.Click(h.c().chkUpdate);
  Check(h.Checked(h.c().chkUpdate), "updated-only checked");
  Check(!h.Enabled(h.c().cmbService) && !h.Enabled(h.c().txtWord) && !h.Enabled(h.c().clstCorporationType) &&
            !h.Enabled(h.c().lblService),
        "the search conditions greyed out");
  h.driver.Answer(IDNO);
  Check(h.Start(), "the job starts");
  Check(h.WaitFinished(), "the job ends");
  h.ExpectIdle("after the end");
  // After the job the search conditions stay off while updated-only is still checked.
  Check(!h.Enabled(h.c().cmbService) && h.Enabled(h.c().chkUpdate), "still greyed out after the end");
}

void NothingFound(Harness& h) {
  // One answer is enough: the only box expected is the nothing-found message.
  h.driver.ToggleRow(h.c().clstArea, 1);  // 青森県: no business on the stand-in
  h.driver.Answer(IDOK);
  Check(h.Start(), "the job starts");
  Check(h.WaitFinished(), "the job ends");
  const auto& boxes = h.driver.Boxes();
  Check(boxes.size() == 1 && boxes[0].caption == L"検索終了" && boxes[0].icon == 'i' &&
            boxes[0].text == L"該当する事業所情報は見つかりませんでした。",
        "the nothing-found message");
  h.ExpectIdle("after the end");
}

// Cancel: No goes on, Yes stops; the rows written stay, and the end says
// only how to go on.
void Cancel(Harness& h) {
  h.driver.ToggleRow(h.c().clstArea, 12);
  Check(h.Start(), "the job starts");
  // Cancel is pressed only once the job is fetching businesses.
  Check(h.WaitWorking(), "the job works");
  h.driver.Answer(IDNO);
  h.driver.Click(h.c().btnCancel);
  // Checked right away: the stop question opened modally inside Click's sent WM_COMMAND and was
  // answered there, so Click returned after the No.
  Check(h.window->Presenter().State() == RunState::Running && h.jobsFinished == 0, "No: the job goes on");
  h.driver.Answer(IDYES);
  // Yes to the second stop question, then OK to the stop message; queued answers are used in the
  // order the boxes come.
  h.driver.Answer(IDOK);
  h.driver.Click(h.c().btnCancel);
  Check(h.WaitFinished(), "the job stops");
  Check(h.lastOutcome == JobOutcome::Stopped, "stopped");
  const std::vector<std::wstring> expected = {L"中断確認", L"中断確認", L"処理中断"};
  Check(h.Captions() == expected, "two stop questions, then how to go on");
  Check(h.driver.Boxes().back().text.find(L"同じファイル") != std::wstring::npos, "the stop says how to go on");
  h.ExpectIdle("after the stop");
}

// Closing during a job: Yes waits for the job, saves the settings, ends.
void CloseDuringJob(Harness& h) {
  h.driver.ToggleRow(h.c().clstArea, 12);
  Check(h.Start(), "the job starts");
  Check(h.WaitWorking(), "the job works");
  h.driver.Answer(IDNO);
  // Sent, so the close question is shown and answered No before SendMessageW returns.
  SendMessageW(h.Frame(), WM_CLOSE, 0, 0);
  Check(!h.Gone() && h.window->Presenter().State() == RunState::Running, "No: the job goes on");
  h.driver.Answer(IDYES);
  SendMessageW(h.Frame(), WM_CLOSE, 0, 0);
  // After Yes the window waits for the job to stop; it can take up to 60 s to be destroyed.
  Check(h.driver.Pump([&] { return h.Gone(); }, 60000), "the window goes once the job has stopped");
  Check(h.lastOutcome == JobOutcome::Stopped, "stopped");
  const std::vector<std::wstring> expected = {L"終了確認", L"終了確認"};
  Check(h.Captions() == expected, "two close questions, no end message");
  // Closing saves the settings file under db/, even in the middle of a job.
  Check(fs::exists(h.programDir / "db" / "pelun.ini"), "the settings were written");
}

// A run that cannot reach the site: the file already there stays byte for
// byte (the test puts it there and compares).
void OldFileKept(Harness& h) {
  h.driver.ToggleRow(h.c().clstArea, 0);
  h.driver.Answer(IDOK);
  Check(h.Start(), "the job starts");
  // The site being out of reach comes from the environment the calling test sets up, not from the
  // harness.
  Check(h.WaitFinished(), "the job ends");
  Check(h.lastOutcome == JobOutcome::SiteUnreachable, "the site unreachable");
  const auto& b = h.driver.Boxes();
  Check(
      b.size() == 1 && b[0].caption == L"Error" && b[0].text.starts_with(L"サイトへのアクセスができませんでした。\r\n"),
      "the unreachable message");
  h.ExpectIdle("after the end");
}

// One prefecture, a third of the way through: the bar is neither empty nor
// full, and shows the share of businesses done; then Cancel.
void ProgressPartWay(Harness& h) {
  // Only Tokyo is checked, so the status count runs against its 120 businesses.
  h.driver.ToggleRow(h.c().clstArea, 12);  // 東京都: 120 businesses
  Check(h.Start(), "the job starts");
  int done = 0;
  Check(h.driver.Pump(
            [&] {
              const std::string status = h.Status();
              const std::size_t at = status.find("取得中 ");
              // The offset 10 is the marker's length in UTF-8 bytes (three characters of three
              // bytes each plus a space); atoi reads the count after it, and 0 is used while the
              // marker is missing.
              done = at == std::string::npos ? 0 : std::atoi(status.c_str() + at + 10);
              return done >= 40;
            },
            120000),
        "a third of the businesses reached");
  const int shown = h.Progress();
  Say("progress: " + std::to_string(shown) + "/1000 at " + std::to_string(done) + " of 120");
  // 40 of 120 is about 333 thousandths; the bounds 200 and 800 leave room for the bar moving on
  // before it is read.
  Check(shown > 200 && shown < 800, "the bar part-way: " + std::to_string(shown));
  h.driver.Answer(IDYES);
  // Yes to the stop question and OK to the stop message that follows.
  h.driver.Answer(IDOK);
  h.driver.Click(h.c().btnCancel);
  Check(h.WaitFinished(), "the job stops");
  h.ExpectIdle("after the stop");
}

// Yes to the completion question, and the file cannot be opened: named.
void OpenFails(Harness& h) {
  h.driver.ToggleRow(h.c().clstArea, 0);
  h.openFails = true;
  h.driver.Answer(IDYES);
  // Yes to the completion question, then OK to the error that names the file.
  h.driver.Answer(IDOK);
  Check(h.Start(), "the job starts");
  Check(h.WaitFinished(), "the job ends");
  // Extra pumping, so the error box that comes after the job's end report is answered and recorded
  // too.
  h.driver.Settle(100);
  const auto& b = h.driver.Boxes();
  Check(
      b.size() == 2 && b[1].caption == L"Error" && b[1].text.find(h.output.filename().wstring()) != std::wstring::npos,
      "the file that could not be opened is named");
}

// Conditions set by the user, then the window closed: the settings file.
void SettingsSave(Harness& h) {
  h.driver.Pick(h.Frame(), h.c().cmbArea, 13);
  h.driver.ToggleRow(h.c().clstArea, 2);
  // Set without a notification, unlike Pick, so no handler runs for this change.
  SendMessageW(h.c().cmbService, CB_SETCURSEL, 1, 0);
  h.driver.Type(h.c().txtWord, L"訪問 ケア");
  h.driver.Click(h.c().rdoWordAnd);
  h.driver.Click(h.c().chkCorporationType);
  // Rows 0 and 12 are the first and last of the 13 corporation types.
  Check(h.CorporationTypes().Count() == 13 && h.CorporationTypes().Checked(0) && h.CorporationTypes().Checked(12),
        "chkCorporationType checks every corporation type");
  Check(GetFocus() == h.c().clstCorporationType, "and moves the focus to their list");
  // No answer is queued: an idle window closes without asking, and any box would count as
  // unexpected.
  SendMessageW(h.Frame(), WM_CLOSE, 0, 0);
  Check(h.driver.Pump([&] { return h.Gone(); }, 10000), "the idle window closes");
}

// The next start: the same conditions back.
void SettingsRestore(Harness& h) {
  // Expects the settings written by an earlier settings-save run over the same PROGRAM_DIR.
  Check(h.Selection(h.c().cmbArea) == 13, "東京都 restored");
  Check(h.Areas().Count() > 3 && h.Areas().Checked(2) && !h.Areas().Checked(0) && !h.Areas().Checked(3),
        "the third city checked");
  // On restore, the first checked city is also the selected one.
  Check(h.Areas().Current() == 2, "the first checked city selected");
  Check(h.Selection(h.c().cmbService) == 1, "the service restored");
  Check(TextOf(h.c().txtWord) == L"訪問 ケア", "the keyword restored");
  Check(h.Checked(h.c().rdoWordAnd) && !h.Checked(h.c().rdoWordOr), "AND restored");
  Check(h.Checked(h.c().chkCorporationType), "all corporation types restored");
  SendMessageW(h.Frame(), WM_CLOSE, 0, 0);
  h.driver.Pump([&] { return h.Gone(); }, 10000);
}

// Every refusal, and the clear question.
void Refusals(Harness& h) {
  // Each refused start shows one box, answered OK; with no area checked, the save dialog is never
  // reached.
  h.driver.Answer(IDOK);
  Check(!h.Start(), "no area: no job");
  Check(h.saveDialogs == 0, "no area: no dialog");

  h.driver.Pick(h.Frame(), h.c().cmbArea, 13);
  h.driver.ToggleRow(h.c().clstArea, 0);
  h.driver.Click(h.c().chkUpdate);
  h.driver.Answer(IDOK);
  // Updated-only mode refuses cities; clicking the box again afterwards turns the mode back off
  // for the next checks.
  Check(!h.Start(), "cities with updated-only: no job");
  h.driver.Click(h.c().chkUpdate);

  // The file the dialog names is held open by another program.
  h.saveAnswer = h.output.wstring();
  // Share mode 0 denies any other open of the file while `held` is open, so the window's attempt
  // to write it fails.
  const HANDLE held = CreateFileW(h.output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  h.driver.Answer(IDOK);
  Check(!h.Start(), "a file in use: no job");
  CloseHandle(held);

  // The dialog cancelled: nothing changes.
  h.saveAnswer.reset();
  // No answer is queued: a cancelled dialog shows no box. The five boxes counted below come from
  // the three refused starts and the two clear questions.
  Check(!h.Start(), "the dialog cancelled: no job");
  Check(h.window->Presenter().State() == RunState::Idle && h.Enabled(h.c().btnAction), "still idle");

  // The keyword keeps 50 bytes: 25 full-width characters.
  h.driver.Type(h.c().txtWord, std::wstring(26, L'あ'));
  // The 26th character is refused by the control.
  Check(TextOf(h.c().txtWord) == std::wstring(25, L'あ'), "the keyword stops at 25 full-width characters");

  h.driver.Answer(IDNO);
  h.driver.Click(h.c().btnClear);
  // After No the prefecture pick and the checked row stay.
  Check(h.Selection(h.c().cmbArea) == 13 && h.Areas().Checked(0), "No: nothing cleared");
  h.driver.Answer(IDYES);
  h.driver.Click(h.c().btnClear);
  // After Yes the combo is back on entry 0 and the list shows all 47 prefectures.
  Check(h.Selection(h.c().cmbArea) == 0 && h.Areas().Count() == 47 && !h.Areas().Checked(0) &&
            TextOf(h.c().txtWord).empty(),
        "Yes: every condition back to its default");

  const auto& b = h.driver.Boxes();
  Check(b.size() == 5, "five boxes, saw " + std::to_string(b.size()));
  // The details are compared only when the count matches, so the indexes stay in range.
  if (b.size() == 5) {
    Check(b[0].caption == L"Error" && b[0].icon == 'i' && b[0].text == L"取得する地域は1つ以上を指定してください。",
          "no area");
    Check(b[1].caption == L"Error" && b[1].text ==
                                          L"更新された介護情報の取得は市区町村ごとにはできません。\r\n"
                                          L"全都道府県一覧から都道府県を指定してください。",
          "updated-only with cities");
    Check(b[2].caption == L"Error" &&
              b[2].text == L"選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。",
          "the file in use");
    Check(b[3].caption == L"変更確認" && b[3].icon == 'q' && b[3].yesNo &&
              b[3].text == L"設定した条件を初期化します。\nよろしいですか？",
          "the clear question");
  }
}

// The hidden city refresh: off the window's thread, the status counts, done.
void CityRefresh(Harness& h) {
  // OK for the box that ends the refresh; the Pump below waits until that answer has been used.
  h.driver.Answer(IDOK);
  h.driver.Click(h.c().btnUpdateArea);
  Check(h.window->Presenter().Refreshing(), "the refresh runs on its own thread");
  bool sawProgress = false;
  Check(h.driver.Pump(
            [&] {
              // The status counts prefectures out of 47 while the refresh runs; seeing it once is
              // enough.
              if (h.Status().find("/47 取得") != std::string::npos) sawProgress = true;
              return !h.window->Presenter().Refreshing() && h.driver.PendingAnswers() == 0;
            },
            180000),
        "the refresh ends");
  Check(sawProgress, "the status counted the prefectures");
  const auto& b = h.driver.Boxes();
  Check(b.size() == 1 && b[0].caption == L"Pelun" && b[0].text == L"完了", "done");
}

// No area database: the message, then the end; nothing saved.
void NoDatabase(Harness& h) {
  // The OK queued by main before Open answers the database message, after which the window ends by
  // itself.
  Check(h.driver.Pump([&] { return h.Gone(); }, 10000), "the window ends");
  const auto& b = h.driver.Boxes();
  Check(b.size() == 1 && b[0].caption == L"設定エラー" &&
            b[0].text == L"DBファイルの設定が正しくありません。\n管理者に確認してください。",
        "the database message");
  // A window that could not find its database must not write settings.
  Check(!fs::exists(h.programDir / "db" / "pelun.ini"), "no settings written");
}

// Built once on first use; the flag tells main to queue an OK before the window opens.
const std::map<std::string, std::pair<std::function<void(Harness&)>, bool>>& Scenarios() {
  // name -> (scenario, whether the missing database's answer is queued before the window opens)
  static const std::map<std::string, std::pair<std::function<void(Harness&)>, bool>> all = {
      {"prefectures", {Prefectures, false}},
      {"cities", {Cities, false}},
      {"updated-only", {UpdatedOnly, false}},
      {"nothing-found", {NothingFound, false}},
      {"cancel", {Cancel, false}},
      {"close-during-job", {CloseDuringJob, false}},
      {"settings-save", {SettingsSave, false}},
      {"settings-restore", {SettingsRestore, false}},
      {"refusals", {Refusals, false}},
      {"city-refresh", {CityRefresh, false}},
      {"no-database", {NoDatabase, true}},
      {"old-file-kept", {OldFileKept, false}},
      {"progress", {ProgressPartWay, false}},
      {"open-fails", {OpenFails, false}},
  };
  return all;
}

}  // namespace
}  // namespace pelun::win32

// Uses the wide command line through CommandLineToArgvW, so paths with non-ASCII characters arrive
// intact; argc includes the program name, hence 4.
int main() {
  using namespace pelun::win32;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 4) {
    std::fputs("usage: pelun-scenarios SCENARIO PROGRAM_DIR OUTPUT_CSV\n", stderr);
    return 101;
  }
  const std::string name = pelun::WideToUtf8(argv[1]);
  const auto found = Scenarios().find(name);
  if (found == Scenarios().end()) {
    std::fputs("unknown scenario\n", stderr);
    return 101;
  }
  // COM is initialised on this thread before any window exists, and uninitialised only after the
  // block holding the Harness has closed.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // Registers the standard, list-view and progress-bar control classes the window uses.
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  {
    // The paths are built from argv before LocalFree releases it.
    Harness h(argv[2], argv[3]);
    LocalFree(argv);
    // Only the no-database scenario needs an answer before Open, since its box comes up during
    // start-up.
    if (found->second.second) h.driver.Answer(IDOK);
    Check(h.Open(), "the window opens and runs its start-up step");
    // The scenario runs only if the window opened and its start-up step ran.
    if (g_failures == 0) found->second.first(h);
    // A last short pump, so boxes still in flight are recorded before the report.
    h.driver.Settle(50);
    h.ReportBoxes();
    if (h.window && !h.Gone()) {
      // Leave without the close question: the scenario is over.
      h.window.reset();
    }
  }
  // Always printed, with the failure count, even when it is zero.
  Say("scenario " + name + ": " + std::to_string(g_failures) + " failed");
  CoUninitialize();
  // Capped at 100, so the status never reaches 101, which is kept for usage errors and unknown
  // scenarios.
  return g_failures > 100 ? 100 : g_failures;
}

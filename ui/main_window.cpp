#include "ui/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMouseEvent>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QValidator>

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "areas/city_refresh.h"
#include "ui/ini_file.h"
#include "ui/taskbar.h"
#include "web/catalog.h"
#include "web/paths.h"
#include "web/text.h"

namespace pelun {
namespace {

QString FromCp(const std::string& cp932) { return QString::fromStdString(Cp932ToUtf8(cp932)); }
std::string ToCp(const QString& text) { return Utf8ToCp932(text.toStdString()); }

QStringList FromCpList(const std::vector<std::string>& items) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(items.size()));
  for (const std::string& s : items) out << FromCp(s);
  return out;
}

const char kSection[] = "Config";

QString Utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

template <std::size_t N>
QStringList Names(const std::array<CatalogEntry, N>& catalog) {
  QStringList names;
  for (const CatalogEntry& entry : catalog) names << Utf8(entry.name);
  return names;
}

// The window's words for a request it will not start.
QString ProblemMessage(RequestProblem problem) {
  switch (problem) {
    case RequestProblem::UpdatedOnlyWithCities:
      return QStringLiteral("更新された介護情報の取得は市区町村ごとにはできません。\r\n"
                            "全都道府県一覧から都道府県を指定してください。");
    case RequestProblem::NoArea:
      return QStringLiteral("取得する地域は1つ以上を指定してください。");
    case RequestProblem::KeywordTooLong:
      return QStringLiteral("キーワードは全角25文字（半角50文字）までで指定してください。");
    case RequestProblem::None:
      break;
  }
  return {};
}

// The end code the window handles a job's end by, when the user neither
// cancelled nor closed the window.
int EndCodeOf(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::RowsWritten: return 0;
    case JobOutcome::NothingFound: return 1;
    case JobOutcome::Stopped: return 2;
    case JobOutcome::OutputFailed: return 3;
    case JobOutcome::UnexpectedError: return 4;
    case JobOutcome::SiteUnreachable: return 9;
  }
  return 0;
}

// Lines for the end message about what the job could not collect: areas
// whose listing did not arrive whole, pages it could not read. Each line ends
// with a line break; empty when there is nothing to say.
QString JobNotes(const JobReport& report) {
  QString notes;
  if (!report.incompleteAreas.empty()) {
    QStringList names;
    for (const auto& area : report.incompleteAreas) names << FromCp(area.name);
    notes += QStringLiteral("一覧を最後まで取得できなかった地域があります: ") + names.join(QStringLiteral("、")) +
             QStringLiteral("\n");
  }
  if (!report.notUnderstoodUrls.empty())
    notes += QStringLiteral("内容を読み取れなかったページが %1件あります。サイトのページの形式が変わった可能性があります。\n")
                 .arg(report.notUnderstoodUrls.size());
  return notes;
}

// Rows of a fixed height: 16 pixels in the check lists, 12 in the dropped-down
// combos.
class FixedRowHeightDelegate : public QStyledItemDelegate {
 public:
  FixedRowHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(height_);
    return size;
  }

 private:
  int height_;
};

// Refuses any edit that would make the text longer than the limit in code
// page 932 bytes.
class Cp932LengthValidator : public QValidator {
 public:
  Cp932LengthValidator(int maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}
  State validate(QString& input, int&) const override {
    return static_cast<int>(ToCp(input).size()) <= maxBytes_ ? Acceptable : Invalid;
  }

 private:
  int maxBytes_;
};

}  // namespace

QFont WindowFont(int pixels) {
  QFont font;
  font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic")});
  font.setPixelSize(pixels);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

// ---------------------------------------------------------------------------
// CheckListBox

CheckListBox::CheckListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new FixedRowHeightDelegate(16, this));
  setUniformItemSizes(true);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (programmatic_ == 0) emit clickCheck(row(item));
  });
}

void CheckListBox::SetItems(const QStringList& texts) {
  ++programmatic_;
  clear();
  for (const QString& text : texts) {
    auto* item = new QListWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    addItem(item);
  }
  --programmatic_;
}

bool CheckListBox::Checked(int r) const {
  const QListWidgetItem* it = item(r);
  return it && it->checkState() == Qt::Checked;
}

void CheckListBox::SetChecked(int r, bool checked) {
  QListWidgetItem* it = item(r);
  if (!it) return;
  ++programmatic_;
  it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  --programmatic_;
}

void CheckListBox::SetAllChecked(bool checked) {
  for (int r = 0; r < count(); ++r) SetChecked(r, checked);
}

bool CheckListBox::AnyUnchecked() const {
  for (int r = 0; r < count(); ++r) {
    if (!Checked(r)) return true;
  }
  return false;
}

std::string CheckListBox::Marks() const {
  std::string marks;
  for (int r = 0; r < count(); ++r) marks += Checked(r) ? '1' : '0';
  return marks;
}

// ---------------------------------------------------------------------------
// KeywordEdit

KeywordEdit::KeywordEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new Cp932LengthValidator(kMaxBytes, this));
}

void KeywordEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  QLineEdit::mouseDoubleClickEvent(event);
  emit doubleClicked();
}

// ---------------------------------------------------------------------------
// The job's host: every call runs on the window's thread while the job waits.

class WindowJobHost : public JobHost {
 public:
  explicit WindowJobHost(MainWindow* frm) : frm_(frm) {}

  void OnAreaCount(int areaCount) override {
    Invoke([&] { frm_->HostInitProgress(areaCount); });
  }
  void OnAreaStarted() override {
    Invoke([&] { frm_->HostStepProgress(); });
  }
  void OnStatus(const std::string& areaName, int done, int total) override {
    Invoke([&] { frm_->HostShowStatus(areaName, done, total); });
  }
  void OnEnded(const JobReport& report) override {
    Invoke([&] { frm_->HostEndJob(report); });
    endReturned_.store(true);
  }

  // Window's thread: from now on the calls do nothing (the window goes).
  void Detach() { detached_ = true; }
  // The end call has returned on the job's thread; the thread returns next.
  bool EndReturned() const { return endReturned_.load(); }
  QObject* Invoker() { return &invoker_; }

 private:
  template <class F>
  void Invoke(F&& step) {
    QMetaObject::invokeMethod(
        &invoker_,
        [&] {
          if (!detached_) step();
        },
        Qt::BlockingQueuedConnection);
  }

  MainWindow* frm_;
  QObject invoker_;  // lives on the window's thread
  bool detached_ = false;  // window's thread only
  std::atomic<bool> endReturned_{false};
};

struct MainWindow::JobSlot {
  std::unique_ptr<WindowJobHost> host;
  std::unique_ptr<Job> thread;
  bool endArrived = false;
};

// ---------------------------------------------------------------------------
// MainWindow

MainWindow::MainWindow(std::filesystem::path programDir, QWidget* parent)
    : MainWindow(PortableAppDirs(programDir.empty() ? ExecutableDir() : programDir), parent) {}

MainWindow::MainWindow(AppDirs dirs, QWidget* parent) : QWidget(parent), dirs_(std::move(dirs)) {
  settingsPath_ = dirs_.settingsFile;
  BuildControls();
  FormCreate();
}

MainWindow::~MainWindow() {
  if (job_) {
    // The window goes while a job works: stop it and let its remaining calls
    // pass without touching the window.
    job_->host->Detach();
    job_->thread->Stop();
    endedJobs_.push_back(std::move(job_));
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }
  for (auto& job : endedJobs_) job->host->Detach();
  WaitForJobs();
}

Job* MainWindow::RunningJob() const { return job_ ? job_->thread.get() : nullptr; }

void MainWindow::BuildControls() {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(QStringLiteral("Pelun"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(WindowFont(12));
  setFixedSize(466, 422);
  move(0, 0);

  auto name = [](QWidget* w, const char* objectName) { w->setObjectName(QString::fromLatin1(objectName)); };

  // Created in tab order, so that the focus chain follows it.
  chkArea = new QCheckBox(QStringLiteral("地域選択 :"), this);
  name(chkArea, "chkArea");
  chkArea->setGeometry(14, 14, 77, 12);

  cmbArea = new QComboBox(this);
  name(cmbArea, "cmbArea");
  cmbArea->setGeometry(97, 10, 113, 20);
  // Each entry carries its prefecture's code; the first, none.
  cmbArea->addItem(QStringLiteral("（全都道府県）"), QString());
  for (const CatalogEntry& pref : kPrefectures)
    cmbArea->addItem(Utf8(pref.name), Utf8(pref.code));
  cmbArea->setCurrentIndex(0);
  cmbArea->setMaxVisibleItems(20);
  cmbArea->setItemDelegate(new FixedRowHeightDelegate(12, cmbArea));
  // A scrolling list of that many rows, whatever the style would do.
  cmbArea->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));

  clstArea = new CheckListBox(this);
  name(clstArea, "clstArea");
  clstArea->setGeometry(10, 34, 200, 293);
  clstArea->setFont(WindowFont(13));
  clstArea->SetItems(Names(kPrefectures));

  chkUpdate = new QCheckBox(QStringLiteral("更新された介護事業所のみを取得する"), this);
  name(chkUpdate, "chkUpdate");
  chkUpdate->setGeometry(224, 14, 234, 14);

  grp01 = new QGroupBox(this);
  name(grp01, "grp01");
  grp01->setGeometry(220, 34, 236, 356);

  lblService = new QLabel(QStringLiteral("サービスの種類 :"), grp01);
  name(lblService, "lblService");
  lblService->setGeometry(12, 12, 87, 12);

  cmbService = new QComboBox(grp01);
  name(cmbService, "cmbService");
  cmbService->setGeometry(10, 30, 215, 20);
  // Each entry carries its service code; "（指定なし）", none.
  cmbService->addItem(Utf8(kNoServiceName), QString());
  for (const CatalogEntry& service : kServiceTypes) cmbService->addItem(Utf8(service.name), Utf8(service.code));
  cmbService->setCurrentIndex(0);
  cmbService->setMaxVisibleItems(25);
  cmbService->setItemDelegate(new FixedRowHeightDelegate(12, cmbService));
  cmbService->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));

  lblWord = new QLabel(QStringLiteral("キーワード :"), grp01);
  name(lblWord, "lblWord");
  lblWord->setGeometry(12, 64, 61, 12);

  txtWord = new KeywordEdit(grp01);
  name(txtWord, "txtWord");
  txtWord->setGeometry(10, 82, 215, 20);

  rdoWord1 = new QRadioButton(QStringLiteral("OR検索"), grp01);
  name(rdoWord1, "rdoWord1");
  rdoWord1->setGeometry(90, 63, 60, 14);
  rdoWord1->setChecked(true);

  rdoWord2 = new QRadioButton(QStringLiteral("AND検索"), grp01);
  name(rdoWord2, "rdoWord2");
  rdoWord2->setGeometry(156, 63, 68, 14);

  chkCompany = new QCheckBox(QStringLiteral("法人種別 :"), grp01);
  name(chkCompany, "chkCompany");
  chkCompany->setGeometry(14, 115, 77, 12);

  clstCompany = new CheckListBox(grp01);
  name(clstCompany, "clstCompany");
  clstCompany->setGeometry(10, 133, 215, 212);
  clstCompany->setFont(WindowFont(13));
  clstCompany->SetItems(Names(kCorporationTypes));

  btnAction = new QPushButton(QStringLiteral("取得開始 (&R)"), this);
  name(btnAction, "btnAction");
  btnAction->setGeometry(10, 333, 99, 28);

  btnClear = new QPushButton(QStringLiteral("クリア (&N)"), this);
  name(btnClear, "btnClear");
  btnClear->setGeometry(110, 333, 100, 28);

  btnCancel = new QPushButton(QStringLiteral("キャンセル (&C)"), this);
  name(btnCancel, "btnCancel");
  btnCancel->setGeometry(10, 362, 200, 28);
  btnCancel->setEnabled(false);

  lblStatus = new QLabel(QStringLiteral("\u3000\u3000\u3000"), this);
  name(lblStatus, "lblStatus");
  lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblStatus->setGeometry(430, 393, 24, 12);

  prgBar = new QProgressBar(this);
  name(prgBar, "prgBar");
  prgBar->setGeometry(0, 406, 466, 16);
  prgBar->setTextVisible(false);
  prgBar->setRange(0, 100);
  prgBar->setValue(0);

  btnUpdateArea = new QPushButton(QStringLiteral("ｴﾘｱ"), this);
  name(btnUpdateArea, "btnUpdateArea");
  btnUpdateArea->setGeometry(14, -9, 30, 17);
  btnUpdateArea->setEnabled(false);
  btnUpdateArea->setVisible(false);

  // Tab order: the window's controls, with grp01's inside it.
  const std::vector<QWidget*> order = {chkArea,  cmbArea,    clstArea,    chkUpdate, cmbService, txtWord,
                                       rdoWord1, rdoWord2,   chkCompany,  clstCompany, btnAction, btnClear,
                                       btnCancel, prgBar,    btnUpdateArea};
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

  // Events. Check boxes: any change of state; check lists: the user's
  // toggles only; combos: the user's picks only.
  connect(chkArea, &QCheckBox::toggled, this, [this] { Guarded([this] { chkAreaClick(); }); });
  connect(chkCompany, &QCheckBox::toggled, this, [this] { Guarded([this] { chkCompanyClick(); }); });
  connect(chkUpdate, &QCheckBox::toggled, this, [this] { Guarded([this] { chkUpdateClick(); }); });
  connect(clstArea, &CheckListBox::clickCheck, this, [this] { Guarded([this] { clstAreaClickCheck(); }); });
  connect(clstCompany, &CheckListBox::clickCheck, this, [this] { Guarded([this] { clstCompanyClickCheck(); }); });
  connect(cmbArea, &QComboBox::activated, this, [this] { Guarded([this] { cmbAreaClick(); }); });
  connect(txtWord, &KeywordEdit::doubleClicked, this, [this] { Guarded([this] { txtWordDblClick(); }); });
  connect(btnClear, &QPushButton::clicked, this, [this] { Guarded([this] { btnClearClick(); }); });
  connect(btnAction, &QPushButton::clicked, this, [this] { Guarded([this] { btnActionClick(); }); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { Guarded([this] { btnCancelClick(false); }); });
  connect(btnUpdateArea, &QPushButton::clicked, this, [this] { Guarded([this] { btnUpdateAreaClick(); }); });
}

void MainWindow::FormCreate() {
  taskbarReady_ = false;
  databaseFound_ = false;
  databasePath_ = dirs_.databaseFile;
#ifdef _WIN32
  // Taskbar progress exists from Windows 7 (6.1) on.
  {
    OSVERSIONINFOW vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    if (GetVersionExW(&vi) && vi.dwMajorVersion >= 6 && vi.dwMinorVersion >= 1) taskbarReady_ = InitializeTaskbarAPI();
  }
#else
  taskbarReady_ = InitializeTaskbarAPI();
#endif
  std::error_code ec;
  if (std::filesystem::is_regular_file(databasePath_, ec)) {
    databaseFound_ = true;
    db_ = std::make_unique<AreaDb>(databasePath_);
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // FormShow: the start-up step runs once the window is on screen and the
  // show event is over.
  if (!afterShowPosted_) {
    afterShowPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { AfterShow(); }, Qt::QueuedConnection);
  }
}

void MainWindow::AfterShow() {
  // A per-user folder that could not be prepared: said once, then the window
  // goes on with what it has.
  for (const std::string& warning : dirs_.warnings) {
    ShowMessage(QString::fromStdString(warning), QStringLiteral("設定エラー"), QMessageBox::Information);
  }
  if (databaseFound_) {
    Guarded([this] { LoadSettings(); });
  } else {
    ShowMessage(QStringLiteral("DBファイルの設定が正しくありません。\n管理者に確認してください。"),
                QStringLiteral("設定エラー"), QMessageBox::Information);
    emit terminateRequested();
  }
  emit afterShowDone();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // FormCloseQuery.
  if (!btnCancel->isEnabled()) {
    Guarded([this] { SaveSettings(); });
    event->accept();
    return;
  }
  event->ignore();
  const auto answer = ShowMessage(QStringLiteral("取得処理の実行中ですが終了しますか？"), QStringLiteral("終了確認"),
                                  QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  if (answer != QMessageBox::Yes) return;
  endCode_ = endCode_ == 5 ? 6 : 5;
  // The click in code, even when the job has ended meanwhile (the button is
  // then disabled): the close must still be carried out.
  Guarded([this] { btnCancelClick(false); });
}

void MainWindow::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ReportError(QString::fromUtf8(e.what()));
  } catch (...) {
    ReportError(QString());
  }
}

void MainWindow::ReportError(const QString& text) {
  ShowMessage(text, QStringLiteral("Pelun"), QMessageBox::Critical);
}

void MainWindow::ReportStartupError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Pelun"), text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
}

QMessageBox::StandardButton MainWindow::ShowMessage(const QString& text, const QString& caption, QMessageBox::Icon icon,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(icon, caption, shown, buttons, this);
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.setDefaultButton(defaultButton != QMessageBox::NoButton
                           ? defaultButton
                           : (buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok));
  box.exec();
  return box.standardButton(box.clickedButton());
}

void MainWindow::SetStatus(const QString& text) {
  // Sized to its text and grown to the left from its right edge.
  const int right = lblStatus->x() + lblStatus->width();
  lblStatus->setText(text);
  const int width = lblStatus->fontMetrics().horizontalAdvance(text);
  lblStatus->setGeometry(right - width, lblStatus->y(), width, lblStatus->height());
}

// ---------------------------------------------------------------------------
// Search conditions

namespace {

// An "all" check box changed: every item of its list follows it.
void ApplyAllBox(QCheckBox* all, CheckListBox* list) {
  list->SetAllChecked(all->isChecked());
  if (list->count() > 0) list->setFocus();
}

// The user toggled an item: the "all" box follows the list, without running
// its own handler.
void KeepAllBoxInStep(QCheckBox* all, const CheckListBox* list) {
  const QSignalBlocker detach(all);
  if (all->isChecked() && list->AnyUnchecked()) {
    all->setChecked(false);
  } else if (!all->isChecked() && !list->AnyUnchecked()) {
    all->setChecked(true);
  }
}

}  // namespace

void MainWindow::chkAreaClick() { ApplyAllBox(chkArea, clstArea); }

void MainWindow::clstAreaClickCheck() { KeepAllBoxInStep(chkArea, clstArea); }

void MainWindow::chkCompanyClick() { ApplyAllBox(chkCompany, clstCompany); }

void MainWindow::clstCompanyClickCheck() { KeepAllBoxInStep(chkCompany, clstCompany); }

void MainWindow::cmbAreaClick() {
  FillAreaList();
  chkArea->setChecked(false);
  if (clstArea->count() > 0) {
    clstArea->setCurrentRow(0);
    clstArea->setFocus();
  }
}

void MainWindow::ApplyUpdateMode() {
  const bool enable = !chkUpdate->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{lblService, lblWord, cmbService, rdoWord1, rdoWord2, txtWord,
                                                    chkCompany, clstCompany}) {
    w->setEnabled(enable);
  }
}

void MainWindow::chkUpdateClick() { ApplyUpdateMode(); }

void MainWindow::txtWordDblClick() { txtWord->selectAll(); }

void MainWindow::btnClearClick() {
  if (ShowMessage(QStringLiteral("設定した条件を初期化します。\nよろしいですか？"), QStringLiteral("変更確認"),
                  QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes) {
    return;
  }
  chkUpdate->setChecked(false);
  chkCompany->setChecked(false);
  chkArea->setChecked(false);
  rdoWord1->setChecked(true);
  txtWord->clear();
  cmbService->setCurrentIndex(0);
  if (cmbArea->currentIndex() != 0) {
    cmbArea->setCurrentIndex(0);
    FillAreaList();
  }
  clstArea->SetAllChecked(false);
  clstCompany->SetAllChecked(false);
  if (clstArea->count() > 0) clstArea->setCurrentRow(0);
  if (clstCompany->count() > 0) clstCompany->setCurrentRow(0);
}

void MainWindow::FillAreaList() {
  const int index = cmbArea->currentIndex();
  clstArea->SetItems({});
  if (!db_) db_ = std::make_unique<AreaDb>(databasePath_);
  const std::vector<std::string> rows = db_->AreaList(index > 0 ? index : 0);
  clstArea->setUpdatesEnabled(false);
  clstArea->SetItems(FromCpList(rows));
  clstArea->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------------------
// Settings

void MainWindow::LoadSettings() {
  std::error_code ec;
  IniFile ini;
  if (!std::filesystem::is_regular_file(settingsPath_, ec) || !ini.Load(settingsPath_)) {
    if (clstCompany->count() > 0) clstCompany->setCurrentRow(0);
    if (clstArea->count() > 0) clstArea->setCurrentRow(0);
    return;
  }
  cmbService->setCurrentIndex(ini.GetInt(kSection, "Service").value_or(0));

  const std::string keyword = ini.Get(kSection, "KeyWord").value_or("");
  if (static_cast<int>(keyword.size()) <= KeywordEdit::kMaxBytes) txtWord->setText(FromCp(keyword));

  if (ini.GetInt(kSection, "KeyWordOpt").value_or(0) != 0) rdoWord2->setChecked(true);

  // "1" checks the item at its place; the box follows when every item came
  // out checked (an empty list included).
  auto applyMarks = [](CheckListBox* list, QCheckBox* all, const std::string& marks) {
    int checked = 0;
    if (!marks.empty()) {
      for (int i = 0; i < list->count(); ++i) {
        const bool on = static_cast<std::size_t>(i) < marks.size() && marks[static_cast<std::size_t>(i)] == '1';
        list->SetChecked(i, on);
        if (on) ++checked;
      }
    }
    if (checked == list->count()) all->setChecked(true);
  };
  auto selectFirstChecked = [](CheckListBox* list) {
    if (list->count() == 0) return;
    int row = 0;
    for (int i = 0; i < list->count(); ++i) {
      if (list->Checked(i)) {
        row = i;
        break;
      }
    }
    list->setCurrentRow(row);
  };

  applyMarks(clstCompany, chkCompany, ini.Get(kSection, "Company").value_or(""));
  selectFirstChecked(clstCompany);

  const int areaSel = ini.GetInt(kSection, "AreaSel").value_or(0);
  if (areaSel > 0) {
    cmbArea->setCurrentIndex(areaSel < cmbArea->count() ? areaSel : -1);
    FillAreaList();
  }

  applyMarks(clstArea, chkArea, ini.Get(kSection, "Area").value_or(""));
  selectFirstChecked(clstArea);

  chkUpdate->setChecked(ini.GetInt(kSection, "Update").value_or(0) != 0);
}

void MainWindow::SaveSettings() {
  std::error_code ec;
  if (!std::filesystem::is_directory(settingsPath_.parent_path(), ec)) return;
  IniFile ini;
  ini.Load(settingsPath_);
  ini.Set(kSection, "KeyWord", ToCp(txtWord->text()));
  ini.SetInt(kSection, "Service", cmbService->currentIndex());
  ini.Set(kSection, "Update", chkUpdate->isChecked() ? "1" : "0");
  ini.Set(kSection, "KeyWordOpt", rdoWord2->isChecked() ? "1" : "0");
  ini.Set(kSection, "Area", clstArea->Marks());
  ini.Set(kSection, "Company", clstCompany->Marks());
  ini.SetInt(kSection, "AreaSel", cmbArea->currentIndex());
  ini.Save(settingsPath_);
}

// ---------------------------------------------------------------------------
// Run control

void MainWindow::SetConditionsEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{lblService, lblWord, cmbService, cmbArea, rdoWord1, rdoWord2,
                                                    txtWord, chkArea, chkCompany, chkUpdate, clstArea, clstCompany,
                                                    btnAction, btnClear}) {
    w->setEnabled(enabled);
  }
}

JobRequest MainWindow::ReadRequest() const {
  JobRequest r;
  if (cmbArea->currentIndex() > 0) {
    r.cityPrefecture = cmbArea->currentData().toString().toStdString();
    for (int i = 0; i < clstArea->count(); ++i)
      if (clstArea->Checked(i)) r.cities.push_back({std::string(), ToCp(clstArea->item(i)->text())});
  } else {
    for (int i = 0; i < clstArea->count(); ++i)
      if (clstArea->Checked(i)) r.prefectures.push_back(PrefectureCode(i + 1));
  }
  r.serviceCode = cmbService->currentData().toString().toStdString();
  r.keyword = ToCp(txtWord->text());
  r.keywordAnd = !rdoWord1->isChecked();
  for (int i = 0; i < clstCompany->count() && i < static_cast<int>(kCorporationTypes.size()); ++i)
    if (clstCompany->Checked(i)) r.corporationTypes.emplace_back(kCorporationTypes[static_cast<std::size_t>(i)].code);
  r.updatedOnly = chkUpdate->isChecked();
  return r;
}

void MainWindow::LookUpCityCodes(JobRequest& request) {
  const int pref = PrefectureNumber(request.cityPrefecture).value_or(0);
  for (City& city : request.cities) {
    try {
      if (!db_) db_ = std::make_unique<AreaDb>(databasePath_);
      city.code = db_->LookupCityID(pref, TrimText(city.name));
    } catch (const std::exception&) {
      city.code.clear();  // the search goes ahead without the city's code
    }
  }
}

void MainWindow::btnActionClick() {
  JobRequest request = ReadRequest();
  if (const RequestProblem problem = CheckRequest(request); problem != RequestProblem::None) {
    ShowMessage(ProblemMessage(problem), QStringLiteral("Error"), QMessageBox::Information);
    return;
  }

  saveFileName_ = QStringLiteral("介護事業所一覧.csv");
  QString chosen;
  {
    QFileDialog saveDlg(this, QStringLiteral("取得情報の保存先を指定してください"));
    saveDlg.setObjectName(QStringLiteral("saveDlg"));
    saveDlg.setOption(QFileDialog::DontUseNativeDialog, true);
    saveDlg.setAcceptMode(QFileDialog::AcceptSave);
    saveDlg.setFileMode(QFileDialog::AnyFile);
    saveDlg.setNameFilter(QStringLiteral("CSVファイル (*.csv)"));
    saveDlg.selectFile(saveFileName_);
    saveDlg.setSizeGripEnabled(true);
    if (saveDlg.exec() != QDialog::Accepted || saveDlg.selectedFiles().isEmpty()) return;
    chosen = saveDlg.selectedFiles().first();
  }
  if (!chosen.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) chosen += QStringLiteral(".csv");
  saveFileName_ = chosen;

  const std::filesystem::path out(QFile::encodeName(saveFileName_).toStdString());
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(out, ec))) {
    std::filesystem::remove(out, ec);
    std::error_code ec2;
    if (ec || std::filesystem::exists(std::filesystem::symlink_status(out, ec2))) {
      ShowMessage(QStringLiteral("選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。"),
                  QStringLiteral("Error"), QMessageBox::Information);
      return;
    }
  }

  endCode_ = 0;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  SetConditionsEnabled(false);
  btnCancel->setEnabled(true);
  SetStatus(QStringLiteral("ページ情報を取得中です。しばらくお待ちください。"));
  prgBar->setValue(0);
  btnCancel->setFocus();
  repaint();

  if (!job_) {
    request.output = std::filesystem::path(QFile::encodeName(saveFileName_).toStdString());
    LookUpCityCodes(request);
    auto job = std::make_unique<JobSlot>();
    job->host = std::make_unique<WindowJobHost>(this);
    job->thread = std::make_unique<Job>(std::move(request), *job->host);  // no retries
    job_ = std::move(job);
    job_->thread->Start();
  }
}

void MainWindow::btnCancelClick(bool fromJobEnd) {
  if (fromJobEnd) {
    // The job's end: its work is over.
    if (job_) {
      job_->endArrived = true;
      endedJobs_.push_back(std::move(job_));
      QTimer::singleShot(0, this, [this] { ReapJobs(); });
    }
    if (endCode_ == 0) endCode_ = EndCodeOf(jobReport_.outcome);
    FinishJob(endCode_);
    return;
  }

  if (!job_) {
    // No job any more: a close confirmed while the job was ending is still
    // carried out; any other click has nothing to do.
    if (endCode_ == 5 || endCode_ == 6) FinishJob(endCode_);
    return;
  }
  // The job's work is over but its end has not arrived yet: the end will
  // settle it.
  if (!job_->thread->Running()) return;

  Job* const asked = job_->thread.get();
  switch (endCode_) {
    case 0: {
      const auto answer = ShowMessage(QStringLiteral("取得処理を中断します。\nよろしいですか？"),
                                      QStringLiteral("中断確認"), QMessageBox::Question,
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
      // The job may have ended while the question was up.
      if (answer == QMessageBox::Yes && job_ && job_->thread.get() == asked && endCode_ == 0) {
        endCode_ = 2;
        asked->Stop();
      }
      break;
    }
    case 5:
      asked->Stop();
      endCode_ = 6;
      break;
    default:
      // 2 or 6: the stop is winding down; the job's end settles it.
      break;
  }
}

void MainWindow::FinishJob(int endCode) {
  if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  switch (endCode) {
    case 0: {
      QApplication::beep();
      QApplication::alert(this, 0);
      const auto answer = ShowMessage(QStringLiteral("情報の取得処理が完了しました。\n") + JobNotes(jobReport_) +
                                          QStringLiteral("保存したファイルを開きますか？"),
                                      QStringLiteral("処理確認"), QMessageBox::Question,
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
      if (answer == QMessageBox::Yes) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(QFile::encodeName(saveFileName_).toStdString(), ec)) {
          QDesktopServices::openUrl(QUrl::fromLocalFile(saveFileName_));
        } else {
          ShowMessage(QStringLiteral("該当するファイルが見つかりませんでした。"), QStringLiteral("Error"),
                      QMessageBox::Information);
        }
      }
      break;
    }
    case 1:
      ShowMessage(QStringLiteral("該当する事業所情報は見つかりませんでした。") +
                      (JobNotes(jobReport_).isEmpty() ? QString() : QStringLiteral("\n") + JobNotes(jobReport_).chopped(1)),
                  QStringLiteral("検索終了"), QMessageBox::Information);
      break;
    case 3:
      ShowMessage(QStringLiteral("出力ファイルに書き込むことができませんでした。\n保存先を確認してください。"),
                  QStringLiteral("Error"), QMessageBox::Information);
      break;
    case 5:
    case 6:
      btnCancel->setEnabled(false);
      Guarded([this] { SaveSettings(); });
      emit terminateRequested();
      emit jobFinished(endCode);
      return;
    case 4:
      ReportError(QString::fromStdString(jobReport_.errorText));
      break;
    case 9:
      ShowMessage(QStringLiteral("サイトへのアクセスができませんでした。\r\nしばらく時間を置いてから再度実行してください。"),
                  QStringLiteral("Error"), QMessageBox::Information);
      break;
    default:  // 2: cancelled, nothing to say
      break;
  }
  if (taskbarReady_) SetTaskbarProgressState(TaskbarProgressState::None);
  SetStatus(QString());
  prgBar->setValue(0);
  for (QWidget* w : std::initializer_list<QWidget*>{chkArea, chkUpdate, cmbArea, clstArea, btnAction, btnClear}) {
    w->setEnabled(true);
  }
  btnCancel->setEnabled(false);
  ApplyUpdateMode();
  emit jobFinished(endCode);
}

void MainWindow::btnUpdateAreaClick() {
  // The city table refresh, on the window's thread. The button is hidden and
  // disabled, so this never runs beside a job.
  if (!db_) db_ = std::make_unique<AreaDb>(databasePath_);
  RefreshOptions options;
  options.progress = [this](int prefecture) {
    SetStatus(QString::number(prefecture) + QStringLiteral("/47 取得"));
    lblStatus->repaint();
    QCoreApplication::processEvents();
  };
  const RefreshResult result = RefreshCities(*db_, options);
  if (result.Replaced()) {
    ShowMessage(QStringLiteral("完了"), QStringLiteral("Pelun"), QMessageBox::NoIcon);
  } else {
    ShowMessage(QString::fromStdString(result.message), QStringLiteral("Pelun"), QMessageBox::Information);
  }
}

// ---------------------------------------------------------------------------
// Job host steps (window's thread)

void MainWindow::HostInitProgress(int areaCount) {
  prgBar->setRange(0, areaCount);
  prgBar->setValue(0);
}

void MainWindow::HostStepProgress() {
  prgBar->setValue(prgBar->value() + 1);
  if (taskbarReady_) {
    SetTaskbarProgressValue(static_cast<std::uint64_t>(prgBar->value()), static_cast<std::uint64_t>(prgBar->maximum()));
  }
}

void MainWindow::HostShowStatus(const std::string& areaName, int done, int total) {
  SetStatus(QStringLiteral("[") + FromCp(areaName) + QStringLiteral("] 事業所情報 取得中 ") + QString::number(done) +
            QStringLiteral("件/") + QString::number(total) + QStringLiteral("件"));
}

void MainWindow::HostEndJob(const JobReport& report) {
  jobReport_ = report;
  Guarded([this] { btnCancelClick(true); });
}

void MainWindow::ReapJobs() {
  for (auto it = endedJobs_.begin(); it != endedJobs_.end();) {
    if ((*it)->host->EndReturned()) {
      (*it)->thread->Wait();
      it = endedJobs_.erase(it);
    } else {
      ++it;
    }
  }
  if (!endedJobs_.empty()) QTimer::singleShot(10, this, [this] { ReapJobs(); });
}

void MainWindow::WaitForJobs() {
  // Only when the window goes: the hosts are detached, so their pending calls
  // run as no-ops; deliver them until every job has made its end call.
  for (auto& job : endedJobs_) {
    while (!job->host->EndReturned()) {
      QCoreApplication::sendPostedEvents(job->host->Invoker());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    job->thread->Wait();
  }
  endedJobs_.clear();
}

}  // namespace pelun

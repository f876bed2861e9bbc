// Every message box and status text of the window, in the window's words
// (UTF-8). A view shows a Message as a topmost modal box; "\r\n" and "\n"
// both break a line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/job.h"
#include "engine/request.h"
#include "run/end_report.h"
#include "run/sync.h"

namespace pelun {

enum class MessageIcon { None, Information, Question, Error };
enum class MessageButtons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

struct Message {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::Information;
  MessageButtons buttons = MessageButtons::Ok;
  Answer defaultAnswer = Answer::Ok;  // Yes for questions unless said otherwise
  bool operator==(const Message&) const = default;
};

// Start refused: the conditions (CheckRequest's problem), or an output file
// that cannot be replaced.
Message RefusalMessage(RequestProblem problem);
Message FileInUseMessage();

// Questions.
Message StopQuestion();   // the Cancel button during a job
Message CloseQuestion();  // closing the window during a job
Message ClearQuestion();  // the Clear button

// Start, before any request, about the file chosen (`file`: its full path,
// UTF-8). It holds an unfinished run with `businesses` in it: continue it?
// `differences` are the conditions of that run that differ from the
// window's, one line each (saved_conditions.h); Yes continues under the
// run's own conditions.
Message ContinueQuestion(const std::string& file, long businesses, const std::vector<std::string>& differences);
// It is a list whose sync was stopped with `businesses` fetched: continue
// that sync?
Message ContinueSyncQuestion(const std::string& file, long businesses);
// It is a full list and the updated-only mode is chosen: bring the list up
// to date (No: the updated-only file takes its place).
Message MergeQuestion(const std::string& file);
// Before a merge that would close more than a tenth of a prefecture's rows
// replaces the list (default No: the list stays as it is).
Message LargeClosureQuestion(const std::string& file, const std::vector<LargeClosure>& closures);

// Start-up.
Message DatabaseMissingMessage();  // the program ends after it
// The window itself could not be made (the text of the start-up error).
std::string WindowNotMadeText();
Message SettingsWarning(const std::string& text);

// An error nobody expected, with its own text (UTF-8); a general sentence
// when it has none.
Message ErrorMessage(const std::string& text);
// The settings file could not be written; `file` is its full path (UTF-8).
Message SettingsSaveFailedMessage(const std::string& file);

// The end of a job as the window tells it.
struct EndOfRun {
  std::optional<Message> message;  // nothing: the end is silent
  bool alert = false;              // beep and flash the taskbar button before the message
  bool offersToOpen = false;       // Yes opens the output file (FileMissingMessage when it is gone)
};
EndOfRun EndOfRunFor(const JobReport& report);
// The same for a run whose file the window names: the detail pages that
// never arrived are counted, and when the run can be continued
// (`continuable`: its record stays beside the file) the message says that
// choosing the same file again continues it, also after a stop.
EndOfRun EndOfRunFor(const EndReport& end, bool continuable);
// A sync's end: when merged, the completion question with the counts and the
// change log before it; else why the list stayed as it was, and whether
// choosing it again continues the sync (`continuable`).
EndOfRun EndOfSyncFor(const SyncReport& report, bool continuable);
Message FileMissingMessage();
// The finished file could not be opened (no program for CSV files); `file`
// is its full path (UTF-8).
Message OpenFailedMessage(const std::string& file);

// The city table refresh (the hidden maintenance button).
Message RefreshDoneMessage();
Message RefreshFailedMessage(const std::string& text);

// The status line.
std::string StartStatusText();
std::string BusinessStatusText(const std::string& areaName, int done, int total);
std::string RefreshStatusText(int prefecture);

// The save dialog: its title, the name it proposes, its file types in order.
struct FileType {
  std::string description;  // "CSVファイル (*.csv)"
  std::string pattern;      // "*.csv"
  bool operator==(const FileType&) const = default;
};
struct SaveDialogTexts {
  std::string title;
  std::string proposedName;
  std::vector<FileType> types;
};
SaveDialogTexts SaveDialog();
// The chosen name with the type's extension (".csv" of "*.csv") after it,
// unless it ends so in any case.
std::string WithExtensionOf(const std::string& utf8Path, const FileType& type);

}  // namespace pelun

// Where the window is with a job, and what each event does there: a small
// state machine that every window front end drives the same way.
//
//   Idle ──StartAccepted──▶ Running ──StopConfirmed──▶ Stopping
//                             │  ╲                        │
//                CloseConfirmed  JobEnded (tell)    CloseConfirmed / JobEnded (silent)
//                             ▼    ╲                      ▼
//                          Closing ──JobEnded──▶ Idle, settings saved, program ends
//
// The view asks its questions (stop? close?) when an event's effect says so,
// and feeds the answer back as the next event. An event that a state does
// not list changes nothing (the job ended while a question was up, say).
#pragma once

#include <optional>
#include <span>

namespace pelun {

enum class RunState {
  Idle,      // no job; the conditions can be edited
  Running,   // a job works (or its end is being told)
  Stopping,  // the user asked the job to stop; its end comes silently
  Closing,   // the user confirmed closing during a job; its end closes the program
};

enum class RunEvent {
  StartAccepted,   // Start passed its checks and the output file is chosen
  CancelClicked,   // the Cancel button
  StopConfirmed,   // Yes to the stop question
  CloseAsked,      // the user closes the window
  CloseConfirmed,  // Yes to the close question
  JobEnded,        // the job's end has arrived on the window's thread
};

// What the view does on a transition.
enum class RunEffect {
  None,
  StartJob,      // conditions locked, status set, the job started
  AskToStop,     // ask the stop question (only while the job still works)
  StopJob,       // ask the job to stop
  AskToClose,    // ask the close question; the window stays open for now
  SaveAndClose,  // save the settings and let the window close
  TellOutcome,   // the end message for the job's outcome, then back to idle
  EndQuietly,    // back to idle without a message
  SaveAndQuit,   // save the settings and end the program
};

struct RunTransition {
  RunState from;
  RunEvent event;
  RunState to;
  RunEffect effect;
};

// Every transition there is.
std::span<const RunTransition> RunTransitions();

class RunControl {
 public:
  RunState State() const { return state_; }
  bool Idle() const { return state_ == RunState::Idle; }
  // The transition `event` makes from the present state, without making it;
  // nothing when the state does not take that event.
  std::optional<RunTransition> Find(RunEvent event) const;
  // Makes the transition and returns its effect; nothing (and no change)
  // when the state does not take that event.
  std::optional<RunEffect> Apply(RunEvent event);

 private:
  RunState state_ = RunState::Idle;
};

// Which controls a state leaves enabled. `updatedOnly`: the updated-only
// mode's check box is checked.
struct EnabledControls {
  bool areaConditions;    // the area box, combo and list, the updated-only box
  bool searchConditions;  // the service, the keyword with AND/OR, the corporation types (with their labels)
  bool start;             // the start button (取得開始)
  bool clear;             // the clear button (クリア)
  bool cancel;            // the cancel button (キャンセル)
  bool operator==(const EnabledControls&) const = default;
};
EnabledControls EnabledIn(RunState state, bool updatedOnly);

}  // namespace pelun

/*
 * Holds the window's job state machine as a fixed table of sixteen transitions. RunControl scans
 * the table for the row matching its present state and the event. Apply then moves to that row's
 * target state and hands the row's effect back to the view. EnabledIn works out which controls are
 * usable from the state and the updated-only box alone.
 */
#include "form/run_control.h"

#include <array>

namespace pelun {
namespace {

using S = RunState;
using E = RunEvent;
using F = RunEffect;

// Each pair of state and event appears in at most one row, so Find's first match is the only one.
// A pair left out of the table means that event is ignored in that state.
constexpr std::array<RunTransition, 16> kTransitions = {{
    {S::Idle, E::StartAccepted, S::Running, F::StartJob},
    {S::Idle, E::CloseAsked, S::Idle, F::SaveAndClose},
    // The job ended while the close question was up: closing goes ahead.
    {S::Idle, E::CloseConfirmed, S::Idle, F::SaveAndQuit},

    {S::Running, E::CancelClicked, S::Running, F::AskToStop},
    {S::Running, E::StopConfirmed, S::Stopping, F::StopJob},
    {S::Running, E::CloseAsked, S::Running, F::AskToClose},
    {S::Running, E::CloseConfirmed, S::Closing, F::StopJob},
    {S::Running, E::JobEnded, S::Idle, F::TellOutcome},

    // A stop already asked for winds down: Cancel does nothing more.
    {S::Stopping, E::CancelClicked, S::Stopping, F::None},
    {S::Stopping, E::CloseAsked, S::Stopping, F::AskToClose},
    {S::Stopping, E::CloseConfirmed, S::Closing, F::StopJob},
    {S::Stopping, E::JobEnded, S::Idle, F::EndQuietly},

    {S::Closing, E::CancelClicked, S::Closing, F::None},
    {S::Closing, E::CloseAsked, S::Closing, F::AskToClose},
    {S::Closing, E::CloseConfirmed, S::Closing, F::StopJob},
    {S::Closing, E::JobEnded, S::Idle, F::SaveAndQuit},
}};

}  // namespace

std::span<const RunTransition> RunTransitions() { return kTransitions; }

std::optional<RunTransition> RunControl::Find(RunEvent event) const {
  for (const RunTransition& t : kTransitions)
    if (t.from == state_ && t.event == event) return t;
  return std::nullopt;
}

std::optional<RunEffect> RunControl::Apply(RunEvent event) {
  const std::optional<RunTransition> t = Find(event);
  // An unmatched event returns nothing before the assignment, so the state stays as it was.
  if (!t) return std::nullopt;
  state_ = t->to;
  return t->effect;
}

EnabledControls EnabledIn(RunState state, bool updatedOnly) {
  // In every state with a job, Cancel is the only control left enabled.
  if (state != RunState::Idle) return {false, false, false, false, true};
  // When idle, the updated-only mode disables just the search conditions, and Cancel is off.
  return {true, !updatedOnly, true, true, false};
}

}  // namespace pelun

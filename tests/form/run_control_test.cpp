// The run states: every state against every event, as a table.
#include "form/run_control.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace pelun {
namespace {

using S = RunState;
using E = RunEvent;
using F = RunEffect;

// Each state is reached by its shortest path of events, then every event is applied there and
// checked against the table; a pair absent from the table must give no effect and leave the state
// as it was.
TEST(RunControl, EveryStateAgainstEveryEvent) {
  // (state, event) -> (next state, effect); a pair not listed changes nothing.
  const std::map<std::pair<S, E>, std::pair<S, F>> expected = {
      {{S::Idle, E::StartAccepted}, {S::Running, F::StartJob}},
      {{S::Idle, E::CloseAsked}, {S::Idle, F::SaveAndClose}},
      {{S::Idle, E::CloseConfirmed}, {S::Idle, F::SaveAndQuit}},
      {{S::Running, E::CancelClicked}, {S::Running, F::AskToStop}},
      {{S::Running, E::StopConfirmed}, {S::Stopping, F::StopJob}},
      {{S::Running, E::CloseAsked}, {S::Running, F::AskToClose}},
      {{S::Running, E::CloseConfirmed}, {S::Closing, F::StopJob}},
      {{S::Running, E::JobEnded}, {S::Idle, F::TellOutcome}},
      {{S::Stopping, E::CancelClicked}, {S::Stopping, F::None}},
      {{S::Stopping, E::CloseAsked}, {S::Stopping, F::AskToClose}},
      {{S::Stopping, E::CloseConfirmed}, {S::Closing, F::StopJob}},
      {{S::Stopping, E::JobEnded}, {S::Idle, F::EndQuietly}},
      {{S::Closing, E::CancelClicked}, {S::Closing, F::None}},
      {{S::Closing, E::CloseAsked}, {S::Closing, F::AskToClose}},
      {{S::Closing, E::CloseConfirmed}, {S::Closing, F::StopJob}},
      {{S::Closing, E::JobEnded}, {S::Idle, F::SaveAndQuit}},
  };
  // The shortest way into each state.
  const std::map<S, std::vector<E>> reach = {
      {S::Idle, {}},
      {S::Running, {E::StartAccepted}},
      {S::Stopping, {E::StartAccepted, E::StopConfirmed}},
      {S::Closing, {E::StartAccepted, E::CloseConfirmed}},
  };
  for (const auto& [state, path] : reach) {
    for (const E event :
         {E::StartAccepted, E::CancelClicked, E::StopConfirmed, E::CloseAsked, E::CloseConfirmed, E::JobEnded}) {
      // A fresh RunControl for each case keeps one event's state change out of the next case.
      RunControl run;
      // Apply returns an optional effect; a value means the event was accepted.
      for (const E step : path) ASSERT_TRUE(run.Apply(step));
      ASSERT_EQ(run.State(), state);
      const auto effect = run.Apply(event);
      const auto it = expected.find({state, event});
      SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(state) << ", event " << static_cast<int>(event));
      if (it == expected.end()) {
        EXPECT_FALSE(effect.has_value());
        EXPECT_EQ(run.State(), state);
      } else {
        EXPECT_EQ(effect, it->second.second);
        EXPECT_EQ(run.State(), it->second.first);
      }
    }
  }
  // RunTransitions must have as many entries as the table above.
  EXPECT_EQ(RunTransitions().size(), expected.size());
}

// In Idle the first four controls are on and the fifth off, and with updated-only the second is
// off as well; in every other state only the fifth is on, whatever updated-only is.
TEST(RunControl, EnabledControlsPerState) {
  const EnabledControls idle{true, true, true, true, false};
  const EnabledControls idleUpdatedOnly{true, false, true, true, false};
  const EnabledControls busy{false, false, false, false, true};
  EXPECT_EQ(EnabledIn(S::Idle, false), idle);
  EXPECT_EQ(EnabledIn(S::Idle, true), idleUpdatedOnly);
  for (const S state : {S::Running, S::Stopping, S::Closing}) {
    EXPECT_EQ(EnabledIn(state, false), busy);
    EXPECT_EQ(EnabledIn(state, true), busy);
  }
}

}  // namespace
}  // namespace pelun

// The conditions' controls as a view of the form's Conditions
// (form/search_form.h): what the controls hold is read into the values
// before each reaction, and the values are shown in the controls after it.
#pragma once

#include <cstdint>

#include "form/run_control.h"
#include "form/search_form.h"
#include "ui/window_layout.h"

namespace pelun {

class ConditionsView {
 public:
  // `ui`'s controls must outlive the view.
  explicit ConditionsView(const MainWindowUi& ui) : ui_(ui) {}

  // What the controls hold, into `values`.
  void Read(Conditions& values) const;
  // `values` into the controls; setting them runs none of their reactions.
  void Show(const Conditions& values);
  void MoveFocus(Reaction::Focus focus);
  // The controls enabled as `enabled` says, in the order that keeps the focus
  // where the window has always left it.
  void Enable(const EnabledControls& enabled);

 private:
  void ShowList(CheckListBox* box, const CheckList& list, std::uint64_t& shownFills);

  const MainWindowUi& ui_;
  std::uint64_t areaFills_ = 0;             // the area list's fills shown
  std::uint64_t corporationTypeFills_ = 0;  // the corporation list's
};

}  // namespace pelun

// The conditions' controls as a view of the form's Conditions
// (form/search_form.h): what the controls hold is read into the values
// before each reaction, and the values are shown in the controls after it.
#pragma once

#include <cstdint>

#include "form/run_control.h"
#include "form/search_form.h"
#include "win32/check_list.h"
#include "win32/keyword_edit.h"
#include "win32/window_layout.h"

namespace pelun::win32 {

class ConditionsView {
 public:
  // The controls must outlive the view.
  ConditionsView(const WindowControls& controls, KeywordEdit& keyword);

  CheckList& AreaList() { return areas_; }
  CheckList& CorporationTypeList() { return corporationTypes_; }

  // What the controls hold, into `values`.
  void Read(Conditions& values) const;
  // `values` into the controls; setting them runs none of their reactions.
  void Show(const Conditions& values);
  void MoveFocus(Reaction::Focus focus);
  // The controls enabled as `enabled` says.
  void Enable(const EnabledControls& enabled);

 private:
  void ShowList(CheckList& box, const pelun::CheckList& list, std::uint64_t& shownFills);

  const WindowControls& c_;
  KeywordEdit& keyword_;
  CheckList areas_;
  CheckList corporationTypes_;
  std::uint64_t areaFills_ = ~std::uint64_t{0};             // the area list's fills shown
  std::uint64_t corporationTypeFills_ = ~std::uint64_t{0};  // the corporation list's
};

}  // namespace pelun::win32

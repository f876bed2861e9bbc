// The city refresh (the hidden maintenance button), on a thread of its own.
#include "form/window_presenter.h"

#include <exception>

#include "areas/area_db.h"
#include "areas/city_refresh.h"
#include "form/messages.h"

namespace pelun {

// How the city refresh ended: its result, or the error that ended it.
struct WindowPresenter::RefreshEnd {
  RefreshResult result;
  std::optional<std::string> error;
};

void WindowPresenter::RefreshClicked() {
  Guarded([this] {
    // Off the window's thread, on a connection of its own; the conditions
    // wait meanwhile, as during a run.
    if (!run_.Idle() || Refreshing()) return;
    view_.ReadConditions(form_.Values());
    EnabledControls waiting = EnabledIn(RunState::Running, form_.Values().updatedOnly);
    waiting.cancel = false;
    view_.EnableControls(waiting);
    refreshStop_.store(false);
    refresh_ = std::thread([this, database = dirs_.databaseFile] {
      RefreshOptions options;
      options.stop = &refreshStop_;
      options.progress = [this](int prefecture) {
        thread_.Post([this, prefecture] { view_.ShowStatus(RefreshStatusText(prefecture)); });
      };
      RefreshEnd end;
      try {
        AreaDb db(database);
        end.result = RefreshCities(db, options);
      } catch (const std::exception& e) {
        end.error = e.what();
      }
      thread_.Post([this, end] { FinishRefresh(end); });
    });
  });
}

void WindowPresenter::FinishRefresh(const RefreshEnd& end) {
  if (refresh_.joinable()) refresh_.join();
  Guarded([&] {
    view_.ShowStatus(std::string());
    ShowEnabled();
    if (end.error) {
      ReportError(*end.error);
    } else {
      view_.Ask(end.result.Replaced() ? RefreshDoneMessage() : RefreshFailedMessage(end.result.message));
    }
  });
  for (const Observer& o : observers_)
    if (o.refreshFinished) o.refreshFinished();
}

}  // namespace pelun

// Calls from other threads (a job's, the city refresh's) onto the window's
// thread, over the one hook a view gives (WindowView::Post). RunAndWait runs
// a step there and waits for it, so the job waits while the window shows a
// modal box; Post queues a step without waiting. Once closed (the window
// goes), nothing more runs there and every waiting caller returns: no
// toolkit has to deliver the calls still queued.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "form/window_view.h"

namespace pelun {

class WindowThread {
 public:
  // Made on the window's thread; `view` must outlive the calls it is given.
  explicit WindowThread(WindowView& view);
  // Closes.
  ~WindowThread();
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  // Runs `step` on the window's thread and waits for it (in place when
  // called there). Returns without running it once closed.
  void RunAndWait(const std::function<void()>& step);
  // Any thread: `step` runs on the window's thread after what is queued;
  // dropped once closed.
  void Post(std::function<void()> step);
  // Window's thread: nothing queued runs any more; waiting callers return.
  void Close();

 private:
  struct Queue;
  WindowView& view_;
  std::thread::id windowThread_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace pelun

// The bridge between the window and a job on its own thread: each of the
// job's calls runs on the window's thread through SendMessageW, so the job
// waits while it runs (a modal message box included), as it waits for the
// window in every front end.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/job.h"

namespace pelun::win32 {

class JobBridge {
 public:
  // What the window does with the job's calls, on the window's thread.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void OnAreaCount(int areaCount) = 0;
    virtual void OnAreaStarted() = 0;
    virtual void OnStatus(const std::string& areaName, int done, int total) = 0;
    // The job's work is over; Current() is already null.
    virtual void OnEnded(const JobReport& report) = 0;
  };

  // The window's own messages for the job's calls and for joining a job's
  // thread once its end call has returned.
  static constexpr UINT kCallMessage = WM_APP + 1;
  static constexpr UINT kReapMessage = WM_APP + 2;

  JobBridge(HWND window, Listener& listener);
  // A job still at work is asked to stop; its remaining calls reach no one.
  // Waits for every job's thread, taking the calls sent meanwhile.
  ~JobBridge();
  JobBridge(const JobBridge&) = delete;
  JobBridge& operator=(const JobBridge&) = delete;

  // Starts a job for `request`; one at a time.
  void Start(JobRequest request, JobOptions options = {});
  // The job started last, until its end has been handed over; else null.
  Job* Current() const;

  // The window procedure hands its messages here first: true when it was
  // one of the bridge's (its result in `result`).
  bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

 private:
  class Host;
  struct Running;

  void Finish(Host* host, const JobReport& report);
  void ReapEnded();

  HWND window_;
  Listener& listener_;
  std::unique_ptr<Running> current_;
  std::vector<std::unique_ptr<Running>> ended_;
};

}  // namespace pelun::win32

/*
 * Relays a Job's callbacks to the window's thread. Each Host call wraps its step in a
 * std::function and passes its address with SendMessageW(kCallMessage), and Handle runs it there
 * while the job waits. A job's end moves it from current_ to ended_, and a posted kReapMessage
 * then waits for and frees it. The destructor stops the current job and detaches every host. It
 * then takes sent messages until each end call has returned.
 */
#include "win32/job_bridge.h"

#include <atomic>
#include <functional>

namespace pelun::win32 {

// Every call runs on the window's thread while the job waits.
class JobBridge::Host : public JobHost {
 public:
  Host(JobBridge* bridge, HWND window) : bridge_(bridge), window_(window) {}

  void OnAreaCount(int areaCount) override {
    Invoke([&] { bridge_->listener_.OnAreaCount(areaCount); });
  }
  void OnAreaStarted() override {
    Invoke([&] { bridge_->listener_.OnAreaStarted(); });
  }
  void OnStatus(const std::string& areaName, int done, int total) override {
    Invoke([&] { bridge_->listener_.OnStatus(areaName, done, total); });
  }
  void OnEnded(const JobReport& report) override {
    Invoke([&] { bridge_->Finish(this, report); });
    // This is set only after Finish has run on the window's thread; ReapEnded and the destructor
    // wait for it before waiting on the job.
    endReturned_.store(true);
    PostMessageW(window_, kReapMessage, 0, 0);
  }

  // Window's thread: from now on the calls do nothing (the window goes).
  void Detach() { detached_.store(true); }
  bool EndReturned() const { return endReturned_.load(); }

 private:
  template <class F>
  void Invoke(F&& step) {
    if (detached_.load()) return;
    // detached_ is checked again inside the call, since Detach can run before the window takes the
    // message. Capturing step by reference holds because SendMessageW returns only after the call.
    std::function<void()> call = [&] {
      if (!detached_.load()) step();
    };
    SendMessageW(window_, kCallMessage, 0, reinterpret_cast<LPARAM>(&call));
  }

  JobBridge* bridge_;
  HWND window_;
  std::atomic<bool> detached_{false};
  std::atomic<bool> endReturned_{false};
};

struct JobBridge::Running {
  std::unique_ptr<Host> host;
  std::unique_ptr<Job> job;
};

JobBridge::JobBridge(HWND window, Listener& listener) : window_(window), listener_(listener) {}

JobBridge::~JobBridge() {
  if (current_) {
    current_->job->Stop();
    ended_.push_back(std::move(current_));
  }
  for (auto& running : ended_) {
    running->host->Detach();
    // The job may be waiting in a call to this thread: take the calls sent
    // (they do nothing now) until its end call has returned.
    while (!running->host->EndReturned()) {
      // Waits up to 10 ms for a sent message; PeekMessageW with PM_QS_SENDMESSAGE dispatches sent
      // messages and leaves posted ones queued.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    running->job->Wait();
  }
}

void JobBridge::Start(JobRequest request, JobOptions options) {
  // A Start while a job is current is ignored.
  if (current_) return;
  auto running = std::make_unique<Running>();
  running->host = std::make_unique<Host>(this, window_);
  running->job = std::make_unique<Job>(std::move(request), *running->host, std::move(options));
  // current_ is set before Start, so a callback arriving at once finds its host there.
  current_ = std::move(running);
  current_->job->Start();
}

Job* JobBridge::Current() const { return current_ ? current_->job.get() : nullptr; }

bool JobBridge::Handle(UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
  if (message == kCallMessage) {
    (*reinterpret_cast<std::function<void()>*>(lParam))();
    result = 0;
    return true;
  }
  if (message == kReapMessage) {
    ReapEnded();
    result = 0;
    return true;
  }
  return false;
}

void JobBridge::Finish(Host* host, const JobReport& report) {
  // The listener hears the end even when this host is no longer current_.
  if (current_ && current_->host.get() == host) ended_.push_back(std::move(current_));
  listener_.OnEnded(report);
}

void JobBridge::ReapEnded() {
  for (auto it = ended_.begin(); it != ended_.end();) {
    // A job whose end call has not yet returned stays for a later reap.
    if ((*it)->host->EndReturned()) {
      (*it)->job->Wait();
      it = ended_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace pelun::win32

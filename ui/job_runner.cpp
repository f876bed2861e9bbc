#include "ui/job_runner.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace pelun {

// Every call runs on the runner's thread while the job waits.
class JobRunner::Host : public JobHost {
 public:
  explicit Host(JobRunner* runner) : runner_(runner) {}

  void OnAreaCount(int areaCount) override {
    Invoke([&] { emit runner_->areaCountKnown(areaCount); });
  }
  void OnAreaStarted() override {
    Invoke([&] { emit runner_->areaStarted(); });
  }
  void OnStatus(const std::string& areaName, int done, int total) override {
    Invoke([&] { emit runner_->businessReached(areaName, done, total); });
  }
  void OnEnded(const JobReport& report) override {
    Invoke([&] { runner_->Finish(this, report); });
    endReturned_.store(true);
  }

  // Runner's thread: from now on the calls do nothing (the runner goes).
  void Detach() { detached_ = true; }
  // The end call has returned on the job's thread; the thread returns next.
  bool EndReturned() const { return endReturned_.load(); }
  QObject* Invoker() { return &invoker_; }

 private:
  template <class F>
  void Invoke(F&& step) {
    QMetaObject::invokeMethod(
        &invoker_,
        [&] {
          if (!detached_) step();
        },
        Qt::BlockingQueuedConnection);
  }

  JobRunner* runner_;
  QObject invoker_;        // lives on the runner's thread
  bool detached_ = false;  // runner's thread only
  std::atomic<bool> endReturned_{false};
};

struct JobRunner::Running {
  std::unique_ptr<Host> host;
  std::unique_ptr<Job> job;
};

JobRunner::JobRunner(QObject* parent) : QObject(parent) {}

JobRunner::~JobRunner() {
  if (current_) {
    current_->job->Stop();
    ended_.push_back(std::move(current_));
  }
  // The hosts are detached, so their pending calls run as no-ops; deliver
  // them until every job has made its end call.
  for (auto& running : ended_) {
    running->host->Detach();
    while (!running->host->EndReturned()) {
      QCoreApplication::sendPostedEvents(running->host->Invoker());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    running->job->Wait();
  }
}

void JobRunner::Start(JobRequest request, JobOptions options) {
  if (current_) return;
  auto running = std::make_unique<Running>();
  running->host = std::make_unique<Host>(this);
  running->job = std::make_unique<Job>(std::move(request), *running->host, std::move(options));
  current_ = std::move(running);
  current_->job->Start();
}

Job* JobRunner::Current() const { return current_ ? current_->job.get() : nullptr; }

void JobRunner::Finish(Host* host, const JobReport& report) {
  if (current_ && current_->host.get() == host) {
    ended_.push_back(std::move(current_));
    QTimer::singleShot(0, this, [this] { ReapEnded(); });
  }
  emit ended(report);
}

void JobRunner::ReapEnded() {
  for (auto it = ended_.begin(); it != ended_.end();) {
    if ((*it)->host->EndReturned()) {
      (*it)->job->Wait();
      it = ended_.erase(it);
    } else {
      ++it;
    }
  }
  if (!ended_.empty()) QTimer::singleShot(10, this, [this] { ReapEnded(); });
}

}  // namespace pelun

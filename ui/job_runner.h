// The bridge between the window and a job on its own thread: starts the job,
// and turns the job's calls into signals on the window's thread. The job
// waits while a signal's receivers run, so a receiver may show a modal box.
#pragma once

#include <QObject>

#include <memory>
#include <string>
#include <vector>

#include "engine/job.h"

namespace pelun {

class JobRunner : public QObject {
  Q_OBJECT
 public:
  explicit JobRunner(QObject* parent = nullptr);
  // A job still at work is asked to stop; its remaining calls reach no one.
  // Waits for every job's thread.
  ~JobRunner() override;

  // Starts a job for `request`; one at a time.
  void Start(JobRequest request, JobOptions options = {});
  // The job started last, until its end has been signalled; else null.
  Job* Current() const;

 signals:
  // The number of areas, once before the first.
  void areaCountKnown(int areaCount);
  void areaStarted();
  // A business of the area `areaName` (UTF-8) is reached.
  void businessReached(const std::string& areaName, int done, int total);
  // The job's work is over; Current() is already null.
  void ended(const pelun::JobReport& report);

 private:
  class Host;
  struct Running;

  // The end of the job `host` serves: it is no longer current.
  void Finish(Host* host, const JobReport& report);
  // Joins the threads of the jobs whose end call has returned; looks again
  // shortly while any is left.
  void ReapEnded();

  std::unique_ptr<Running> current_;
  std::vector<std::unique_ptr<Running>> ended_;
};

}  // namespace pelun

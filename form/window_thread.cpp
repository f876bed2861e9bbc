/*
 * Moves calls from other threads onto the window's thread through a queue shared by shared_ptr
 * with the drains posted to the view. Post and RunAndWait each push one call and post one drain,
 * and each drain runs only the oldest queued call, so calls run in the order they were queued
 * whichever drain runs first. A call's state, changed under the queue's mutex and signalled
 * through the condition variable, is what RunAndWait waits on. Close marks the queued calls
 * Dropped and clears them, so later drains find nothing and every waiter wakes.
 */
#include "form/window_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace pelun {

namespace {

struct Call {
  // A waiter in RunAndWait stops waiting only at Done or Dropped; Queued and Running never end a
  // wait.
  enum class State { Queued, Running, Done, Dropped };
  std::function<void()> step;
  State state = State::Queued;
};

}  // namespace

// Shared with the posted drains, which may run after the WindowThread is
// gone (they then find it closed).
struct WindowThread::Queue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Call>> calls;
  bool closed = false;

  // Window's thread: runs the oldest queued call.
  void RunNext() {
    std::shared_ptr<Call> call;
    {
      std::lock_guard lock(mutex);
      // A drain whose call Close has already cleared finds the queue closed or empty and does
      // nothing.
      if (closed || calls.empty()) return;
      call = std::move(calls.front());
      calls.pop_front();
      call->state = Call::State::Running;
    }
    // A step that throws has the window's own report; the caller is freed
    // either way.
    struct Finish {
      Queue& q;
      Call& c;
      ~Finish() {
        std::lock_guard lock(q.mutex);
        c.state = Call::State::Done;
        q.changed.notify_all();
      }
    } finish{*this, *call};
    call->step();
  }
};

WindowThread::WindowThread(WindowView& view)
    : view_(view), windowThread_(std::this_thread::get_id()), queue_(std::make_shared<Queue>()) {}

WindowThread::~WindowThread() { Close(); }

void WindowThread::RunAndWait(const std::function<void()>& step) {
  // Waiting here would never end, because the drain could only run after this call returns.
  if (std::this_thread::get_id() == windowThread_) {
    step();
    return;
  }
  auto call = std::make_shared<Call>();
  // Capturing the caller's step by reference holds because the caller stays blocked until the call
  // is Done or Dropped, and a dropped call is removed unrun.
  call->step = [&step] { step(); };
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->closed) return;
    queue_->calls.push_back(call);
  }
  view_.Post([queue = queue_] { queue->RunNext(); });
  std::unique_lock lock(queue_->mutex);
  queue_->changed.wait(lock, [&] { return call->state == Call::State::Done || call->state == Call::State::Dropped; });
}

void WindowThread::Post(std::function<void()> step) {
  auto call = std::make_shared<Call>();
  call->step = std::move(step);
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->closed) return;
    queue_->calls.push_back(std::move(call));
  }
  view_.Post([queue = queue_] { queue->RunNext(); });
}

void WindowThread::Close() {
  std::lock_guard lock(queue_->mutex);
  queue_->closed = true;
  // Dropped is set before the calls are cleared so that each waiter wakes to a final state; a call
  // already running is not in the deque and ends as Done.
  for (const auto& call : queue_->calls) call->state = Call::State::Dropped;
  queue_->calls.clear();
  queue_->changed.notify_all();
}

}  // namespace pelun

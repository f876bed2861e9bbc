/*
 * Implements web/site.h's two helpers: the two-digit prefecture code and the pause that ends early
 * on stop.
 */
#include "web/site.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace pelun {

std::string PrefectureCode(int number) {
  char buffer[16];
  // Numbers below 10 get a leading zero; larger ones print all their digits.
  std::snprintf(buffer, sizeof buffer, "%2.2d", number);
  return buffer;
}

bool PauseFor(std::chrono::milliseconds pause, const std::atomic<bool>* stop) {
  const auto deadline = std::chrono::steady_clock::now() + pause;
  // A null stop never ends the pause early.
  while (stop == nullptr || !stop->load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    std::this_thread::sleep_until(std::min(deadline, now + std::chrono::milliseconds(20)));
  }
  return false;
}

}  // namespace pelun

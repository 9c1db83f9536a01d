/*
 * Jobs pass through one locked queue: posting adds at the back and wakes one thread, and an idle
 * thread takes from the front. The first post starts the threads.
 */
#include "util/workers.h"

#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr unsigned MAX_WORKERS = 8;

struct Workers {
  std::mutex lock;
  std::condition_variable work_posted;
  std::deque<std::function<void()>> jobs;
  unsigned count = 0;
};

void work(Workers* workers) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> held(workers->lock);
      // The condition is tested before sleeping and after each wake-up, so neither an earlier post
      // nor a spurious wake-up does harm.
      workers->work_posted.wait(held, [workers] { return !workers->jobs.empty(); });
      job = std::move(workers->jobs.front());
      workers->jobs.pop_front();
    }
    // Runs without the lock, so other threads can take jobs meanwhile.
    job();
  }
}

// The threads are never joined: they wait for work until the process ends,
// so their record is never freed either (it outlives every static object).
Workers* start_workers() {
  auto* workers = new Workers;
  // 4 hardware threads give 3 workers, 1 or an unknown number gives 1, and 32 give 8.
  const unsigned wanted = std::clamp(std::thread::hardware_concurrency(), 2u, MAX_WORKERS + 1) - 1;
  sigset_t all, previous;
  sigfillset(&all);
  // New threads inherit this mask; the caller's own is restored below.
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  try {
    for (; workers->count < wanted; ++workers->count) std::thread(work, workers).detach();
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return workers;
}

}  // namespace

void post_to_workers(std::function<void()> job) {
  static Workers* const workers = start_workers();
  if (workers->count == 0) {
    job();
    return;
  }
  {
    std::lock_guard<std::mutex> held(workers->lock);
    workers->jobs.push_back(std::move(job));
  }
  workers->work_posted.notify_one();
}

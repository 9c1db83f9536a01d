// A few threads that run jobs beside the main thread: run_on_workers hands a
// job over and gives back a std::future of its result, whose get() waits for
// it. The threads start on first use, with every signal blocked so that the
// signals the program handles (and the interrupted reads they are meant to
// cause) reach the main thread, and wait for work until the process ends.
// Where no thread can be started, a job runs at once on the caller's thread.
#pragma once
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

// Runs the job on a worker thread, or at once when there is none.
void post_to_workers(std::function<void()> job);

template <typename Job>
std::future<std::invoke_result_t<Job>> run_on_workers(Job job) {
  auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Job>()>>(std::move(job));
  auto result = task->get_future();
  post_to_workers([task] { (*task)(); });
  return result;
}

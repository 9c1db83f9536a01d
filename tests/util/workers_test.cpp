#include "util/workers.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>
#include <vector>

// Every job runs once and its own result comes back, whatever the order the
// workers take them in.
TEST(Workers, EachResultComesBackToItsJob) {
  std::vector<std::future<int>> results;
  for (int i = 0; i < 200; ++i) results.push_back(run_on_workers([i] { return i * i; }));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(results[size_t(i)].get(), i * i);
}

// The jobs run beside the caller, on threads that block the signals the
// program handles, so that those reach the main thread.
TEST(Workers, JobsRunOnThreadsThatBlockSignals) {
  const std::thread::id caller = std::this_thread::get_id();
  auto seen = run_on_workers([] {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return std::make_pair(std::this_thread::get_id(),
                          sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1);
  }).get();
  EXPECT_NE(seen.first, caller);
  EXPECT_TRUE(seen.second);
  sigset_t own;
  pthread_sigmask(SIG_BLOCK, nullptr, &own);
  EXPECT_EQ(sigismember(&own, SIGINT), 0);
}

#include "util/timecount.h"

#include <gtest/gtest.h>

namespace {

TEST(RefreshLimit, FirstCallAndThenOncePerInterval) {
  RefreshLimit limit;
  EXPECT_TRUE(refresh_due(&limit, 1000000));
  // Within the interval (a thousand seconds) nothing is due.
  EXPECT_FALSE(refresh_due(&limit, 1000000));
  EXPECT_FALSE(refresh_due(&limit, 1000000));
  // An interval that has passed at once makes every call due.
  EXPECT_TRUE(refresh_due(&limit, 0));
  EXPECT_TRUE(refresh_due(&limit, 0));
  // A fresh limit has never been refreshed.
  limit = RefreshLimit{};
  EXPECT_TRUE(refresh_due(&limit, 1000000));
}

}  // namespace

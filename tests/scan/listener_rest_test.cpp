#include "listener_rest.h"

#include <gtest/gtest.h>

namespace {

// The rest after a read follows how full the buffer was found: long while it stays nearly empty, shorter
// as soon as it fills, never beyond what the buffer's size allows nor below a millisecond.
TEST(ListenerRestTest, FollowsHowFullTheBufferWasFound) {
  struct Case {
    int restMs;
    double fill;
    int longestMs;
    int next;
  };
  const Case cases[] = {
      {1, 0.0, 10, 2},    {8, 0.0, 10, 10}, {10, 0.01, 10, 10},  // nearly empty: longer, up to the longest
      {10, 0.05, 10, 10}, {4, 0.1, 10, 4},                       // between: as it was
      {10, 0.2, 10, 5},   {5, 0.9, 10, 2},  {1, 1.0, 10, 1},     // filling: halved, down to 1 ms
      {10, 0.05, 4, 4},                                          // a longest lowered since
  };
  for (const Case& c : cases)
    EXPECT_EQ(listener_rest::Next(c.restMs, c.fill, c.longestMs), c.next)
        << c.restMs << " ms, " << c.fill << " full, at most " << c.longestMs << " ms";
}

}  // namespace

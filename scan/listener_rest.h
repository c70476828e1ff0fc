#pragma once

#include <algorithm>

// How long a socket's notifier rests after a read, so that what trickles in meanwhile is read in one go
// rather than each datagram on a wakeup of its own (a wakeup costs far more than reading one more
// datagram). The rest follows how full the socket's buffer was found at its end: a buffer over an
// eighth full halves it, one under a thirty-second doubles it, up to what the buffer's size allows.
namespace listener_rest {

inline constexpr int kShortestMs = 1;
inline constexpr double kShortenAbove = 1.0 / 8;
inline constexpr double kLengthenBelow = 1.0 / 32;

// The next rest after one of `restMs` ended with the buffer `fill` full (0 to 1).
constexpr int Next(int restMs, double fill, int longestMs) {
  if (fill > kShortenAbove) return std::max(kShortestMs, restMs / 2);
  if (fill < kLengthenBelow) return std::min(longestMs, restMs * 2);
  return std::min(longestMs, restMs);
}

}  // namespace listener_rest

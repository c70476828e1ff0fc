#pragma once

#include <cstdint>

// A moment read from both clocks: the wall clock to show it, the monotonic clock to measure intervals
// (the wall clock may be set back or forward while the scanner runs).
struct ReceiveTime {
  std::int64_t wallMs = 0;       // milliseconds since 1970-01-01 UTC
  std::int64_t monotonicMs = 0;  // milliseconds of CLOCK_MONOTONIC
};

ReceiveTime ReadClocks();

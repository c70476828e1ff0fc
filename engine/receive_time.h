#pragma once

#include <cstdint>

// A moment read from both clocks: the wall clock to show it, the monotonic clock to measure intervals
// (the wall clock may be set back or forward while the scanner runs).
struct ReceiveTime {
  std::int64_t wallMs = 0;       // milliseconds since 1970-01-01 UTC
  std::int64_t monotonicMs = 0;  // milliseconds of CLOCK_MONOTONIC
};

ReceiveTime ReadClocks();

// Both clocks read one right after the other, in nanoseconds.
struct ClockReading {
  std::int64_t wallNs = 0;
  std::int64_t monotonicNs = 0;
};

ClockReading ReadClocksNs();

// The moment the wall clock showed `wallNs` (a time the kernel stamped), on both clocks: the monotonic
// one by the offset between the two at `reading`, taken close by.
ReceiveTime ReceiveTimeAt(std::int64_t wallNs, const ClockReading& reading);

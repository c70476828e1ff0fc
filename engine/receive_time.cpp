/*
 * Reads the wall and monotonic clocks and places a wall-clock arrival on both, in milliseconds.
 */
#include "receive_time.h"

#include <time.h>

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

std::int64_t Nanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

ReceiveTime ReadClocks() {
  const ClockReading now = ReadClocksNs();
  return {now.wallNs / kNsPerMs, now.monotonicNs / kNsPerMs};
}

ClockReading ReadClocksNs() {
  return {Nanoseconds(CLOCK_REALTIME), Nanoseconds(CLOCK_MONOTONIC)};
}

// With `reading` at 900 ms monotonic, an arrival 5 ms before its wall time gives 895 ms monotonic.
ReceiveTime ReceiveTimeAt(std::int64_t wallNs, const ClockReading& reading) {
  return {wallNs / kNsPerMs, (reading.monotonicNs + (wallNs - reading.wallNs)) / kNsPerMs};
}

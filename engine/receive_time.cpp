#include "receive_time.h"

#include <time.h>

namespace {

std::int64_t Milliseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

ReceiveTime ReadClocks() {
  return {Milliseconds(CLOCK_REALTIME), Milliseconds(CLOCK_MONOTONIC)};
}

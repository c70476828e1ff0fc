#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine_reports.h"

// Takes the items of several runs, each already in arrival order, in arrival order across all of them
// (a k-way merge of the listeners' queues, so that what several sockets read is handed on in the order
// it arrived in, whichever socket was read first). Equal arrivals keep the order of `runs`: the merge is
// stable. An item that arrived after `until` stays in its run, and so does everything behind it.
//
// `next(run)` gives the arrival of `run`'s next item, none when it has none; `take(run)` takes that item
// and returns false to end the merge there. Returns whether items were left behind `until`.
template <typename Next, typename Take>
bool MergeInArrivalOrder(std::span<const int> runs, std::int64_t until, Next next, Take take) {
  assert(runs.size() <= static_cast<std::size_t>(kMaxAdapters));
  struct Front {
    std::int64_t arrival;
    int run;
  };
  std::array<Front, kMaxAdapters> fronts;  // the runs with an item up to `until`, in the order of `runs`
  std::size_t count = 0;
  bool leftBehind = false;
  const auto within = [&](std::optional<std::int64_t> arrival) {
    if (arrival && *arrival > until) leftBehind = true;
    return arrival && *arrival <= until;
  };
  for (const int run : runs) {
    if (const std::optional<std::int64_t> arrival = next(run); within(arrival))
      fronts[count++] = {*arrival, run};
  }
  while (count > 0) {
    std::size_t earliest = 0;
    for (std::size_t i = 1; i < count; ++i) {
      if (fronts[i].arrival < fronts[earliest].arrival) earliest = i;
    }
    const int run = fronts[earliest].run;
    if (!take(run)) return leftBehind;
    if (const std::optional<std::int64_t> arrival = next(run); within(arrival)) {
      fronts[earliest].arrival = *arrival;
    } else {
      for (std::size_t i = earliest + 1; i < count; ++i) fronts[i - 1] = fronts[i];
      --count;
    }
  }
  return leftBehind;
}

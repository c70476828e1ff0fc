/*
 * Feeds MergeInArrivalOrder small tables of runs and checks what comes out. Each case is copied
 * into one deque per run, which the merge reaches only through two callbacks: one peeks at a run's
 * oldest arrival, the other pops it and logs the run with it. Once the merge has returned, the log
 * is compared with the expected order, and the deques are counted to show that no arrival vanished
 * or was taken twice.
 */
#include "arrival_merge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();

struct MergeCase {
  const char* name;
  std::vector<std::vector<std::int64_t>> runs;  // each run's arrivals, oldest first
  // Holds indices into `runs`. A run that is not listed must stay untouched: with {0, 2}, run 1
  // keeps its arrival 2.
  std::vector<int> order;                       // the runs as handed to the merge
  std::int64_t until = kAll;
  std::size_t takeAtMost = 1000;                    // take() refuses the next one after this many
  std::vector<std::pair<int, std::int64_t>> taken;  // (run, arrival) in the order taken
  // Compared only when take() never refused, so a case that reaches takeAtMost can leave it at the
  // default.
  bool leftBehind = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// MergeCase.
void PrintTo(const MergeCase& c, std::ostream* os) {
  *os << c.name;
}

class ArrivalMergeTest : public testing::TestWithParam<MergeCase> {};

// Whatever the runs hold, what is taken is in arrival order across them, each run in its own order,
// ties to the run handed first; what arrived after `until` stays, and the merge says so.
TEST_P(ArrivalMergeTest, TakesInArrivalOrderAcrossRuns) {
  const MergeCase& c = GetParam();
  std::vector<std::deque<std::int64_t>> runs;
  for (const auto& run : c.runs) runs.emplace_back(run.begin(), run.end());
  std::vector<std::pair<int, std::int64_t>> taken;
  bool refused = false;
  // Peeks without removing, so asking the same run again gives the same arrival until take() pops
  // it. An empty run answers nullopt.
  const auto next = [&](int run) -> std::optional<std::int64_t> {
    if (runs[run].empty()) return std::nullopt;
    return runs[run].front();
  };
  const auto take = [&](int run) {
    // The limit is tested before anything is popped, so the refused arrival stays in its run. With
    // a limit of 2, the third call returns false.
    if (taken.size() == c.takeAtMost) {
      refused = true;
      return false;
    }
    taken.emplace_back(run, runs[run].front());
    runs[run].pop_front();
    return true;
  };

  const bool leftBehind = MergeInArrivalOrder(c.order, c.until, next, take);

  EXPECT_EQ(taken, c.taken);
  if (!refused) {
    EXPECT_EQ(leftBehind, c.leftBehind);
  }
  // Nothing is lost: what was not taken is still in its run, in order.
  std::size_t left = 0;
  for (const auto& run : runs) left += run.size();
  std::size_t all = 0;
  for (const auto& run : c.runs) all += run.size();
  EXPECT_EQ(left + taken.size(), all);
}

// In LaterRunReadFirstGoesSecond the fronts are 5 and 1, so run 1 gives its 1 first; then 5 and 7
// both precede 9. The closing lambda turns case names into test names, which must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArrivalMergeTest,
    testing::Values(
        MergeCase{"TwoRunsInterleaved",
                  {{10, 30, 50}, {20, 40, 60}},
                  {0, 1},
                  kAll,
                  1000,
                  {{0, 10}, {1, 20}, {0, 30}, {1, 40}, {0, 50}, {1, 60}}},
        MergeCase{
            "ThreeRunsInBursts",
            {{1, 2, 3, 10, 11}, {4, 5, 12}, {6, 13, 14}},
            {0, 1, 2},
            kAll,
            1000,
            {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {2, 6}, {0, 10}, {0, 11}, {1, 12}, {2, 13}, {2, 14}}},
        MergeCase{"LaterRunReadFirstGoesSecond",
                  {{5, 7}, {1, 9}},
                  {0, 1},
                  kAll,
                  1000,
                  {{1, 1}, {0, 5}, {0, 7}, {1, 9}}},
        MergeCase{"EqualTimesKeepTheRunsOrder",
                  {{5, 5, 8}, {5, 8}, {5}},
                  {0, 1, 2},
                  kAll,
                  1000,
                  {{0, 5}, {0, 5}, {1, 5}, {2, 5}, {0, 8}, {1, 8}}},
        MergeCase{"EqualTimesFollowTheOrderHanded",
                  {{5}, {5}, {5}},
                  {2, 0, 1},
                  kAll,
                  1000,
                  {{2, 5}, {0, 5}, {1, 5}}},
        MergeCase{"OneRunEmpty", {{}, {3, 4}, {1}}, {0, 1, 2}, kAll, 1000, {{2, 1}, {1, 3}, {1, 4}}},
        MergeCase{"AllEmpty", {{}, {}}, {0, 1}, kAll, 1000, {}},
        MergeCase{"OneRunAlone", {{1, 2, 3}}, {0}, kAll, 1000, {{0, 1}, {0, 2}, {0, 3}}},
        MergeCase{"OnlyTheRunsHanded", {{1, 4}, {2}, {3}}, {0, 2}, kAll, 1000, {{0, 1}, {2, 3}, {0, 4}}},
        MergeCase{"LaterThanUntilStays",
                  {{1, 3, 10}, {2, 11}, {}},
                  {0, 1, 2},
                  5,
                  1000,
                  {{0, 1}, {1, 2}, {0, 3}},
                  true},
        MergeCase{"UntilIsInclusive", {{5}, {6}}, {0, 1}, 5, 1000, {{0, 5}}, true},
        MergeCase{"AllAfterUntil", {{7, 8}, {9}}, {0, 1}, 5, 1000, {}, true},
        MergeCase{"TakeEndsTheMerge", {{1, 3}, {2, 4}}, {0, 1}, kAll, 2, {{0, 1}, {1, 2}}}),
    [](const testing::TestParamInfo<MergeCase>& param) { return std::string(param.param.name); });

}  // namespace

#pragma once

#include <gtest/gtest.h>

#include <string>

// Compares `actual` byte for byte with the golden file `name` under the golden data folder. With
// KELO_UPDATE_GOLDEN=1 in the environment it writes `actual` there instead, for a change of output
// made on purpose. A mismatch names the first line that differs, with both versions of it escaped.
testing::AssertionResult MatchesGoldenFile(const std::string& name, const std::string& actual);

#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "lab.h"
#include "private_namespace.h"
#include "scan_rig.h"

// A lab with two adapters (lab0, lab1, each with a unit host behind it) and the scan cycle running on
// its scanner host. Skips outside the private network namespace. `Base` is testing::Test, or
// testing::TestWithParam<...> for a table of cases.
template <typename Base = testing::Test>
class ScanLabFixture : public Base {
 protected:
  void SetUp() override {
    if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
    m_lab.emplace();
    m_lab->AddAdapter();
    m_lab->AddAdapter();
    m_rig.emplace();
  }

  void TearDown() override {
    m_rig.reset();  // the listeners close before their adapters go
    m_lab.reset();
  }

  std::optional<kelo::netns::Lab> m_lab;
  std::optional<ScanRig> m_rig;
};

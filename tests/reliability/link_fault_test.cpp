// Faults of the network under a polling scanner: an adapter's link deleted, its address removed, its
// link going down and coming back. The scanner must go on without a crash or an error; the faulty
// record yields nothing until the next restart (unless its link comes back with its address, which
// makes the record true again), the others go on as before, and the restart lists the adapters as
// they now are.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "announcement_bytes.h"
#include "child_process.h"
#include "display_text.h"
#include "lab.h"
#include "private_namespace.h"
#include "scan_lab_fixture.h"
#include "scan_rig.h"

namespace {

using namespace std::chrono_literals;
using kelo::netns::Lab;

struct ExpectedAdapter {
  std::string address;
  std::uint8_t operStatus;
};

// Unit k of the lab announces itself as 192.0.2.(10 + k), through adapter k.
constexpr std::uint32_t kUnit[] = {UnitAddress(10), UnitAddress(11)};

Bytes UnitAnnouncement(int k, std::uint16_t serial) {
  return AnnouncementBytes("Woohoo lab unit:ready:", kUnit[k], serial, 1);
}

struct LinkFault {
  const char* name;
  std::function<void(Lab&)> apply;  // done to adapter 1 while the scanner polls
  bool unit1HeardAfter;             // whether record 1 hears unit 1 once `apply` is done
  std::vector<ExpectedAdapter> afterRestart;
};

void PrintTo(const LinkFault& fault, std::ostream* os) {
  *os << fault.name;
}

class LinkFaultTest : public ScanLabFixture<testing::TestWithParam<LinkFault>> {
 protected:
  // Unit k sends one announcement; false when the network no longer lets it (its link is gone).
  bool Announce(int k, std::uint16_t serial) {
    try {
      m_lab->UnitSender(k).Send(UnitAnnouncement(k, serial));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
};

TEST_P(LinkFaultTest, FaultyRecordFallsSilentAndTheNextRestartShowsTheNewTruth) {
  const LinkFault& fault = GetParam();
  m_rig->Restart();
  ASSERT_EQ(m_rig->LatestListing().size(), 2);
  ASSERT_TRUE(Announce(0, 0));
  ASSERT_TRUE(Announce(1, 0));
  ASSERT_TRUE(ScanRig::RunUntil([&] { return m_rig->AllHeard().size() == 2; }, 3s));

  fault.apply(*m_lab);
  int sentByUnit1 = 0;
  for (std::uint16_t serial = 1; serial <= 5; ++serial) {
    ASSERT_TRUE(Announce(0, serial));
    sentByUnit1 += Announce(1, serial) ? 1 : 0;
  }
  ASSERT_TRUE(ScanRig::RunUntil([&] { return m_rig->SerialsOf(kUnit[0]).size() == 6; }, 3s));
  ScanRig::RunFor(1200ms);  // two ticks and more: whatever was to be heard has been
  EXPECT_TRUE(m_rig->Core().IsPolling());
  EXPECT_EQ(m_rig->SerialsOf(kUnit[0]), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  const std::vector<int> unit1Expected =
      fault.unit1HeardAfter ? std::vector<int>{0, 1, 2, 3, 4, 5} : std::vector<int>{0};
  EXPECT_EQ(m_rig->SerialsOf(kUnit[1]), unit1Expected)
      << "unit 1 could send " << sentByUnit1 << " of 5 after the fault";
  EXPECT_EQ(m_rig->CountHeardOn(1), static_cast<int>(m_rig->SerialsOf(kUnit[1]).size()));

  m_rig->Restart();
  const QList<ListedAdapter>& listed = m_rig->LatestListing();
  ASSERT_EQ(listed.size(), static_cast<qsizetype>(fault.afterRestart.size()));
  for (qsizetype i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(DottedAddress(AdapterAddressValue(listed[i].ipAddress)), fault.afterRestart[i].address);
    EXPECT_EQ(listed[i].operStatus, fault.afterRestart[i].operStatus);
  }
  // The restarted scanner hears what the adapters as they now are let through.
  const int restart = m_rig->Restarts();
  ASSERT_TRUE(Announce(0, 50));
  Announce(1, 50);
  ASSERT_TRUE(ScanRig::RunUntil([&] { return m_rig->CountHeardOn(0, restart) == 1; }, 3s));
  ScanRig::RunFor(600ms);
  EXPECT_EQ(m_rig->CountHeardOn(1, restart), fault.unit1HeardAfter ? 1 : 0);
  EXPECT_EQ(m_rig->ReportedDrops(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LinkFaultTest,
    testing::Values(
        LinkFault{"LinkDeleted", [](Lab& lab) { lab.DeleteAdapter(1); }, false, {{"198.18.0.1", 1}}},
        // The kernel goes on delivering what arrives on the link; the engine reads nothing more for
        // the record once its address is gone.
        LinkFault{"AddressRemoved",
                  [](Lab&) {
                    kelo::netns::RunCommand({"ip", "address", "del", "198.18.1.1/24", "dev", "lab1"});
                  },
                  false,
                  {{"198.18.0.1", 1}}},
        LinkFault{"LinkDown",
                  [](Lab& lab) { lab.SetAdapterUp(1, false); },
                  false,
                  {{"198.18.0.1", 1}, {"198.18.1.1", 2}}},
        // While down it hears nothing (the announcement sent meanwhile is lost on the wire); back up with
        // its address, the link carries the group again and the record is true again, so it hears.
        LinkFault{"LinkDownThenUp",
                  [](Lab& lab) {
                    lab.SetAdapterUp(1, false);
                    try {
                      lab.UnitSender(1).Send(UnitAnnouncement(1, 100));
                    } catch (const std::exception&) {
                    }
                    ScanRig::RunFor(600ms);
                    lab.SetAdapterUp(1, true);
                  },
                  true,
                  {{"198.18.0.1", 1}, {"198.18.1.1", 1}}}),
    [](const testing::TestParamInfo<LinkFault>& param) { return std::string(param.param.name); });

}  // namespace

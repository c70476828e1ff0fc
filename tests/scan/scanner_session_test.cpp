#include "scanner_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fake_scan_timers.h"

namespace {

class OneAddressSource final : public AdapterSource {
 public:
  std::vector<HostAdapter> ListAdapters() override {
    HostAdapter adapter{2, "lab0", "Lab", "Lab (fake)", false, 1, {{AF_INET, inet_addr("198.18.0.1")}}};
    return {adapter};
  }
};

// The session owns the engine: its adapter and core work on its own service, and the forms of the
// engine's functions without a service reach that service only while the session exists.
TEST(ScannerSessionTest, OwnsTheServiceTheEngineAndTheGlobalPointTo) {
  {
    ScannerSession session(nullptr, std::make_unique<FakeScanTimers>(), std::make_unique<OneAddressSource>());
    ASSERT_EQ(g_pRemoteService, &session.Service());
    EXPECT_EQ(EnumerateAdapters(), 1);
    EXPECT_EQ(session.Service().m_nRecordCount, 1);
    EXPECT_EQ(session.Engine().AdapterAddress(0), inet_addr("198.18.0.1"));
    EXPECT_EQ(session.Engine().AdapterDescription(0), "Lab (fake)");
    EXPECT_EQ(session.Engine().AdapterSocket(0), -1);  // enumerating opens nothing
  }
  EXPECT_EQ(g_pRemoteService, nullptr);
}

}  // namespace

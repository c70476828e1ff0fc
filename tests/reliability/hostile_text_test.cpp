// Hostile announcement texts through the whole engine on a test network: read from the socket,
// queued, decoded and accepted by the scan core, each text must arrive in full, byte for byte as its
// 8-bit characters read. Showing them safely is the views' part (the program test checks the
// terminal mode's output).
#include <gtest/gtest.h>

#include <optional>

#include "announcement_bytes.h"
#include "hostile_texts.h"
#include "lab.h"
#include "private_namespace.h"
#include "scan_rig.h"

namespace {

using namespace std::chrono_literals;

TEST(HostileTextTest, EveryTextIsAcceptedInFull) {
  if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
  kelo::netns::Lab lab;
  lab.AddAdapter();
  ScanRig rig;
  rig.Restart();
  const std::vector<HostileText> texts = HostileTexts();
  kelo::netns::Sender unit = lab.UnitSender(0);
  for (std::size_t i = 0; i < texts.size(); ++i)
    unit.Send(AnnouncementBytes(texts[i].bytes, UnitAddress(50), static_cast<std::uint16_t>(i), 5));

  ASSERT_TRUE(ScanRig::RunUntil([&] { return rig.AllHeard().size() == texts.size(); }, 3s));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].name);
    const Announcement& heard = rig.AllHeard()[i].announcement;
    EXPECT_EQ(heard.serialNumber, static_cast<int>(i));
    EXPECT_EQ(heard.text, Cp1252ToUtf8Reference(texts[i].bytes));
  }
}

}  // namespace

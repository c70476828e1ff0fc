// The real program's terminal mode on a test network, fed the table of hostile texts: every JSON line
// must parse and carry the whole text; the text mode must show every announcement (the very long one in
// full, the pinned ones exactly as the table says) and let no control character reach the terminal raw,
// in the lines of the announcements, the adapter table or the summary.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <thread>

#include "announcement_bytes.h"
#include "child_process.h"
#include "hostile_texts.h"
#include "lab.h"
#include "private_namespace.h"

namespace {

using namespace std::chrono_literals;
using kelo::netns::ChildProcess;
using kelo::netns::Lab;

class ProgramHostileTextTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    m_lab.emplace();
    m_lab->AddAdapter();
  }
  void TearDown() override { m_lab.reset(); }

  // Starts the program on the scanner host, waits until it listens, then sends every hostile text.
  std::unique_ptr<ChildProcess> ScanHostileTexts(const std::string& mode) {
    auto program = std::make_unique<ChildProcess>(std::vector<std::string>{KELOSCANNER_PATH, mode});
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (m_lab->CountScannerUdpSockets(kelo::netns::kAnnouncePort) < 1) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the program did not start listening: " << program->ErrorOutput();
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    kelo::netns::Sender unit = m_lab->UnitSender(0);
    for (std::size_t i = 0; i < m_texts.size(); ++i)
      unit.Send(
          AnnouncementBytes(m_texts[i].bytes, UnitAddress(60), static_cast<std::uint16_t>(1000 + i), 6));
    return program;
  }

  std::optional<Lab> m_lab;
  const std::vector<HostileText> m_texts = HostileTexts();
};

TEST_F(ProgramHostileTextTest, JsonCarriesEveryTextWholeAndValid) {
  auto scanner = ScanHostileTexts("--json");
  ASSERT_TRUE(scanner->WaitForOutput("\"serialNumber\":" + std::to_string(1000 + m_texts.size() - 1), 5s))
      << scanner->ErrorOutput();
  ASSERT_EQ(scanner->Stop(), 0) << scanner->ErrorOutput();

  std::vector<QJsonObject> announcements;
  for (const QByteArray& line : QByteArray::fromStdString(scanner->Output()).split('\n')) {
    if (line.isEmpty()) continue;
    QJsonParseError error;
    const QJsonObject event = QJsonDocument::fromJson(line, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line.left(200).toStdString();
    if (event.value("event") == "announcement") announcements.push_back(event);
  }
  ASSERT_EQ(announcements.size(), m_texts.size());
  for (std::size_t i = 0; i < m_texts.size(); ++i) {
    SCOPED_TRACE(m_texts[i].name);
    EXPECT_EQ(announcements[i].value("serialNumber"), static_cast<int>(1000 + i));
    EXPECT_EQ(announcements[i].value("text").toString(),
              QString::fromStdString(Cp1252ToUtf8Reference(m_texts[i].bytes)));
  }
}

TEST_F(ProgramHostileTextTest, TextModeShowsEveryTextWithoutRawControlCharacters) {
  auto scanner = ScanHostileTexts("--headless");
  const std::string lastSerial = "Serial No: " + std::to_string(1000 + m_texts.size() - 1);
  ASSERT_TRUE(scanner->WaitForOutput(lastSerial, 5s)) << scanner->ErrorOutput();
  ASSERT_EQ(scanner->Stop(), 0) << scanner->ErrorOutput();

  const std::string& output = scanner->Output();
  for (std::size_t i = 0; i < m_texts.size(); ++i) {
    SCOPED_TRACE(m_texts[i].name);
    const std::string serial = "Serial No: " + std::to_string(1000 + i);
    EXPECT_NE(output.find(serial), std::string::npos);
    if (!m_texts[i].shownAsText.empty()) {
      EXPECT_NE(output.find(m_texts[i].shownAsText + "  IP= 192:0:2:60  " + serial + "  ID: 6"),
                std::string::npos);
    }
  }
  EXPECT_NE(output.find(std::string(65000 - 13, 'L') + ":long:"), std::string::npos)
      << "the long text in full";
  for (std::size_t i = 0; i < output.size(); ++i) {
    const auto byte = static_cast<unsigned char>(output[i]);
    const bool c1 =
        byte == 0xC2 && i + 1 < output.size() && (static_cast<unsigned char>(output[i + 1]) & 0xE0) == 0x80;
    ASSERT_FALSE((byte < 0x20 && byte != '\n') || byte == 0x7F || c1) << "raw control byte at " << i;
  }
}

}  // namespace

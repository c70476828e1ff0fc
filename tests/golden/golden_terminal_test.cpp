// The terminal mode's outputs of the scripted scan, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "golden_file.h"
#include "json_writer.h"
#include "memory_stream.h"
#include "scripted_scan.h"
#include "terminal_scan.h"
#include "text_writer.h"

namespace {

using MakeWriter = std::function<std::unique_ptr<ScanWriter>(std::FILE*)>;

// Holds a factory and not a writer, because the stream to write to is made anew for each run
// inside TerminalOutputOf.
struct TerminalOutput {
  const char* goldenFile;
  MakeWriter makeWriter;
};

// What the terminal mode writes for the scripted scan ended by a signal.
std::string TerminalOutputOf(const MakeWriter& makeWriter) {
  MemoryStream stream;
  const std::unique_ptr<ScanWriter> writer = makeWriter(stream.File());
  ScriptedScan script;
  {
    // Wall times come from the script's clock, so the output does not depend on when the test
    // runs. The block destroys the scan before the write error and the text are read.
    TerminalScan scan(
        script.core(), *writer, std::nullopt, [] {}, [&script] { return script.WallNow(); }, nullptr);
    script.Play();
    scan.Finish(RunEnd::Reason::Signal);
  }
  // Checked before the text is returned, so that a failed write shows as such and not just as a
  // difference from the golden file.
  EXPECT_EQ(writer->WriteError(), 0);
  return stream.Flushed();
}

TEST(GoldenTerminalOutput, EachFormatWritesTheScriptedScanAsBefore) {
  const TerminalOutput outputs[] = {
      {"scan.jsonl", [](std::FILE* out) { return std::make_unique<JsonWriter>(out); }},
      {"scan.txt", [](std::FILE* out) { return std::make_unique<TextWriter>(out, MarkerStyle{}); }},
      {"scan-color.txt",
       [](std::FILE* out) {
         return std::make_unique<TextWriter>(out, MarkerStyle{true, true});
       }},
  };
  // The trace names the golden file in failures raised inside TerminalOutputOf too.
  for (const TerminalOutput& output : outputs) {
    SCOPED_TRACE(output.goldenFile);
    EXPECT_TRUE(MatchesGoldenFile(output.goldenFile, TerminalOutputOf(output.makeWriter)));
  }
}

}  // namespace

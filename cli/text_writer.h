#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "scan_writer.h"
#include "terminal_marker.h"

// Text for a person: the adapter table after each restart, one line per accepted announcement (stamped
// with when it was received), drop warnings, units falling silent, heard again or in address conflict,
// the inventory's events, and the found (and missing expected) units at the end. Every text that comes from
// the network or the host is escaped so that it cannot drive the terminal.
class TextWriter final : public ScanWriter {
 public:
  // `style`: how adapter markers are drawn. `warnings`, when not null, gets every drop warning and the
  // inventory's failure too (standard error, so that a person sees it while the text goes to a file or a
  // pipe).
  TextWriter(std::FILE* out, MarkerStyle style, std::FILE* warnings = nullptr)
      : m_out(out), m_style(style), m_warnings(warnings) {}

  void Adapters(const ScanState& state) override;
  void Announcements(const ScanState& state, std::span<const AcceptedAnnouncement> batch,
                     const QDateTime& heard) override;
  void Dropped(const ScanState& state, int adapterIndex, quint64 total) override;
  void PublishDropped(quint64 total) override;
  void UnitEvents(const ScanState& state, std::span<const UnitEvent> events, const QDateTime& time) override;
  void InventoryEvents(std::span<const InventoryEvent> events) override;
  void InventoryError(const QString& path, const QString& reason, const QDateTime& time) override;
  void AdapterChanged(const ScanState& state, int index) override;
  void AdapterAdded(const ScanState& state, int index) override;
  void AdaptersSkipped(const ScanState& state) override;
  void Summary(const ScanState& state, const RunEnd& end) override;

 private:
  // "<time> <marker> <text>  IP= a:b:c:d  Serial No: n  ID: n"
  void AppendUnitLine(std::string& line, const std::string& time, int adapterIndex, std::string_view text,
                      std::uint32_t unitAddress, int serialNumber, int unitId) const;
  void Write(const std::string& text);
  // "HH:mm:ss.zzz" in local time for a receive time.
  const std::string& ReceivedClock(std::int64_t wallMs);

  std::FILE* m_out;
  MarkerStyle m_style;
  std::FILE* m_warnings;
  std::string m_buffer;  // reused for every batch
  std::int64_t m_receivedMs = 0;
  std::string m_receivedTime;  // m_receivedMs as ReceivedClock shows it
};

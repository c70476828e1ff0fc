#pragma once

#include <QDateTime>
#include <QString>
#include <cstdio>
#include <string>

#include "checked_output.h"
#include "fleet_view.h"

// Prints what the fleet view merges, in one format, every write checked. Texts from the broker are
// never trusted: they are escaped for the terminal, or quoted by the JSON writer.
class FleetWriter : public CheckedOutput {
 public:
  virtual ~FleetWriter() = default;
  virtual void UnitChanged(const FleetRow& row) = 0;
  virtual void UnitCleared(const QString& scanner, std::uint32_t unitAddress) = 0;
  virtual void ScannerChanged(const QString& scanner, bool online) = 0;
  virtual void Summary(const FleetView& view) = 0;
};

// One JSON object per line: `fleetUnit`, `fleetUnitCleared`, `scannerOnline`, `scannerOffline` and a
// closing `fleetSummary`.
class FleetJsonWriter final : public FleetWriter {
 public:
  explicit FleetJsonWriter(std::FILE* out) : m_out(out) {}
  void UnitChanged(const FleetRow& row) override;
  void UnitCleared(const QString& scanner, std::uint32_t unitAddress) override;
  void ScannerChanged(const QString& scanner, bool online) override;
  void Summary(const FleetView& view) override;

 private:
  void Write(const QJsonObject& object);
  std::FILE* m_out;
};

// Text for a person: a line per change, or, on a terminal (`live`), the whole table redrawn in place
// at most four times a second.
class FleetTextWriter final : public FleetWriter {
 public:
  FleetTextWriter(std::FILE* out, const FleetView& view, bool live);
  ~FleetTextWriter() override;
  void UnitChanged(const FleetRow& row) override;
  void UnitCleared(const QString& scanner, std::uint32_t unitAddress) override;
  void ScannerChanged(const QString& scanner, bool online) override;
  void Summary(const FleetView& view) override;
  // Redraws the table when something changed since the last time (live only).
  void Redraw();

 private:
  // Flags: silent, conflict, and offline when the scanner said so (its units are its last knowledge).
  std::string UnitLine(const QString& scanner, const FleetUnit& unit, bool scannerOffline) const;
  bool IsOffline(const QString& scanner) const;
  void Write(const std::string& text);

  std::FILE* m_out;
  const FleetView& m_view;
  bool m_live;
  bool m_dirty = true;
  class QTimer* m_timer = nullptr;
};

#pragma once

#include <QDateTime>
#include <QString>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "checked_output.h"
#include "event_schema.h"
#include "fleet_view.h"
#include "json_encoder.h"

// Prints what the fleet view merges, in one format, every write checked. Texts from the broker are
// never trusted: they are escaped for the terminal, or quoted by the JSON writer.
class FleetWriter : public CheckedOutput {
 public:
  virtual void UnitChanged(const FleetRow& row) = 0;
  virtual void UnitCleared(const QString& scanner, std::uint32_t unitAddress) = 0;
  virtual void ScannerChanged(const QString& scanner, bool online) = 0;
  // A second instance came online under the name of one that still is.
  virtual void ScannerClash(const QString& scanner) = 0;
  // What the fleet's inventory learned, as the scan's writers tell it.
  virtual void InventoryEvents(std::span<const InventoryEvent> events) = 0;
  // The inventory cannot be kept: with JSON an `inventoryError` event. The view says it on standard
  // error itself, so that text adds nothing.
  virtual void InventoryError(const QString& path, const QString& reason, const QDateTime& time) = 0;
  // The closing summary; with an inventory, the expected units not heard (`missing`), else nothing.
  virtual void Summary(const FleetView& view, const std::optional<std::vector<MissingUnit>>& missing) = 0;
};

// One JSON object per line: `fleetUnit`, `fleetUnitCleared`, `scannerOnline`, `scannerOffline`,
// `scannerClash`, the inventory's events and `inventoryError`, and a closing `fleetSummary`.
class FleetJsonWriter final : public FleetWriter {
 public:
  explicit FleetJsonWriter(std::FILE* out) : m_out(out) {}
  void UnitChanged(const FleetRow& row) override;
  void UnitCleared(const QString& scanner, std::uint32_t unitAddress) override;
  void ScannerChanged(const QString& scanner, bool online) override;
  void ScannerClash(const QString& scanner) override;
  void InventoryEvents(std::span<const InventoryEvent> events) override;
  void InventoryError(const QString& path, const QString& reason, const QDateTime& time) override;
  void Summary(const FleetView& view, const std::optional<std::vector<MissingUnit>>& missing) override;

 private:
  // scannerOnline, scannerOffline or scannerClash, now.
  void ScannerEvent(const ObjectSchema& event, const QString& scanner);
  void WriteLine();

  std::FILE* m_out;
  std::string m_line;
  JsonEncoder m_json{m_line, "\n"};
};

// The size of the terminal the live table is drawn on, in character cells.
struct TerminalSize {
  int columns = 80;
  int rows = 24;
  bool operator==(const TerminalSize&) const = default;
};

// Text for a person: a line per change, or, on a terminal (`live`), the table redrawn in place at
// most four times a second. The live table fits the terminal as `terminalSize` tells it at each
// redraw: rows cut to its width, no more lines than it has rows (the rest counted on an
// "N more units" line), and every redraw over the previous one, so that the scrollback never grows.
class FleetTextWriter final : public FleetWriter {
 public:
  FleetTextWriter(
      std::FILE* out, const FleetView& view, bool live,
      std::function<TerminalSize()> terminalSize = [] { return TerminalSize{}; });
  ~FleetTextWriter() override;
  void UnitChanged(const FleetRow& row) override;
  void UnitCleared(const QString& scanner, std::uint32_t unitAddress) override;
  void ScannerChanged(const QString& scanner, bool online) override;
  void ScannerClash(const QString& scanner) override;
  // Lines; on a terminal, above the table, which is drawn afresh below them.
  void InventoryEvents(std::span<const InventoryEvent> events) override;
  void InventoryError(const QString&, const QString&, const QDateTime&) override {}
  void Summary(const FleetView& view, const std::optional<std::vector<MissingUnit>>& missing) override;
  // Redraws the table when something or the terminal's size changed since the last time (live only).
  void Redraw();

 private:
  // Flags: silent, conflict, stale (from the scanner's earlier run), offline when the scanner said so
  // (its units are its last knowledge), clash when two instances use the scanner's name. At most
  // `textBytes` of the text are shown.
  std::string UnitLine(const QString& scanner, const FleetUnit& unit, std::size_t textBytes) const;
  void Write(const std::string& text);

  std::FILE* m_out;
  const FleetView& m_view;
  bool m_live;
  std::function<TerminalSize()> m_terminalSize;
  bool m_dirty = true;
  TerminalSize m_drawnSize;
  int m_drawnLines = 0;  // lines of the last drawing, above the cursor
  class QTimer* m_timer = nullptr;
};

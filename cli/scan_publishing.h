#pragma once

#include <QObject>
#include <cstdio>
#include <functional>
#include <memory>

#include "fleet_publisher.h"
#include "fleet_unit_feed.h"
#include "ha_discovery_publisher.h"
#include "mqtt_client.h"
#include "scan_core.h"
#include "scan_writer.h"
#include "stale_unit_sweep.h"
#include "terminal_options.h"

// Publishes what the scan core reports to the broker of --publish, beside the local output, which
// never waits for it. Connection changes are told on standard error; dropped messages by `out`.
class ScanPublishing {
 public:
  // `onFailure` runs once when the broker refuses us for good (credentials, certificate).
  // `inventoryKnows` says whether the scan's inventory still knows a unit (empty without one): with
  // --ha-discovery, a unit it forgot loses its Home Assistant config.
  ScanPublishing(const TerminalOptions& options, CKeloScanCore& core, ScanWriter& out,
                 std::function<void()> onFailure, HaDiscoveryPublisher::InventoryKnows inventoryKnows = {});
  ~ScanPublishing();

  // False, with the reason on standard error, when the connection settings cannot work.
  bool Start();
  // Every unit's final state and status "offline", then a clean disconnect; within a second.
  void Finish();

 private:
  QString StartDiscovery(const CKeloScanCore& core, const QString& prefix,
                         HaDiscoveryPublisher::InventoryKnows inventoryKnows);

  const TerminalOptions& m_options;
  ScanWriter& m_out;
  std::function<void()> m_onFailure;
  std::unique_ptr<MqttClient> m_client;
  std::unique_ptr<FleetPublisher> m_publisher;
  std::unique_ptr<HaDiscoveryPublisher> m_discovery;  // with --ha-discovery
  std::unique_ptr<FleetUnitFeed> m_unitFeed;
  std::unique_ptr<StaleUnitSweep> m_sweep;
  std::unique_ptr<StaleUnitSweep> m_discoverySweep;  // with --ha-discovery, once at the start
  bool m_reportedDown = false;
  bool m_announcedConnection = false;  // the publisher has been told of the current connection
};

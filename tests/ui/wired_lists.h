/*
 * Makes fake adapter records and connects one scan core to an adapter list and two unit logs, so a
 * test can drive the core and read the lists. LabRecords gives the input, the rig turns it into a
 * core, and the core's signals then feed the models' slots.
 */
#pragma once

#include <arpa/inet.h>

#include <QObject>
#include <string>
#include <utility>
#include <vector>

#include "adapter_list_model.h"
#include "scan_state_rig.h"
#include "unit_log_model.h"

// `count` up records, k at 198.18.k.1 on "lab<k>".
inline std::vector<FakeAdapter> LabRecords(int count) {
  std::vector<FakeAdapter> records;
  // The third octet carries k: k = 2 gives 0xC6120201, 198.18.2.1. From 256 on, k would run into
  // the second octet.
  for (int k = 0; k < count; ++k)
    records.push_back(
        {htonl(0xC6120001u | static_cast<std::uint32_t>(k) << 8), "lab" + std::to_string(k), 1});
  return records;
}

// The window's three lists over the scan state of a real scan core on a fake engine (ScanStateRig),
// told what changed as the window tells them.
struct WiredLists {
  explicit WiredLists(std::vector<FakeAdapter> records) : rig(std::move(records)) {
    CKeloScanCore* core = rig.core.get();
    QObject::connect(core, &CKeloScanCore::restarted, &adapters, &AdapterListModel::Clear);
    QObject::connect(core, &CKeloScanCore::adaptersListed, &adapters, &AdapterListModel::AdaptersListed);
    QObject::connect(core, &CKeloScanCore::adapterChanged, &adapters, &AdapterListModel::AdapterChanged);
    QObject::connect(core, &CKeloScanCore::adapterAdded, &adapters, &AdapterListModel::AdapterAdded);
    QObject::connect(core, &CKeloScanCore::droppedChanged, &adapters, &AdapterListModel::DroppedChanged);
    for (UnitLogModel* list : {&messages, &found}) {
      QObject::connect(core, &CKeloScanCore::restarted, list, &UnitLogModel::Clear);
      QObject::connect(core, &CKeloScanCore::announcementsAccepted, list, &UnitLogModel::Add);
    }
    // Of the two logs, this one alone is also told of unit events.
    QObject::connect(core, &CKeloScanCore::unitEventsReported, &found, &UnitLogModel::UnitsChanged);
  }

  UnitLogModel& Log(UnitLogModel::Kind kind) {
    return kind == UnitLogModel::Kind::Messages ? messages : found;
  }

  // Comes before the models, whose initialisers read it: members are built in this order and
  // destroyed in reverse, so the rig outlives them.
  ScanStateRig rig;
  AdapterListModel adapters{rig.State()};
  UnitLogModel messages{UnitLogModel::Kind::Messages, *rig.core};
  UnitLogModel found{UnitLogModel::Kind::FoundUnits, *rig.core};
};

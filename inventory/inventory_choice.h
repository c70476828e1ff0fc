#pragma once

#include <QString>

// Where the inventory is kept, as the user chose.
struct InventoryChoice {
  bool enabled = true;
  QString path;            // empty: InventoryStore::DefaultPath()
  int retentionDays = 90;  // 0: for ever
};

/*
 * Builds the commands' view of an inventory event from its schema name, JSON line, address and
 * key.
 */
#include "inventory_command_event.h"

#include "inventory_event_line.h"

CommandEvent InventoryCommandEvent(const InventoryEvent& event) {
  const std::string_view name = InventoryEventSchema(event.kind).event;
  CommandEvent commandEvent;
  // The length is passed because a string_view need not end in a null.
  commandEvent.kind = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  commandEvent.line = QByteArray::fromStdString(InventoryEventLine(event));
  commandEvent.unitAddress = event.unitAddress;
  commandEvent.unit = event.key;
  return commandEvent;
}

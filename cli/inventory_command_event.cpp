/*
 * Turns an inventory event into a command event, taking its kind from the event schema and its
 * text from the JSON line.
 */
#include "inventory_command_event.h"

#include "inventory_event_line.h"

CommandEvent InventoryCommandEvent(const InventoryEvent& event) {
  CommandEvent commandEvent;
  commandEvent.kind = QString::fromUtf8(InventoryEventSchema(event.kind).event);
  commandEvent.line = QByteArray::fromStdString(InventoryEventLine(event));
  commandEvent.unitAddress = event.unitAddress;
  commandEvent.unit = event.key;
  return commandEvent;
}

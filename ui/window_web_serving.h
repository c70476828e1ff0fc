#pragma once

#include <QString>
#include <memory>

#include "web_choice.h"

class CKeloScanCore;
class InventorySession;
class ScanWebSource;
class WebServer;

// The window's web side: a ScanWebSource over its core and a WebServer over that, while the settings
// ask for them. Each Apply stops the server there is and starts the one the choice names; the source
// is made when serving starts (or the per-unit metrics choice changes) and kept while serving goes on.
// Nothing here stops the scan: a choice that is refused or an address that cannot be listened on only
// leaves the window without a server, and Status() says why.
class WindowWebServing {
 public:
  // `core` and `inventory` (null: none kept) must outlive this object. Make it after the inventory
  // session, so that a report's inventory events go out in the same tick.
  WindowWebServing(const CKeloScanCore& core, const InventorySession* inventory);
  ~WindowWebServing();

  void Apply(const WebChoice& choice);

  // "Serving on http://ADDR:PORT/", "Not serving on the web: REASON", or empty when not asked to serve.
  const QString& Status() const { return m_status; }
  // The server listening now, if any.
  const WebServer* Server() const { return m_server.get(); }

 private:
  void Stop();

  const CKeloScanCore& m_core;
  const InventorySession* m_inventory;
  // The server reads the source: it is made after it and gone before it.
  std::unique_ptr<ScanWebSource> m_source;
  bool m_sourceMetricsUnits = true;
  std::unique_ptr<WebServer> m_server;
  QString m_status;
};

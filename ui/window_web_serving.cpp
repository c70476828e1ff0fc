/*
 * Brings the window's web server in line with a WebChoice. Apply parses the choice, makes or
 * reuses the source and then listens, and m_status keeps the outcome for the window to show.
 */
#include "window_web_serving.h"

#include <QCoreApplication>

#include "scan_web_source.h"
#include "web_server.h"

WindowWebServing::WindowWebServing(const CKeloScanCore& core, const InventorySession* inventory)
    : m_core(core), m_inventory(inventory) {}

// Defined here because unique_ptr needs the complete ScanWebSource and WebServer types to delete
// them.
WindowWebServing::~WindowWebServing() = default;

void WindowWebServing::Apply(const WebChoice& choice) {
  // Comes first, so that the old server no longer reads a source about to be replaced.
  m_server.reset();
  const ParsedWebOptions parsed = ParseWebChoice(choice);
  if (!parsed.options) {
    // Stop clears m_status, so a reason is set after it. When serving is off there is no error and
    // the status stays empty.
    Stop();
    if (!parsed.error.isEmpty())
      m_status =
          QCoreApplication::translate("WindowWebServing", "Not serving on the web: %1").arg(parsed.error);
    return;
  }
  const WebOptions& options = *parsed.options;
  if (!m_source || m_sourceMetricsUnits != options.metricsUnits) {
    m_source = std::make_unique<ScanWebSource>(m_core, m_inventory, options.metricsUnits);
    m_sourceMetricsUnits = options.metricsUnits;
  }
  auto server = std::make_unique<WebServer>(options, *m_source);
  if (const std::optional<QString> error = server->Listen()) {
    Stop();
    m_status = QCoreApplication::translate("WindowWebServing", "Not serving on the web: %1").arg(*error);
    return;
  }
  m_server = std::move(server);
  m_status = QCoreApplication::translate("WindowWebServing", "Serving on http://%1/").arg(options.Display());
}

void WindowWebServing::Stop() {
  m_server.reset();
  m_source.reset();
  m_status.clear();
}

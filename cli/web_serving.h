#pragma once

#include <memory>

#include "web_options.h"
#include "web_server.h"
#include "web_source.h"

// The web server of a run with --http, listening before anything is scanned or read from a broker: an
// address it cannot have is named on standard error (one line) and gives no server, and the run ends.
std::unique_ptr<WebServer> StartWebServer(const WebOptions& options, WebSource& source);

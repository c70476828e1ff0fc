#pragma once

#include <QString>

#include "web_options.h"

// What the window is told to serve on the web, as its settings keep it: the same choices as the terminal
// mode's --http, --http-token-file, --metrics-open and --metrics-no-units.
struct WebChoice {
  bool serve = false;
  QString address = QStringLiteral("127.0.0.1:8080");  // [ADDR:]PORT
  QString tokenFile;                                   // empty: no token
  bool metricsOpen = false;
  bool metricsUnits = true;

  friend bool operator==(const WebChoice&, const WebChoice&) = default;
};

// Checks `choice` by the terminal mode's rules (ParseWebOptions) and reads its token file. Not serving
// gives neither options nor an error, whatever the other fields hold.
ParsedWebOptions ParseWebChoice(const WebChoice& choice);

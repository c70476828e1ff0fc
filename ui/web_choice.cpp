/*
 * Maps the window's settings onto a WebCommandLine for ParseWebOptions to judge, turning
 * metricsUnits into its opposite, metricsNoUnits, on the way.
 */
#include "web_choice.h"

ParsedWebOptions ParseWebChoice(const WebChoice& choice) {
  if (!choice.serve) return {};
  WebCommandLine commandLine;
  commandLine.http = choice.address.trimmed();
  if (!choice.tokenFile.isEmpty()) commandLine.tokenFile = choice.tokenFile;
  commandLine.metricsOpen = choice.metricsOpen;
  commandLine.metricsNoUnits = !choice.metricsUnits;
  return ParseWebOptions(commandLine);
}

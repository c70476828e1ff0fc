/*
 * Hands the server over only once Listen has succeeded; otherwise the caller gets null after a
 * notice.
 */
#include "web_serving.h"

#include "notice.h"

std::unique_ptr<WebServer> StartWebServer(const WebOptions& options, WebSource& source) {
  auto server = std::make_unique<WebServer>(options, source);
  if (const std::optional<QString> error = server->Listen()) {
    Notice(*error);
    return nullptr;
  }
  return server;
}

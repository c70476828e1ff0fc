#include "http_response.h"

#include <array>

namespace {

// No inline script or style can run, nothing loads from elsewhere, and no other site may frame the page.
const std::array<HttpHeader, 4> kSafeguards = {
    HttpHeader{"Content-Security-Policy",
               "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
               "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    HttpHeader{"X-Content-Type-Options", "nosniff"},
    HttpHeader{"Referrer-Policy", "no-referrer"},
    // The data changes every tick, and what it shows is nobody else's to keep.
    HttpHeader{"Cache-Control", "no-store"},
};

void WriteHeads(QHttpServerResponder& responder, QHttpServerResponder::StatusCode status,
                const QByteArray& contentType, std::initializer_list<HttpHeader> extra) {
  responder.writeStatusLine(status);
  for (const auto& [name, value] : kSafeguards) responder.writeHeader(name, value);
  if (!contentType.isEmpty()) responder.writeHeader("Content-Type", contentType);
  for (const auto& [name, value] : extra) responder.writeHeader(name, value);
}

}  // namespace

void WriteResponse(QHttpServerResponder& responder, QHttpServerResponder::StatusCode status,
                   const HttpBody& body, bool headOnly, std::initializer_list<HttpHeader> extra) {
  WriteHeads(responder, status, body.contentType, extra);
  responder.writeHeader("Content-Length", QByteArray::number(body.bytes.size()));
  // The first piece of body ends the headers, an empty one included.
  responder.writeBody(headOnly ? QByteArray() : body.bytes);
}

void WriteStreamHead(QHttpServerResponder& responder, const QByteArray& contentType) {
  WriteHeads(responder, QHttpServerResponder::StatusCode::Ok, contentType, {});
}

QByteArray ServiceUnavailableResponse() {
  const QByteArray body = "Too many connections; try again later.\n";
  QByteArray response = "HTTP/1.1 503 Service Unavailable\r\n";
  for (const auto& [name, value] : kSafeguards) response += name + ": " + value + "\r\n";
  response +=
      "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  return response;
}

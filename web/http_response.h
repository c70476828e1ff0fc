#pragma once

#include <QByteArray>
#include <QHttpServerResponder>
#include <initializer_list>
#include <utility>

using HttpHeader = std::pair<QByteArray, QByteArray>;

// What a response carries: its media type and bytes.
struct HttpBody {
  QByteArray contentType;
  QByteArray bytes;
};

// Writes a whole response with the headers every response carries (the content security policy and the
// rest of the browser's safeguards) and `extra`. A HEAD request gets the same headers and no body.
void WriteResponse(QHttpServerResponder& responder, QHttpServerResponder::StatusCode status,
                   const HttpBody& body, bool headOnly, std::initializer_list<HttpHeader> extra = {});

// Writes the status line and headers of an endless response (the event stream): no length, and the body
// follows in pieces with writeBody.
void WriteStreamHead(QHttpServerResponder& responder, const QByteArray& contentType);

// A complete 503 response that closes the connection, for a connection refused before any request.
QByteArray ServiceUnavailableResponse();

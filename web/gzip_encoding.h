#pragma once

#include <QByteArray>

// Whether an Accept-Encoding header's value takes gzip: named (or as x-gzip), with a weight above 0.
bool AcceptsGzip(const QByteArray& acceptEncoding);

// `bytes` as one gzip stream, compressed for speed: a body made once a tick and sent to every scrape.
QByteArray Gzip(const QByteArray& bytes);

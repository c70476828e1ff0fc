/*
 * Reads whether a client takes gzip and compresses a body in a single zlib pass. Failure to
 * compress gives an empty array, which the caller must tell from a result.
 */
#include "gzip_encoding.h"

#include <zlib.h>

#include <QList>

namespace {

// deflate's window bits with 16 added: a gzip header and trailer instead of zlib's.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

}  // namespace

bool AcceptsGzip(const QByteArray& acceptEncoding) {
  // The first item naming gzip decides: "deflate, gzip;q=0" gives false, and so does a weight that
  // is not a number. Without a weight the coding is accepted.
  for (const QByteArray& item : acceptEncoding.split(',')) {
    const QList<QByteArray> parts = item.split(';');
    const QByteArray coding = parts.front().trimmed().toLower();
    if (coding != "gzip" && coding != "x-gzip") continue;
    bool weighted = true;
    for (qsizetype i = 1; i < parts.size(); ++i) {
      const QByteArray parameter = parts[i].trimmed();
      if (!parameter.startsWith("q=") && !parameter.startsWith("Q=")) continue;
      bool number = false;
      const double weight = parameter.mid(2).toDouble(&number);
      weighted = number && weight > 0;
    }
    return weighted;
  }
  return false;
}

QByteArray Gzip(const QByteArray& bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    return {};
  // deflateBound gives the worst-case size for this stream, so one call with Z_FINISH has room to
  // complete.
  QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))),
                 Qt::Uninitialized);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // The count is read before deflateEnd releases the stream; the buffer is then cut to it.
  const auto written = static_cast<qsizetype>(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return {};
  out.truncate(written);
  return out;
}

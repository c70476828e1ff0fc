// A paced HTTP load for the web benchmark: GETs one URL at a fixed rate (request i is due at i / RATE
// seconds from the start, whatever the answers' pace) for a duration or a count, and prints one JSON
// line: how many were sent, answered 200 or failed, and their time from being sent until the whole
// answer was read (p50, p99, max). The toolkit's network access keeps its connections alive, a few to
// one host; a request waiting for a free connection counts that wait in its time, as a client's would.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "json_encoder.h"

namespace {

struct Options {
  QUrl url;
  double rate = 100;
  double seconds = 0;  // or
  qint64 count = 0;
  int timeoutMs = 10000;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "kelo_http_load: %s\n", message.c_str());
  std::exit(2);
}

Options Parse(const QStringList& args) {
  Options options;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& name = args[i];
    if (i + 1 >= args.size()) Fail("missing value after " + name.toStdString());
    const QString value = args[++i];
    bool ok = true;
    if (name == QLatin1String("--url")) {
      options.url = QUrl(value);
      ok = options.url.isValid() && options.url.scheme() == QLatin1String("http");
    } else if (name == QLatin1String("--rate")) {
      options.rate = value.toDouble(&ok);
      ok = ok && options.rate > 0;
    } else if (name == QLatin1String("--duration")) {
      options.seconds = value.toDouble(&ok);
    } else if (name == QLatin1String("--count")) {
      options.count = value.toLongLong(&ok);
    } else if (name == QLatin1String("--timeout-ms")) {
      options.timeoutMs = value.toInt(&ok);
    } else {
      Fail("unknown option " + name.toStdString());
    }
    if (!ok) Fail("bad value for " + name.toStdString() + ": " + value.toStdString());
  }
  if (options.url.isEmpty()) Fail("--url is required");
  if ((options.seconds > 0) == (options.count > 0)) Fail("give one of --duration and --count");
  return options;
}

double Percentile(std::vector<double> sorted, double share) {
  if (sorted.empty()) return -1;
  const auto index = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const Options options = Parse(QCoreApplication::arguments());
  const qint64 total =
      options.count > 0 ? options.count : static_cast<qint64>(options.seconds * options.rate);

  QNetworkAccessManager network;
  QNetworkRequest request(options.url);
  request.setTransferTimeout(options.timeoutMs);
  QElapsedTimer clock;
  std::vector<double> latenciesMs;
  latenciesMs.reserve(static_cast<std::size_t>(total));
  qint64 sent = 0, answered = 0, ok = 0, failed = 0, bytes = 0;
  double lastSentS = 0;

  auto finishIfDone = [&] {
    if (sent == total && answered == total) QCoreApplication::quit();
  };
  QTimer pacer;
  pacer.setTimerType(Qt::PreciseTimer);
  pacer.setInterval(1);
  QObject::connect(&pacer, &QTimer::timeout, [&] {
    const double nowS = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    while (sent < total && static_cast<double>(sent) / options.rate <= nowS) {
      const qint64 sentNs = clock.nsecsElapsed();
      QNetworkReply* reply = network.get(request);
      ++sent;
      QObject::connect(reply, &QNetworkReply::finished, [&, reply, sentNs] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        bytes += reply->readAll().size();
        latenciesMs.push_back(static_cast<double>(clock.nsecsElapsed() - sentNs) / 1e6);
        if (reply->error() == QNetworkReply::NoError && status == 200)
          ++ok;
        else
          ++failed;
        ++answered;
        reply->deleteLater();
        finishIfDone();
      });
    }
    if (sent == total) {
      lastSentS = nowS;
      pacer.stop();
    }
  });
  clock.start();
  pacer.start();
  app.exec();
  const double elapsedS = static_cast<double>(clock.nsecsElapsed()) / 1e9;

  std::sort(latenciesMs.begin(), latenciesMs.end());
  std::string line;
  JsonEncoder json(line);
  json.StartObject();
  json.Attr("sent", sent);
  json.Attr("ok", ok);
  json.Attr("failed", failed);
  json.Attr("bytes", bytes);
  // The pace kept: the requests over the time it took to send them all.
  json.Attr("rate", lastSentS > 0 ? static_cast<double>(sent) / lastSentS : 0.0);
  json.Attr("elapsed_s", elapsedS);
  json.Attr("p50_ms", Percentile(latenciesMs, 0.5));
  json.Attr("p99_ms", Percentile(latenciesMs, 0.99));
  json.Attr("max_ms", latenciesMs.empty() ? -1.0 : latenciesMs.back());
  json.End();
  std::printf("%s\n", line.c_str());
  return failed == 0 && ok == total ? 0 : 1;
}

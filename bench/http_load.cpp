// A paced HTTP load for the web benchmark: GETs one URL at a fixed rate (request i is due at i / RATE
// seconds from the start, whatever the answers' pace) for a duration or a count, and prints one JSON
// line: how many were sent, answered 200 or failed, and their time from when each was due until the
// whole answer was read (p50, p99, max), so that a request waiting for a free connection counts that
// wait, as a client's would. A few kept-alive connections, each on a thread of its own with plain
// blocking sockets that read the bodies into one buffer and drop them: on a loaded machine the client
// must cost far less than the server it measures. Its own CPU time goes in the line too. --gzip asks
// for a gzip body, as a Prometheus scraper does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  QUrl url;
  double rate = 100;
  double seconds = 0;  // or
  std::int64_t count = 0;
  int connections = 8;
  int timeoutMs = 10000;
  bool gzip = false;  // asks for gzip, as a Prometheus scraper does
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "kelo_http_load: %s\n", message.c_str());
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const QString name = QString::fromLocal8Bit(argv[i]);
    if (name == QLatin1String("--gzip")) {
      options.gzip = true;
      continue;
    }
    if (i + 1 >= argc) Fail("missing value after " + name.toStdString());
    const QString value = QString::fromLocal8Bit(argv[++i]);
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
    } else if (name == QLatin1String("--connections")) {
      options.connections = value.toInt(&ok);
      ok = ok && options.connections > 0;
    } else if (name == QLatin1String("--timeout-ms")) {
      options.timeoutMs = value.toInt(&ok);
    } else {
      Fail("unknown option " + name.toStdString());
    }
    if (!ok) Fail("bad value for " + name.toStdString() + ": " + value.toStdString());
  }
  if (options.url.isEmpty()) Fail("--url with an IPv4 address is required");
  if ((options.seconds > 0) == (options.count > 0)) Fail("give one of --duration and --count");
  return options;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Percentile(const std::vector<double>& sorted, double share) {
  if (sorted.empty()) return -1;
  const auto index = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

// One kept-alive connection: sends a request and reads its answer, the body dropped.
class Connection {
 public:
  Connection(sockaddr_in address, int timeoutMs) : m_address(address), m_timeoutMs(timeoutMs) {}
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The answer's status and body size; nothing when the connection failed (it is opened afresh next).
  std::optional<std::pair<int, std::int64_t>> Get(const std::string& request) {
    if (m_fd < 0 && !Open()) return std::nullopt;
    if (!WriteAll(request)) return Failed();
    // The head, up to the blank line; what came after it is the body's start.
    std::string head;
    std::size_t end = std::string::npos;
    std::int64_t bodyRead = 0;
    while (end == std::string::npos) {
      const ssize_t got = read(m_fd, m_buffer.data(), m_buffer.size());
      if (got <= 0) return Failed();
      head.append(m_buffer.data(), static_cast<std::size_t>(got));
      end = head.find("\r\n\r\n");
      if (end == std::string::npos && head.size() > 65536) return Failed();
    }
    bodyRead = static_cast<std::int64_t>(head.size() - end - 4);
    head.resize(end + 2);
    int status = 0;
    if (std::sscanf(head.c_str(), "HTTP/1.%*d %d", &status) != 1) return Failed();
    const std::optional<std::int64_t> length = HeaderNumber(head, "content-length:");
    const bool closes = Lowered(head).find("connection: close") != std::string::npos;
    if (!length) {
      // Without a length the answer ends when the server closes (a chunked one is not expected here).
      if (Lowered(head).find("transfer-encoding:") != std::string::npos) return Failed();
      for (ssize_t got; (got = read(m_fd, m_buffer.data(), m_buffer.size())) > 0;) bodyRead += got;
      Close();
      return {{status, bodyRead}};
    }
    while (bodyRead < *length) {
      const ssize_t got = read(m_fd, m_buffer.data(), m_buffer.size());
      if (got <= 0) return Failed();
      bodyRead += got;
    }
    if (closes) Close();
    return {{status, *length}};
  }

 private:
  bool Open() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    const int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const timeval timeout{m_timeoutMs / 1000, (m_timeoutMs % 1000) * 1000};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connect(m_fd, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) != 0) {
      Close();
      return false;
    }
    return true;
  }
  void Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }
  std::nullopt_t Failed() {
    Close();
    return std::nullopt;
  }
  bool WriteAll(std::string_view data) {
    while (!data.empty()) {
      const ssize_t put = send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (put <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }
  static std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  }
  static std::optional<std::int64_t> HeaderNumber(const std::string& head, std::string_view name) {
    const std::string lowered = Lowered(head);
    const std::size_t at = lowered.find(std::string("\r\n").append(name));
    if (at == std::string::npos) return std::nullopt;
    return std::strtoll(head.c_str() + at + 2 + name.size(), nullptr, 10);
  }

  sockaddr_in m_address;
  int m_timeoutMs;
  int m_fd = -1;
  std::vector<char> m_buffer = std::vector<char>(256 * 1024);
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  const std::int64_t total =
      options.count > 0 ? options.count : static_cast<std::int64_t>(options.seconds * options.rate);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(options.url.port(80)));
  if (inet_pton(AF_INET, options.url.host().toStdString().c_str(), &address.sin_addr) != 1) {
    Fail("the URL must name an IPv4 address");
  }
  const QByteArray path = options.url.path(QUrl::FullyEncoded).toUtf8();
  const std::string request = "GET " + (path.isEmpty() ? std::string("/") : path.toStdString()) +
                              " HTTP/1.1\r\nHost: " + options.url.authority().toStdString() + "\r\n" +
                              (options.gzip ? "Accept-Encoding: gzip\r\n\r\n" : "\r\n");

  std::atomic<std::int64_t> next = 0;
  std::mutex resultsMutex;
  std::vector<double> latenciesMs;
  latenciesMs.reserve(static_cast<std::size_t>(total));
  std::int64_t ok = 0, failed = 0, bytes = 0;
  Clock::time_point lastSent{};
  const Clock::time_point start = Clock::now();

  std::vector<std::thread> threads;
  for (int c = 0; c < options.connections; ++c) {
    threads.emplace_back([&] {
      Connection connection(address, options.timeoutMs);
      for (std::int64_t i; (i = next.fetch_add(1)) < total;) {
        const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(static_cast<double>(i) / options.rate));
        std::this_thread::sleep_until(due);
        const Clock::time_point sent = Clock::now();
        const auto answer = connection.Get(request);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
        const std::lock_guard lock(resultsMutex);
        lastSent = std::max(lastSent, sent);
        latenciesMs.push_back(ms);
        if (answer && answer->first == 200) {
          ++ok;
          bytes += answer->second;
        } else {
          ++failed;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double elapsedS = std::chrono::duration<double>(Clock::now() - start).count();
  const double sendingS = std::chrono::duration<double>(lastSent - start).count();

  std::sort(latenciesMs.begin(), latenciesMs.end());
  std::string line;
  JsonEncoder json(line);
  json.StartObject();
  json.Attr("sent", total);
  json.Attr("ok", ok);
  json.Attr("failed", failed);
  json.Attr("bytes", bytes);
  // The pace kept: the requests over the time it took to send them all.
  json.Attr("rate", sendingS > 0 ? static_cast<double>(total) / sendingS : 0.0);
  json.Attr("elapsed_s", elapsedS);
  json.Attr("cpu_s", CpuSeconds());
  json.Attr("p50_ms", Percentile(latenciesMs, 0.5));
  json.Attr("p99_ms", Percentile(latenciesMs, 0.99));
  json.Attr("max_ms", latenciesMs.empty() ? -1.0 : latenciesMs.back());
  json.End();
  std::printf("%s\n", line.c_str());
  return failed == 0 && ok == total ? 0 : 1;
}

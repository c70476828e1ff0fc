// The HTTP server over a fake source: who may read it, what each route answers, the browser safeguards on
// every response, the event streams, and the bounds on connections. The process lives in a network
// namespace of its own; the server listens on its loopback.
#include "web_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "gzip_encoding.h"
#include "http_client.h"
#include "private_namespace.h"
#include "web_source.h"

namespace {

using namespace std::chrono_literals;

// The server's token in the tests that set one. It has to differ from every wrong value in the
// cases below, and the cookie test checks that it does not show up inside the cookie.
const QByteArray kToken = "t0ken-of-the-test";

// Data that shows in a reply only when the server hands it out.
class FakeWebSource : public WebSource {
 public:
  // The 198.18. addresses here and the kelo_ prefix of the metrics are the marks ExpectNoData
  // searches for. A new fake reply needs one of them, or a refusal that leaks it would go
  // unnoticed.
  QByteArray UnitsJson() const override { return R"({"tick":3,"units":[{"unitAddress":"198.18.0.2"}]})"; }
  QByteArray AdaptersJson() const override { return R"({"tick":3,"adapters":[{"address":"198.18.0.1"}]})"; }
  std::optional<QByteArray> ScannersJson() const override { return scanners; }
  QByteArray MetricsText() const override { return metrics; }

  // Empty stands for a run outside the fleet view, where /api/scanners answers 404. A test that
  // wants the list sets it.
  std::optional<QByteArray> scanners;
  // Tests may replace this between two requests to act as the next tick's rendering.
  QByteArray metrics = "kelo_units_found 1\n";
};

class WebServerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!kelo::netns::InPrivateNamespace()) GTEST_SKIP() << kelo::netns::SkipMessage();
  }

  // Listens on a port of the kernel's choice on 127.0.0.1 (or `address`).
  WebServer& Start(WebOptions options = {}, std::chrono::milliseconds requestDeadline = 10s) {
    // Overrides whatever port the test passed, so a test that needs the real number asks Port()
    // after this call. The options came by value, so the caller's copy keeps its own port.
    options.port = 0;
    m_server = std::make_unique<WebServer>(options, m_source, requestDeadline);
    // Listen gives back an error text, or nothing when it succeeded. The message on the next line
    // is evaluated only when the check fails, so the empty optional is not dereferenced.
    const std::optional<QString> error = m_server->Listen();
    EXPECT_FALSE(error) << error->toStdString();
    return *m_server;
  }
  // Needs Start first, since m_server is null until then. Host and Get go through here and share
  // that condition.
  quint16 Port() const { return m_server->Port(); }
  QByteArray Host() const { return "127.0.0.1:" + QByteArray::number(Port()); }
  HttpReply Get(const QByteArray& path, const std::vector<std::pair<QByteArray, QByteArray>>& headers = {}) {
    return Fetch(Port(), Request("GET", path, Host(), headers));
  }

  // Declared before m_server and therefore destroyed after it, so the source outlives the server
  // that was given it.
  FakeWebSource m_source;
  std::unique_ptr<WebServer> m_server;
};

// The browser safeguards every response carries, whatever its status.
void ExpectSafeguards(const HttpReply& reply) {
  // The policy is searched for single directives and not compared whole, so directives can be
  // added without touching the tests. The last search is the other way round: unsafe-inline must
  // be absent, as it would undo the script-src rule.
  const std::string policy = reply.Header("content-security-policy");
  EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
  EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff");
  EXPECT_EQ(reply.Header("referrer-policy"), "no-referrer");
  EXPECT_EQ(reply.Header("cache-control"), "no-store");
}

// Nothing of the source's data in a refusal.
void ExpectNoData(const HttpReply& reply) {
  EXPECT_FALSE(reply.body.contains("198.18.")) << reply.body.toStdString();
  EXPECT_FALSE(reply.body.contains("kelo_")) << reply.body.toStdString();
}

// The page's file as the program has it compiled in; empty when it is missing.
QByteArray ResourceBytes(const QByteArray& name) {
  // A name that starts with ":/" makes QFile read from the resources compiled into the program and
  // not from the disk.
  QFile resource(QString::fromLatin1(name));
  return resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray();
}

// One request and the status it must get. In the host field an empty optional and an empty string
// differ: {} becomes the server's own address, while "" is passed on as it is and makes the
// no_host_header case.
struct AuthCase {
  const char* name;
  QByteArray token;  // the server's; empty: none
  bool metricsOpen;
  QByteArray path;
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  std::optional<QByteArray> host;  // the Host header: none for the server's own 127.0.0.1:port
  int status;
};

// GoogleTest finds this by argument type and prints the case's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const AuthCase& c, std::ostream* out) {
  *out << c.name;
}

class AuthTest : public WebServerTest, public testing::WithParamInterface<AuthCase> {};

TEST_P(AuthTest, AnswersWithTheStatusAndOnlyThenWithData) {
  WebOptions options;
  options.token = GetParam().token;
  options.metricsOpen = GetParam().metricsOpen;
  Start(options);
  // Read only after Start, because Host() needs the port the kernel has chosen.
  const QByteArray host = GetParam().host.value_or(Host());
  const HttpReply reply = Fetch(Port(), Request("GET", GetParam().path, host, GetParam().headers));
  EXPECT_EQ(reply.status, GetParam().status) << reply.body.toStdString();
  ExpectSafeguards(reply);
  if (reply.status == 200 && GetParam().path == "/") {
    EXPECT_EQ(reply.body, ResourceBytes(":/web/index.html"));
  } else if (reply.status == 200) {
    const char* shown = GetParam().path == "/metrics" ? "kelo_units_found" : "198.18.0.2";
    EXPECT_TRUE(reply.body.contains(shown)) << reply.body.toStdString();
  } else {
    ExpectNoData(reply);
  }
  // HTTP requires a 401 to name the scheme it wants. The 403 cases concern the Host header, which
  // no credential can mend.
  if (reply.status == 401) {
    EXPECT_EQ(reply.Header("www-authenticate"), "Bearer");
  }
}

// Built from kToken at start-up, so it has to stay below it in the file: objects of one source
// file are initialised in the order they are written.
const std::pair<QByteArray, QByteArray> kRightBearer{"Authorization", "Bearer " + kToken};

INSTANTIATE_TEST_SUITE_P(
    Cases, AuthTest,
    testing::Values(
        AuthCase{"loopback_needs_no_token", {}, false, "/api/units", {}, {}, 200},
        AuthCase{"loopback_by_name", {}, false, "/api/units", {}, "localhost:8080", 200},
        AuthCase{"loopback_by_name_in_capitals", {}, false, "/api/units", {}, "LocalHost", 200},
        AuthCase{"loopback_ipv6", {}, false, "/api/units", {}, "[::1]:8080", 200},
        // A name that resolves to the loopback for the browser, the way a rebinding page reaches it.
        AuthCase{"other_host_name", {}, false, "/api/units", {}, "attacker.example:8080", 403},
        AuthCase{
            "loopback_address_as_a_prefix", {}, false, "/api/units", {}, "127.0.0.1.attacker.example", 403},
        AuthCase{"port_that_is_not_a_number", {}, false, "/api/units", {}, "127.0.0.1:x", 403},
        AuthCase{"no_host_header", {}, false, "/api/units", {}, "", 403},
        AuthCase{"token_missing", kToken, false, "/api/units", {}, {}, 401},
        AuthCase{"token_wrong", kToken, false, "/api/units", {{"Authorization", "Bearer wrong"}}, {}, 401},
        AuthCase{"token_longer",
                 kToken,
                 false,
                 "/api/units",
                 {{"Authorization", "Bearer " + kToken + "x"}},
                 {},
                 401},
        AuthCase{"token_right", kToken, false, "/api/units", {kRightBearer}, {}, 200},
        AuthCase{"token_right_page", kToken, false, "/", {kRightBearer}, {}, 200},
        AuthCase{"token_right_but_host_wrong",
                 kToken,
                 false,
                 "/api/units",
                 {kRightBearer},
                 "attacker.example",
                 403},
        AuthCase{"token_in_a_basic_header",
                 kToken,
                 false,
                 "/api/units",
                 {{"Authorization", "Basic " + kToken}},
                 {},
                 401},
        AuthCase{"cookie_not_handed_out",
                 kToken,
                 false,
                 "/api/units",
                 {{"Cookie", "kelo_session=" + kToken}},
                 {},
                 401},
        AuthCase{"token_parameter_wrong", kToken, false, "/api/units?token=wrong", {}, {}, 401},
        AuthCase{"metrics_open", kToken, true, "/metrics", {}, {}, 200},
        AuthCase{"metrics_not_open", kToken, false, "/metrics", {}, {}, 401},
        // --metrics-open opens /metrics alone.
        AuthCase{"metrics_open_leaves_the_rest_closed", kToken, true, "/api/units", {}, {}, 401}),
    [](const testing::TestParamInfo<AuthCase>& param) { return std::string(param.param.name); });

// The page's first visit: ?token= once, then the cookie.
TEST_F(WebServerTest, TokenParameterSetsACookieAndRedirectsWithoutIt) {
  WebOptions options;
  options.token = kToken;
  Start(options);
  // The second parameter is there to show that only the token is taken out. The redirect must lead
  // to the same path with announcements=1 kept, so the token does not stay in the address the
  // browser shows.
  const HttpReply redirect = Get("/api/units?token=" + kToken + "&announcements=1");
  ASSERT_EQ(redirect.status, 303);
  ExpectSafeguards(redirect);
  ExpectNoData(redirect);
  EXPECT_EQ(redirect.Header("location"), "/api/units?announcements=1");
  const std::string cookie = redirect.Header("set-cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("Path=/"), std::string::npos) << cookie;
  EXPECT_EQ(cookie.find(kToken.toStdString()), std::string::npos) << "the cookie is not the token itself";
  // Cuts off the attributes at the first semicolon and keeps name=value, which is what a browser
  // sends back.
  const QByteArray session = QByteArray::fromStdString(cookie.substr(0, cookie.find(';')));

  // Another cookie comes first on purpose: the server has to find its own in a list parted by
  // semicolons, not just at the start of the header.
  const HttpReply withCookie = Get("/api/units", {{"Cookie", "theme=dark; " + session}});
  EXPECT_EQ(withCookie.status, 200);
  EXPECT_TRUE(withCookie.body.contains("198.18.0.2"));
  EXPECT_EQ(Get("/", {{"Cookie", session}}).status, 200);

  // Another server (another run) does not take this one's cookie.
  WebServer other(options, m_source);
  // False means no error text, so the second server listens. It has the same token and the same
  // source as the first, which leaves the session as the one thing that can make it refuse the
  // cookie.
  ASSERT_FALSE(other.Listen());
  const HttpReply elsewhere = Fetch(
      other.Port(),
      Request("GET", "/api/units", "127.0.0.1:" + QByteArray::number(other.Port()), {{"Cookie", session}}));
  EXPECT_EQ(elsewhere.status, 401);
}

// One request to a server without a token, and what must come back. The body is compared for a 200
// alone, so the cases that expect an error leave it empty.
struct RouteCase {
  const char* name;
  QByteArray method;
  QByteArray path;
  int status;
  std::string contentType;  // its start
  QByteArray body;          // the whole body; a resource name (":/...") for the resource's bytes
};

void PrintTo(const RouteCase& c, std::ostream* out) {
  *out << c.name;
}

class RouteTest : public WebServerTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTest, AnswersThePath) {
  Start();
  const RouteCase& route = GetParam();
  const bool head = route.method == "HEAD";
  // Fetch is told when the method is HEAD, since such a reply announces a length and then brings
  // no body to wait for.
  const HttpReply reply = Fetch(Port(), Request(route.method, route.path, Host()), head);
  ASSERT_EQ(reply.status, route.status) << reply.body.toStdString();
  ExpectSafeguards(reply);
  // Compared from the start only, so a charset after the type does not matter.
  EXPECT_TRUE(reply.Header("content-type").starts_with(route.contentType)) << reply.Header("content-type");
  const QByteArray expected = route.body.startsWith(":/") ? ResourceBytes(route.body) : route.body;
  // Without this a page file missing from the resources would give an empty expectation, and an
  // equally empty reply would pass.
  if (route.status == 200) {
    ASSERT_FALSE(expected.isEmpty()) << "a page file is missing from the resources";
  }
  // HEAD must announce the length GET would have sent. For /api/units that is 49 bytes of JSON,
  // with nothing following the headers.
  if (head) {
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.Header("content-length"), std::to_string(expected.size()));
  } else if (route.status == 200) {
    EXPECT_EQ(reply.body, expected);
  }
  // A 405 has to list the methods that do work, and the list is the same for the page, the data
  // and the stream.
  if (route.status == 405) {
    EXPECT_EQ(reply.Header("allow"), "GET, HEAD");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, RouteTest,
    testing::Values(RouteCase{"page", "GET", "/", 200, "text/html", ":/web/index.html"},
                    RouteCase{"script", "GET", "/app.js", 200, "text/javascript", ":/web/app.js"},
                    RouteCase{"style", "GET", "/style.css", 200, "text/css", ":/web/style.css"},
                    RouteCase{"units", "GET", "/api/units", 200, "application/json",
                              R"({"tick":3,"units":[{"unitAddress":"198.18.0.2"}]})"},
                    RouteCase{"adapters", "GET", "/api/adapters?x=1", 200, "application/json",
                              R"({"tick":3,"adapters":[{"address":"198.18.0.1"}]})"},
                    RouteCase{"metrics", "GET", "/metrics", 200, "text/plain; version=0.0.4",
                              "kelo_units_found 1\n"},
                    RouteCase{"head", "HEAD", "/api/units", 200, "application/json",
                              R"({"tick":3,"units":[{"unitAddress":"198.18.0.2"}]})"},
                    // Outside the fleet view there are no scanners to list.
                    RouteCase{"no_scanners", "GET", "/api/scanners", 404, "text/plain", {}},
                    RouteCase{"unknown_path", "GET", "/api/unit", 404, "text/plain", {}},
                    RouteCase{"resource_by_its_own_name", "GET", "/index.html", 404, "text/plain", {}},
                    RouteCase{"post", "POST", "/api/units", 405, "text/plain", {}},
                    RouteCase{"delete_page", "DELETE", "/", 405, "text/plain", {}},
                    RouteCase{"post_to_the_stream", "POST", "/api/events", 405, "text/plain", {}}),
    [](const testing::TestParamInfo<RouteCase>& param) { return std::string(param.param.name); });

// What a gzip stream holds; empty when it is not one.
QByteArray Gunzip(const QByteArray& compressed) {
  // The zeroed struct matters: zlib reads the allocator and input fields during the init call, and
  // null allocators select its own.
  z_stream stream{};
  // 15 is the largest window and the added 16 makes zlib accept a gzip wrapper alone, so a bare
  // deflate or zlib stream counts as an error and yields an empty result.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return {};
  QByteArray out;
  char buffer[16384];
  // Without ZLIB_CONST the field is not const, though inflate only reads its input, so the cast
  // does not let the reply be changed.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int result = Z_OK;
  // Each round fills the buffer at most once. The loop ends at Z_STREAM_END or at an error, and
  // input that was cut short ends it too, because inflate reports Z_BUF_ERROR once it can make no
  // progress.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    // avail_out is what remained free, so the difference is what this round produced. The 9500
    // bytes of the metrics test fit in one round of 16384.
    out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
  }
  inflateEnd(&stream);
  // Output of a stream that did not reach its end is thrown away, so a truncated reply cannot pass
  // for a complete one.
  return result == Z_STREAM_END ? out : QByteArray();
}

// An Accept-Encoding value and whether it permits gzip. The same answer is expected from
// AcceptsGzip and from the server's reply.
struct GzipCase {
  const char* name;
  const char* acceptEncoding;
  bool gzip;
};

void PrintTo(const GzipCase& c, std::ostream* out) {
  *out << c.name;
}

class MetricsEncodingTest : public WebServerTest, public testing::WithParamInterface<GzipCase> {};

// A scraper that takes gzip gets the metrics compressed, each tick's rendering as it stands.
TEST_P(MetricsEncodingTest, CompressesTheMetricsForWhoTakesGzip) {
  const GzipCase& encoding = GetParam();
  // Checks the header parser by itself first, so a failure here tells a parsing mistake from one
  // in how the server uses the result.
  EXPECT_EQ(AcceptsGzip(encoding.acceptEncoding), encoding.gzip);
  Start();
  // The two renderings have the same length and differ in one digit. A server that kept the first
  // compressed body for the second request would be caught by the comparison.
  for (const QByteArray& rendering :
       {QByteArray("kelo_units_found 1\n"), QByteArray("kelo_units_found 2\n")}) {
    // 19 bytes repeated 500 times make 9500, so the compressed reply has to stay under 950. Text
    // this repetitive leaves plenty of room below that.
    m_source.metrics = rendering.repeated(500);
    const HttpReply reply = Get("/metrics", {{"Accept-Encoding", encoding.acceptEncoding}});
    ASSERT_EQ(reply.status, 200);
    // Expected on the plain reply as well: a cache has to know that the answer depends on the
    // header, whichever form it happened to store.
    EXPECT_EQ(reply.Header("vary"), "Accept-Encoding");
    if (encoding.gzip) {
      EXPECT_EQ(reply.Header("content-encoding"), "gzip");
      EXPECT_LT(reply.body.size(), m_source.metrics.size() / 10);
      EXPECT_EQ(Gunzip(reply.body), m_source.metrics);
    } else {
      EXPECT_EQ(reply.Header("content-encoding"), "");
      EXPECT_EQ(reply.body, m_source.metrics);
    }
  }
}

// The cases cover the rules of the header: names ignore case, x-gzip is an alias, a weight of zero
// in any spelling is a refusal, spaces may surround the semicolon, and the whole name has to
// match, so gzipped does not count.
INSTANTIATE_TEST_SUITE_P(
    AcceptEncodings, MetricsEncodingTest,
    testing::Values(GzipCase{"prometheus", "gzip", true}, GzipCase{"browser", "gzip, deflate, br", true},
                    GzipCase{"weighted", "br;q=1.0, GZIP;q=0.5", true}, GzipCase{"old_name", "x-gzip", true},
                    GzipCase{"refused", "gzip;q=0", false},
                    GzipCase{"refused_spaced", "gzip ; q=0.000", false},
                    GzipCase{"other", "deflate, br", false}, GzipCase{"prefix_only", "gzipped", false},
                    GzipCase{"none", "", false}),
    [](const testing::TestParamInfo<GzipCase>& param) { return std::string(param.param.name); });

TEST_F(WebServerTest, ListsTheScannersInTheFleetView) {
  // Giving the source a list is all it takes to turn the 404 of the no_scanners route into a 200.
  m_source.scanners = R"({"tick":1,"scanners":[{"scanner":"hall-3"}]})";
  Start();
  const HttpReply reply = Get("/api/scanners");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, *m_source.scanners);
}

TEST_F(WebServerTest, EventStreamsGetTheStateAndAnnouncementsOnlyWhenAsked) {
  Start();
  HttpConnection plain(Port());
  HttpConnection withAnnouncements(Port());
  const HttpReply plainHead = plain.Open(Request("GET", "/api/events", Host()));
  const HttpReply announcementsHead =
      withAnnouncements.Open(Request("GET", "/api/events?announcements=1", Host()));
  ASSERT_EQ(plainHead.status, 200);
  ASSERT_EQ(announcementsHead.status, 200);
  EXPECT_EQ(plainHead.Header("content-type"), "text/event-stream");
  ExpectSafeguards(plainHead);
  // An event reaches only the streams known at that moment, so both have to be registered before
  // anything is emitted.
  ASSERT_TRUE(SpinUntil([this] { return m_server->StreamCount() == 2; }));

  // The announcement goes out before the tick on purpose. Once the plain stream has the tick, an
  // announcement wrongly sent to it would already be in its body, so the check for its absence
  // needs no waiting time.
  emit m_source.announcementEvents("event: announcement\ndata: {\"n\":1}\n\n");
  emit m_source.stateEvents("event: tick\ndata: {\"tick\":4}\n\n");
  EXPECT_TRUE(plain.WaitForBody("data: {\"tick\":4}\n\n"));
  EXPECT_TRUE(withAnnouncements.WaitForBody(
      "event: announcement\ndata: {\"n\":1}\n\nevent: tick\ndata: {\"tick\":4}\n\n"));
  EXPECT_FALSE(plain.StreamBody().contains("announcement")) << plain.StreamBody().toStdString();

  // A reader that leaves is forgotten.
  plain.Socket().abort();
  // The server learns of the broken connection through the event loop, hence the polling. The tick
  // after it shows that dropping one stream leaves the other working.
  EXPECT_TRUE(SpinUntil([this] { return m_server->StreamCount() == 1; }));
  emit m_source.stateEvents("event: tick\ndata: {\"tick\":5}\n\n");
  EXPECT_TRUE(withAnnouncements.WaitForBody("data: {\"tick\":5}\n\n"));
}

// A reader whose socket does not take what is written is cut once more than 1 MiB waits for it; the
// others keep every event.
TEST_F(WebServerTest, CutsAStreamReaderThatFallsBehind) {
  Start();
  // A plain socket and not an HttpConnection, because a Qt socket would take in data whenever the
  // event loop runs. Nothing reads from this one, so its buffers fill up.
  const int lazy = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(lazy, 0);
  const int smallBuffer = 4096;
  // Set before connect, so that the small receive window holds from the handshake on.
  setsockopt(lazy, SOL_SOCKET, SO_RCVBUF, &smallBuffer, sizeof smallBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(Port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Returns although the server shares this thread and has not accepted yet: the kernel completes
  // the handshake for a listening socket by itself. The request then waits in the socket until the
  // event loop runs.
  ASSERT_EQ(connect(lazy, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const QByteArray request = Request("GET", "/api/events", Host());
  ASSERT_EQ(send(lazy, request.constData(), static_cast<size_t>(request.size()), 0), request.size());

  HttpConnection reader(Port());
  ASSERT_EQ(reader.Open(Request("GET", "/api/events", Host())).status, 200);
  ASSERT_TRUE(SpinUntil([this] { return m_server->StreamCount() == 2; }));

  // 19 bytes of framing, 65536 of filling and 2 newlines make 65557 bytes. Sixteen such blocks are
  // 1048912 bytes, just past 1 MiB, and the 400 rounds allowed come to about 25 MiB, so the
  // kernel's buffers cannot swallow them all.
  const QByteArray block = "event: units\ndata: " + QByteArray(64 * 1024, 'x') + "\n\n";
  qint64 written = 0;
  // Far more than the lazy reader's buffers and the 1 MiB bound together.
  for (int i = 0; i < 400 && m_server->StreamCount() == 2; ++i) {
    emit m_source.stateEvents(block);
    written += block.size();
    // Lets the event loop run between blocks, so the good reader can empty its queue. Without the
    // pause it would fall behind as well and be cut.
    SpinFor(2ms);
  }
  EXPECT_EQ(m_server->StreamCount(), 1);
  // Less than the bound in total could not have queued more than the bound, so a cut that came
  // sooner would be too early.
  EXPECT_GT(written, EventStreams::kMaxQueuedBytes);
  // Sent last as an end mark: when the reader has it, every block before it has arrived and the
  // count below is final.
  emit m_source.stateEvents("event: tick\ndata: {\"tick\":9}\n\n");
  EXPECT_TRUE(reader.WaitForBody("data: {\"tick\":9}\n\n", 10s));
  // The division gives the number of blocks emitted, and each must have arrived whole. Only the
  // lazy reader may lose anything.
  EXPECT_EQ(reader.StreamBody().count(block), written / block.size());
  close(lazy);
}

TEST_F(WebServerTest, AStreamOutlivesTheRequestDeadline) {
  // The wait of 600 ms below is three times this deadline, so a stream still treated as an
  // unfinished request would be closed within it.
  Start({}, 200ms);
  HttpConnection stream(Port());
  ASSERT_EQ(stream.Open(Request("GET", "/api/events", Host())).status, 200);
  EXPECT_FALSE(stream.WaitForClose(600ms));
  emit m_source.stateEvents("event: tick\ndata: {\"tick\":2}\n\n");
  EXPECT_TRUE(stream.WaitForBody("data: {\"tick\":2}\n\n"));
}

// A client that sends its headers slowly, or keeps a connection idle, loses it after the deadline; a prompt
// one is served meanwhile.
TEST_F(WebServerTest, CutsConnectionsThatSendNoRequestInTime) {
  Start({}, 300ms);
  HttpConnection slow(Port());
  ASSERT_TRUE(slow.Connected());
  // The blank line that ends the headers is left out, so this request stays unfinished however
  // long the server waits.
  slow.Send("GET /api/units HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  HttpConnection idle(Port());
  // The idle connection has been answered once and then sends nothing more. The deadline has to
  // apply anew after a reply, not just to a connection's first request.
  ASSERT_EQ(idle.Exchange(Request("GET", "/api/units", Host())).status, 200);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Get("/api/adapters").status, 200);
  EXPECT_TRUE(slow.WaitForClose(3s));
  // Kept below the 300 ms deadline because the slow connection was opened before the clock
  // started, and the exchange on the idle one has already used part of its time.
  EXPECT_GE(clock.elapsed(), 200);
  EXPECT_TRUE(idle.WaitForClose(3s));
}

// A connection that speaks no HTTP is closed, and its place is free again, a stream's included.
TEST_F(WebServerTest, FreesThePlaceOfAConnectionThatSentNoHttp) {
  Start({}, 300ms);
  HttpConnection garbage(Port());
  garbage.Send("HELLO there\r\n\r\n");
  EXPECT_TRUE(garbage.WaitForClose(3s));
  // A closed socket is not enough: the count must fall too, or such connections would gradually
  // use up the places that kMaxConnections allows.
  EXPECT_TRUE(SpinUntil([this] { return m_server->ConnectionCount() == 0; }));
}

TEST_F(WebServerTest, ForgetsAStreamWhoseReaderSentNoHttpAndLeft) {
  Start();
  HttpConnection stream(Port());
  ASSERT_EQ(stream.Open(Request("GET", "/api/events", Host())).status, 200);
  ASSERT_TRUE(SpinUntil([this] { return m_server->StreamCount() == 1; }));
  // Bytes that are no HTTP request, sent on a connection that is already a stream. The pause after
  // them lets the server read them before the reader leaves.
  stream.Send("HELLO there\r\n\r\n");
  SpinFor(100ms);
  stream.Socket().abort();
  SpinFor(100ms);
  // Emitted once the reader has gone, so the server writes to its streams with a dead one possibly
  // still among them. Both counts have to reach zero afterwards.
  emit m_source.stateEvents("event: tick\ndata: {\"tick\":2}\n\n");
  EXPECT_TRUE(SpinUntil([this] { return m_server->StreamCount() == 0 && m_server->ConnectionCount() == 0; }));
}

// A request whose headers come in pieces within the deadline is answered.
TEST_F(WebServerTest, AnswersARequestSentInPiecesWithinTheDeadline) {
  // The pause of 300 ms between the pieces is well inside these 2 s, so the split is what is
  // tested and not the deadline.
  Start({}, 2s);
  HttpConnection connection(Port());
  ASSERT_TRUE(connection.Connected());
  connection.Send("GET /api/units HTTP/1.1\r\n");
  SpinFor(300ms);
  // Sends the missing Host line and the blank line, which together complete the request begun
  // above.
  EXPECT_EQ(connection.Exchange("Host: " + Host() + "\r\n\r\n").status, 200);
}

TEST_F(WebServerTest, RefusesTheConnectionBeyondTheLimitWith503) {
  Start();
  std::vector<std::unique_ptr<HttpConnection>> held;
  // Fills every place. The connections are kept in the vector because destroying one would close
  // it and free its place.
  for (int i = 0; i < WebServer::kMaxConnections; ++i) {
    held.push_back(std::make_unique<HttpConnection>(Port()));
    ASSERT_TRUE(held.back()->Connected());
  }
  // Each held connection is known to the server once it has answered on it.
  for (auto& connection : held)
    ASSERT_EQ(connection->Exchange(Request("GET", "/api/units", Host())).status, 200);

  HttpConnection refused(Port());
  // Nothing is sent: the 503 has to come without a request, as the server refuses the connection
  // itself. It still carries the safeguards and none of the data.
  const HttpReply reply = refused.Exchange({});
  EXPECT_EQ(reply.status, 503);
  ExpectSafeguards(reply);
  ExpectNoData(reply);
  EXPECT_TRUE(refused.WaitForClose(3s));

  // Giving up one of the held connections frees one place. The server notices only when the event
  // loop runs, so the request below is repeated until it gets through, with up to 3 s for it.
  held.front()->Socket().abort();
  held.erase(held.begin());
  EXPECT_TRUE(SpinUntil([this] { return Get("/api/units").status == 200; }, 3s));
}

TEST_F(WebServerTest, NamesTheAddressItCannotListenOn) {
  WebServer& first = Start();
  WebOptions taken;
  // The first server keeps listening on this port, so the second has to fail and return its error
  // text. It starts with the address and port, and the system's reason after the colon is left
  // unchecked because its wording can vary.
  taken.port = first.Port();
  WebServer second(taken, m_source);
  const std::optional<QString> error = second.Listen();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->startsWith(QStringLiteral("cannot listen on 127.0.0.1:%1: ").arg(first.Port())))
      << error->toStdString();
}

}  // namespace

// A new network namespace begins with its loopback down, so it is brought up before any server
// listens. That happens only when the namespace was entered; otherwise the command would act on
// the host's own interface, and the tests are skipped anyway.
int main(int argc, char** argv) {
  if (kelo::netns::EnterPrivateNamespace())
    kelo::netns::RunCommand({"ip", "link", "set", "lo", "up"});
  else
    std::cerr << "[ netns ] " << kelo::netns::SkipMessage() << '\n';
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

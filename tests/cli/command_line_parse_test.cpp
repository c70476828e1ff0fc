// The terminal mode's command line, parsed in this process: what each line asks for, and the one-line
// error for each mistake. Only what needs the real process (exit status, standard output, --help-all,
// the real environment) is left to cli_program_test.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "kelo_version.h"
#include "terminal_options.h"

namespace {

using Action = ParsedCommandLine::Action;

std::string Dotted(std::uint32_t hostOrder) {
  return std::to_string(hostOrder >> 24) + '.' + std::to_string((hostOrder >> 16) & 0xff) + '.' +
         std::to_string((hostOrder >> 8) & 0xff) + '.' + std::to_string(hostOrder & 0xff);
}

std::string Patterns(const std::vector<AdapterPattern>& patterns) {
  std::string text;
  for (const AdapterPattern& pattern : patterns) {
    if (!text.empty()) text += ',';
    text += pattern.glob.empty()
                ? Dotted(pattern.network) + '/' + std::to_string(std::countl_one(pattern.mask))
                : pattern.glob;
  }
  return text;
}

std::string Broker(const BrokerUrl& url) {
  return (url.tls ? "mqtts://" : "mqtt://") + url.userName.toStdString() +
         (url.password ? ':' + url.password->toStdString() : "") + '@' + url.host.toStdString() + ':' +
         std::to_string(url.port) + '/' + url.prefix.toStdString();
}

// The options that differ from a bare command line's, one word each, in the order they are declared.
std::string Describe(const TerminalOptions& options) {
  std::vector<std::string> words;
  if (options.json) words.push_back("json");
  if (options.colour == TerminalOptions::Colour::Always) words.push_back("colour=always");
  if (options.colour == TerminalOptions::Colour::Never) words.push_back("colour=never");
  if (options.sound) words.push_back("sound");
  if (options.duration) words.push_back("duration=" + std::to_string(options.duration->count()) + "ms");
  if (options.count) words.push_back("count=" + std::to_string(*options.count));
  if (options.silence) words.push_back("silence=" + std::to_string(options.silence->count()) + "ms");
  if (options.publish) words.push_back("publish=" + Broker(*options.publish));
  if (options.fleet) words.push_back("fleet=" + Broker(*options.fleet));
  if (!options.name.isEmpty()) words.push_back("name=" + options.name.toStdString());
  if (options.publishAnnouncements) words.push_back("announcements");
  if (!options.mqttCa.isEmpty()) words.push_back("ca=" + options.mqttCa.toStdString());
  if (!options.mqttCert.isEmpty()) words.push_back("cert=" + options.mqttCert.toStdString());
  if (!options.mqttKey.isEmpty()) words.push_back("key=" + options.mqttKey.toStdString());
  if (!options.adapters.only.empty()) words.push_back("only=" + Patterns(options.adapters.only));
  if (!options.adapters.skip.empty()) words.push_back("skip=" + Patterns(options.adapters.skip));
  if (!options.onEvent.isEmpty()) words.push_back("on-event=" + options.onEvent.join(u'|').toStdString());
  if (!options.inventory.enabled) words.push_back("no-inventory");
  if (!options.inventory.path.isEmpty()) words.push_back("inventory=" + options.inventory.path.toStdString());
  if (options.inventory.retentionDays != 90)
    words.push_back("retention=" + std::to_string(options.inventory.retentionDays));
  if (options.web) {
    words.push_back("http=" + options.web->Display().toStdString());
    if (!options.web->token.isEmpty()) words.push_back("token=" + options.web->token.toStdString());
    if (options.web->metricsOpen) words.push_back("metrics-open");
    if (!options.web->metricsUnits) words.push_back("metrics-no-units");
  }
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

struct ParseCase {
  const char* name;
  std::vector<std::string> arguments;  // after the program name
  Action action;
  // Run: the options as Describe() gives them. Otherwise a part of the help, version or error text.
  std::string expected;
  std::optional<QString> password{};  // KELO_MQTT_PASSWORD
  QString hostName = QStringLiteral("host-a");
  std::optional<QByteArray> httpToken{};  // KELO_HTTP_TOKEN
};

// Token files for --http-token-file, named in arguments as @TOKENS@/<name>.
class TokenFiles {
 public:
  TokenFiles() {
    Write("token", "file-token\n");
    Write("blank", " \n\t\n");
  }
  QString Expand(const std::string& argument) const {
    return QString::fromStdString(argument).replace(QStringLiteral("@TOKENS@"), m_folder.path());
  }

 private:
  void Write(const char* name, const QByteArray& content) {
    QFile file(m_folder.filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
      throw std::runtime_error("cannot write a token file");
  }
  QTemporaryDir m_folder;
};

const TokenFiles& Tokens() {
  static const TokenFiles files;
  return files;
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.name;
}

class CommandLineParseTest : public testing::TestWithParam<ParseCase> {
 protected:
  ParsedCommandLine Parse() const {
    QStringList arguments{QStringLiteral("keloscanner")};
    for (const std::string& argument : GetParam().arguments) arguments.append(Tokens().Expand(argument));
    return ParseTerminalCommandLine(
        arguments, CommandLineEnvironment{GetParam().password, GetParam().hostName, GetParam().httpToken});
  }
};

TEST_P(CommandLineParseTest, GivesTheActionAndItsOptionsOrText) {
  const ParsedCommandLine parsed = Parse();
  const std::string text = parsed.text.toStdString();
  ASSERT_EQ(parsed.action, GetParam().action) << text;
  switch (parsed.action) {
    case Action::Run:
      EXPECT_EQ(Describe(parsed.options), GetParam().expected);
      EXPECT_EQ(text, "");
      break;
    case Action::Fail:
      EXPECT_NE(text.find(GetParam().expected), std::string::npos) << text;
      // One line, named after the program, pointing to the help.
      EXPECT_TRUE(text.starts_with("keloscanner: ")) << text;
      EXPECT_TRUE(text.ends_with(" Try --help.")) << text;
      // Arguments are quoted as unit texts are shown: nothing in the line can drive the terminal.
      EXPECT_EQ(std::ranges::find_if(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; }), text.end())
          << text;
      if (GetParam().password) {
        EXPECT_EQ(text.find(GetParam().password->toStdString()), std::string::npos) << text;
      }
      EXPECT_EQ(text.find("file-token"), std::string::npos) << text;
      break;
    case Action::ShowHelp:
    case Action::ShowVersion:
      EXPECT_NE(text.find(GetParam().expected), std::string::npos) << text;
      break;
  }
}

const std::string kVersionLine = "keloscanner " KELO_VERSION "\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, CommandLineParseTest,
    testing::Values(
        ParseCase{"no_options", {}, Action::Run, ""}, ParseCase{"headless", {"--headless"}, Action::Run, ""},
        ParseCase{"scan_options",
                  {"--json", "--duration", "1.5", "--count", "3", "--silence=20", "--sound"},
                  Action::Run,
                  "json sound duration=1500ms count=3 silence=20000ms"},
        // A fraction of a millisecond still waits a whole one rather than none.
        ParseCase{"seconds_round_up",
                  {"--duration", "0.0001", "--silence", "1.5"},
                  Action::Run,
                  "duration=1ms silence=1500ms"},
        ParseCase{"largest_values",
                  {"--duration", "1e15", "--count", "9223372036854775807"},
                  Action::Run,
                  "duration=1000000000000000000ms count=9223372036854775807"},
        ParseCase{"colour_always", {"--color=always"}, Action::Run, "colour=always"},
        ParseCase{"colour_never", {"--color", "never"}, Action::Run, "colour=never"},
        ParseCase{"colour_auto", {"--color", "auto"}, Action::Run, ""},
        ParseCase{"adapters",
                  {"--adapter", "eth*", "--adapter", "198.18.0.0/16", "--skip-adapter", "198.18.3.1"},
                  Action::Run,
                  "only=eth*,198.18.0.0/16 skip=198.18.3.1/32"},
        ParseCase{"publish_named_after_the_host",
                  {"--publish", "mqtt://scanner@192.0.2.1/plant/hall", "--publish-announcements"},
                  Action::Run,
                  "publish=mqtt://scanner:hunter2@192.0.2.1:1883/plant/hall name=host-a announcements",
                  QStringLiteral("hunter2")},
        ParseCase{"publish_with_name",
                  {"--name", "hall-3", "--publish", "mqtts://192.0.2.1:9000/plant"},
                  Action::Run,
                  "publish=mqtts://@192.0.2.1:9000/plant name=hall-3"},
        // The URL's own password wins over the variable's.
        ParseCase{"password_in_url",
                  {"--publish", "mqtt://scanner:inline@192.0.2.1/plant"},
                  Action::Run,
                  "publish=mqtt://scanner:inline@192.0.2.1:1883/plant name=host-a",
                  QStringLiteral("hunter2")},
        ParseCase{"fleet_with_tls_files",
                  {"--fleet", "mqtts://192.0.2.1/plant", "--mqtt-ca", "ca.pem", "--mqtt-cert", "c.pem",
                   "--mqtt-key", "k.pem", "--json", "--count", "5"},
                  Action::Run,
                  "json count=5 fleet=mqtts://@192.0.2.1:8883/plant ca=ca.pem cert=c.pem key=k.pem"},
        // Each command is kept as given; it is split into words only when it runs.
        ParseCase{"on_event_repeatable",
                  {"--on-event", "notify 'two words; not a second command' $HOME", "--on-event=log"},
                  Action::Run,
                  "on-event=notify 'two words; not a second command' $HOME|log"},
        ParseCase{"inventory_and_retention",
                  {"--inventory", "/srv/kelo/inventory.sqlite", "--retention=0"},
                  Action::Run,
                  "inventory=/srv/kelo/inventory.sqlite retention=0"},
        ParseCase{"no_inventory", {"--no-inventory"}, Action::Run, "no-inventory"},
        // The fleet keeps an inventory too.
        ParseCase{"fleet_with_inventory",
                  {"--fleet", "mqtt://192.0.2.1/plant", "--inventory", "fleet.sqlite", "--retention", "30"},
                  Action::Run,
                  "fleet=mqtt://@192.0.2.1:1883/plant inventory=fleet.sqlite retention=30"},
        // The variable concerns a broker only: a plain scan leaves it alone.
        ParseCase{"password_without_broker", {"--json"}, Action::Run, "json", QStringLiteral("hunter2")},
        ParseCase{"http_port_alone", {"--http", "8080"}, Action::Run, "http=127.0.0.1:8080"},
        ParseCase{"http_ipv6_loopback_with_metrics_options",
                  {"--http", "[::1]:9000", "--metrics-open", "--metrics-no-units"},
                  Action::Run,
                  "http=[::1]:9000 metrics-open metrics-no-units"},
        // White space around a token, a file's closing newline above all, is not part of it.
        ParseCase{"http_beyond_loopback_with_token_file",
                  {"--http", "198.18.0.1:65535", "--http-token-file", "@TOKENS@/token"},
                  Action::Run,
                  "http=198.18.0.1:65535 token=file-token"},
        ParseCase{"http_any_address_with_token_variable",
                  {"--http=0.0.0.0:80", "--json"},
                  Action::Run,
                  "json http=0.0.0.0:80 token=s3cret",
                  std::nullopt,
                  QStringLiteral("host-a"),
                  QByteArray(" s3cret\n")},
        ParseCase{"http_in_the_fleet_view",
                  {"--fleet", "mqtt://192.0.2.1/plant", "--http", "127.0.0.1:8080"},
                  Action::Run,
                  "fleet=mqtt://@192.0.2.1:1883/plant http=127.0.0.1:8080"},
        // The token variable concerns the web server only.
        ParseCase{"token_variable_without_http",
                  {"--json"},
                  Action::Run,
                  "json",
                  std::nullopt,
                  QStringLiteral("host-a"),
                  QByteArray("s3cret")}),
    [](const testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Information, CommandLineParseTest,
    testing::Values(
        ParseCase{"help", {"--help"}, Action::ShowHelp, "--duration <SECONDS>"},
        ParseCase{"h", {"-h"}, Action::ShowHelp, "--silence <SECONDS>"},
        ParseCase{"help_before_bad_value", {"--help", "--duration", "abc"}, Action::ShowHelp, "--json"},
        ParseCase{"help_with_argument", {"-h", "extra"}, Action::ShowHelp, "--json"},
        ParseCase{"help_and_version_together", {"-hv"}, Action::ShowHelp, "--json"},
        ParseCase{"help_with_unknown_option", {"--help", "--bogus"}, Action::ShowHelp, "--json"},
        ParseCase{"unknown_option_before_help", {"--bogus", "-h"}, Action::ShowHelp, "--json"},
        ParseCase{"help_with_missing_value", {"--help", "--duration"}, Action::ShowHelp, "--json"},
        ParseCase{"help_despite_conflict",
                  {"--publish", "mqtt://192.0.2.1/a", "--fleet", "mqtt://192.0.2.1/a", "-h"},
                  Action::ShowHelp,
                  "--fleet <URL>"},
        ParseCase{"version", {"--version"}, Action::ShowVersion, kVersionLine},
        ParseCase{"v", {"-v"}, Action::ShowVersion, kVersionLine},
        ParseCase{"version_with_unknown_option", {"--version", "--bogus"}, Action::ShowVersion, kVersionLine},
        ParseCase{
            "version_with_switch_given_a_value", {"--json=yes", "-v"}, Action::ShowVersion, kVersionLine}),
    [](const testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Mistakes, CommandLineParseTest,
    testing::Values(
        ParseCase{"unknown_option", {"--bogus"}, Action::Fail, "'bogus'"},
        ParseCase{"unknown_short_option", {"-x"}, Action::Fail, "'x'"},
        ParseCase{"value_given_to_a_switch", {"--json=yes"}, Action::Fail, "--json"},
        ParseCase{"duration_missing", {"--duration"}, Action::Fail, "--duration"},
        ParseCase{"duration_not_a_number", {"--duration", "abc"}, Action::Fail, "'abc'"},
        ParseCase{"duration_negative", {"--duration", "-1"}, Action::Fail, "'-1'"},
        ParseCase{"duration_zero", {"--duration", "0"}, Action::Fail, "'0'"},
        ParseCase{"duration_infinite", {"--duration", "inf"}, Action::Fail, "'inf'"},
        ParseCase{"duration_not_a_number_at_all", {"--duration", "nan"}, Action::Fail, "'nan'"},
        ParseCase{"duration_too_large",
                  {"--duration", "1e16"},
                  Action::Fail,
                  "'1e16' is too large: at most 1000000000000000 seconds."},
        ParseCase{"count_not_a_number", {"--json", "--count", "many"}, Action::Fail, "'many'"},
        ParseCase{"count_zero", {"--count", "0"}, Action::Fail, "greater than 0, not '0'"},
        ParseCase{"count_negative", {"--count=-5"}, Action::Fail, "'-5'"},
        ParseCase{"count_fraction", {"--count", "2.5"}, Action::Fail, "'2.5'"},
        ParseCase{"count_too_large",
                  {"--count", "99999999999999999999"},
                  Action::Fail,
                  "'99999999999999999999' is too large: at most 9223372036854775807."},
        ParseCase{"count_one_above_the_largest",
                  {"--count", "9223372036854775808"},
                  Action::Fail,
                  "'9223372036854775808' is too large"},
        ParseCase{
            "count_too_large_in_exponent_form", {"--count", "1e30"}, Action::Fail, "'1e30' is too large"},
        ParseCase{"count_negative_and_too_long",
                  {"--count", "-99999999999999999999"},
                  Action::Fail,
                  "greater than 0, not '-99999999999999999999'"},
        ParseCase{"silence_zero", {"--silence", "0"}, Action::Fail, "--silence needs"},
        ParseCase{"silence_not_a_number", {"--json", "--silence", "soon"}, Action::Fail, "'soon'"},
        ParseCase{"silence_too_large", {"--silence", "2e15"}, Action::Fail, "--silence '2e15' is too large"},
        ParseCase{"colour_unknown", {"--color=sometimes"}, Action::Fail, "'sometimes'"},
        ParseCase{"colour_missing", {"--color"}, Action::Fail, "--color"},
        ParseCase{"adapter_short_address", {"--adapter", "198.18.1"}, Action::Fail, "'198.18.1'"},
        ParseCase{"adapter_prefix_too_long",
                  {"--skip-adapter", "198.18.0.0/33"},
                  Action::Fail,
                  "--skip-adapter needs an interface name glob"},
        ParseCase{
            "adapter_prefix_without_length", {"--adapter", "198.18.0.0/"}, Action::Fail, "'198.18.0.0/'"},
        ParseCase{"adapter_empty", {"--skip-adapter", ""}, Action::Fail, "--skip-adapter"},
        ParseCase{"extra_argument", {"--json", "extra"}, Action::Fail, "Unexpected argument 'extra'"},
        ParseCase{"argument_alone", {"extra"}, Action::Fail, "'extra'"},
        // The toolkit's parser takes -? as help on Windows only.
        ParseCase{"question_mark", {"-?"}, Action::Fail, "'?'"},
        // Many segments: a scanner either publishes or shows the fleet, and the broker options need one.
        ParseCase{"publish_and_fleet",
                  {"--publish", "mqtt://192.0.2.1/a", "--fleet", "mqtt://192.0.2.1/a"},
                  Action::Fail,
                  "--publish and --fleet exclude each other."},
        ParseCase{
            "publish_not_a_broker_url", {"--publish", "http://192.0.2.1/plant"}, Action::Fail, "--publish: "},
        ParseCase{"name_without_publish", {"--name", "hall-3"}, Action::Fail, "need --publish"},
        ParseCase{
            "announcements_without_publish", {"--publish-announcements"}, Action::Fail, "need --publish"},
        ParseCase{"name_with_a_slash",
                  {"--publish", "mqtt://192.0.2.1/a", "--name", "hall/3"},
                  Action::Fail,
                  "--name: 'hall/3' cannot be a topic level"},
        ParseCase{"host_name_unfit_for_a_topic",
                  {"--publish", "mqtt://192.0.2.1/a"},
                  Action::Fail,
                  "--name: '(the host name)' cannot be a topic level",
                  std::nullopt,
                  QStringLiteral("host+1")},
        ParseCase{"tls_file_without_tls",
                  {"--publish", "mqtt://192.0.2.1/a", "--mqtt-ca", "ca.pem"},
                  Action::Fail,
                  "need an mqtts:// URL"},
        ParseCase{"tls_file_without_broker", {"--mqtt-ca", "ca.pem"}, Action::Fail, "need an mqtts:// URL"},
        ParseCase{"certificate_without_key",
                  {"--fleet", "mqtts://192.0.2.1/a", "--mqtt-cert", "c.pem"},
                  Action::Fail,
                  "--mqtt-cert and --mqtt-key go together."},
        ParseCase{"key_without_certificate",
                  {"--publish", "mqtts://192.0.2.1/a", "--mqtt-key", "k.pem"},
                  Action::Fail,
                  "--mqtt-cert and --mqtt-key go together."},
        // The fleet view scans nothing: the options that shape a scan are mistakes there.
        ParseCase{"fleet_with_sound",
                  {"--fleet", "mqtt://192.0.2.1/plant", "--sound"},
                  Action::Fail,
                  "--sound is for scanning"},
        ParseCase{"fleet_with_silence",
                  {"--silence", "20", "--fleet", "mqtt://192.0.2.1/plant"},
                  Action::Fail,
                  "--silence"},
        ParseCase{"fleet_with_adapter",
                  {"--fleet", "mqtt://192.0.2.1/plant", "--adapter", "eth*"},
                  Action::Fail,
                  "--adapter"},
        ParseCase{"fleet_with_skip_adapter",
                  {"--fleet", "mqtt://192.0.2.1/plant", "--skip-adapter", "lo"},
                  Action::Fail,
                  "--skip-adapter"},
        // The fleet's inventory has events of its own.
        ParseCase{"fleet_with_on_event",
                  {"--fleet", "mqtt://192.0.2.1/plant", "--on-event", "notify"},
                  Action::Run,
                  "fleet=mqtt://@192.0.2.1:1883/plant on-event=notify"},
        ParseCase{
            "on_event_without_a_command", {"--on-event", " ''"}, Action::Fail, "--on-event needs a command"},
        ParseCase{"on_event_missing", {"--json", "--on-event"}, Action::Fail, "--on-event"},
        ParseCase{"on_event_quote_not_closed",
                  {"--on-event", "notify 'unit silent"},
                  Action::Fail,
                  "--on-event: a quote is not closed or a backslash ends 'notify 'unit silent'."},
        ParseCase{"no_inventory_with_inventory",
                  {"--no-inventory", "--inventory", "a.sqlite"},
                  Action::Fail,
                  "--no-inventory keeps none: it takes neither --inventory nor --retention."},
        ParseCase{"no_inventory_with_retention",
                  {"--retention", "7", "--no-inventory"},
                  Action::Fail,
                  "--no-inventory keeps none"},
        ParseCase{"inventory_empty", {"--inventory="}, Action::Fail, "--inventory needs a file name."},
        ParseCase{"retention_negative",
                  {"--retention", "-1"},
                  Action::Fail,
                  "--retention needs a whole number of days from 0 (for ever) to 1000000, not '-1'."},
        ParseCase{"retention_fraction", {"--retention", "1.5"}, Action::Fail, "not '1.5'"},
        ParseCase{"retention_too_large", {"--retention", "1000001"}, Action::Fail, "not '1000001'"},
        ParseCase{"fleet_with_colour",
                  {"--fleet", "mqtt://192.0.2.1/plant", "--color=never"},
                  Action::Fail,
                  "--color"},
        // A password from the environment needs a user name in the URL to go with it.
        ParseCase{"publish_password_without_user",
                  {"--publish", "mqtt://192.0.2.1/plant"},
                  Action::Fail,
                  "--publish: KELO_MQTT_PASSWORD is set, but the URL names no user",
                  QStringLiteral("hunter2")},
        ParseCase{"fleet_password_without_user",
                  {"--fleet", "mqtts://192.0.2.1:8883/plant"},
                  Action::Fail,
                  "--fleet: KELO_MQTT_PASSWORD",
                  QStringLiteral("hunter2")},
        // The web server's options.
        ParseCase{"http_missing", {"--json", "--http"}, Action::Fail, "--http"},
        ParseCase{"http_port_zero", {"--http", "0"}, Action::Fail, "--http needs [ADDR:]PORT"},
        ParseCase{
            "http_port_too_large", {"--http", "127.0.0.1:65536"}, Action::Fail, "not '127.0.0.1:65536'"},
        ParseCase{"http_port_empty", {"--http", "127.0.0.1:"}, Action::Fail, "not '127.0.0.1:'"},
        ParseCase{"http_port_signed", {"--http", "+80"}, Action::Fail, "not '+80'"},
        ParseCase{"http_port_with_space", {"--http", "80 "}, Action::Fail, "not '80 '"},
        ParseCase{"http_host_name", {"--http", "localhost:80"}, Action::Fail, "not 'localhost:80'"},
        ParseCase{"http_ipv6_without_brackets", {"--http", "::1:80"}, Action::Fail, "not '::1:80'"},
        ParseCase{
            "http_ipv4_in_brackets", {"--http", "[127.0.0.1]:80"}, Action::Fail, "not '[127.0.0.1]:80'"},
        ParseCase{"http_beyond_loopback_without_token",
                  {"--http", "0.0.0.0:8080"},
                  Action::Fail,
                  "--http 0.0.0.0:8080 listens beyond the loopback: give a token"},
        ParseCase{"http_token_file_blank",
                  {"--http", "8080", "--http-token-file", "@TOKENS@/blank"},
                  Action::Fail,
                  "/blank' holds no token."},
        ParseCase{"http_token_file_missing",
                  {"--http", "8080", "--http-token-file", "@TOKENS@/none"},
                  Action::Fail,
                  "--http-token-file: cannot read '"},
        ParseCase{"http_token_file_a_folder",
                  {"--http", "8080", "--http-token-file", "@TOKENS@"},
                  Action::Fail,
                  "--http-token-file: cannot read '"},
        ParseCase{"http_token_variable_blank",
                  {"--http", "198.18.0.1:8080"},
                  Action::Fail,
                  "KELO_HTTP_TOKEN holds no token.",
                  std::nullopt,
                  QStringLiteral("host-a"),
                  QByteArray(" ")},
        ParseCase{"http_token_file_and_variable",
                  {"--http", "8080", "--http-token-file", "@TOKENS@/token"},
                  Action::Fail,
                  "KELO_HTTP_TOKEN is set as well",
                  std::nullopt,
                  QStringLiteral("host-a"),
                  QByteArray("s3cret")},
        ParseCase{"http_token_file_without_http",
                  {"--http-token-file", "@TOKENS@/token"},
                  Action::Fail,
                  "need --http."},
        ParseCase{"metrics_open_without_http", {"--metrics-open"}, Action::Fail, "need --http."},
        ParseCase{"metrics_no_units_without_http", {"--metrics-no-units"}, Action::Fail, "need --http."},
        // Control characters in arguments are shown escaped, NUL (from %00) included.
        ParseCase{"escape_in_unknown_option", {"--\x1b[2Jx"}, Action::Fail, "'\\x1b[2Jx'"},
        ParseCase{"escape_in_value", {"--duration", "\x1b]0;t\x07"}, Action::Fail, "'\\x1b]0;t\\x07'"},
        ParseCase{"percent_encoded_nul_in_prefix",
                  {"--fleet", "mqtt://192.0.2.1/plant%00hall"},
                  Action::Fail,
                  "'plant\\x00hall'"},
        ParseCase{"c1_and_del_in_value",
                  {"--color",
                   "\xc2\x9b"
                   "1m\x7f"},
                  Action::Fail,
                  "'\\u009b1m\\x7f'"}),
    [](const testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });

}  // namespace

// The parse runs under the application as the terminal mode sets it up: its name and version are in the
// texts.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("keloscanner"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KELO_VERSION));
  return RUN_ALL_TESTS();
}

#pragma once

#include <QString>
#include <optional>

// Where to reach the broker and under which topic prefix, from a URL
// mqtt://[user[:password]@]host[:port]/prefix or mqtts://... (TLS).
struct BrokerUrl {
  bool tls = false;
  QString host;
  int port = 0;  // 1883 for mqtt, 8883 for mqtts when the URL names none
  QString userName;
  std::optional<QString> password;
  QString prefix;  // one or more topic levels, without leading or trailing '/'

  // The URL without the password, for messages.
  QString Display() const;
  // True when a password would travel to the broker unencrypted (mqtt:// with a password).
  bool SendsPasswordInClear() const { return !tls && password.has_value(); }
};

struct ParsedBrokerUrl {
  std::optional<BrokerUrl> url;
  QString error;  // why the text is not a broker URL; never contains the password
};

// Parses `text`. The password comes from the URL, else, when the URL names a user, from
// `environmentPassword` (the KELO_MQTT_PASSWORD variable), so that it need not appear in process listings.
ParsedBrokerUrl ParseBrokerUrl(const QString& text, const std::optional<QString>& environmentPassword);

// True when `segment` can be one topic level: not empty, at most 128 characters, and free of the
// wildcards '+' and '#', the separator '/', control characters, and a leading '$' (reserved for the
// broker's own topics).
bool IsSafeTopicSegment(const QString& segment);

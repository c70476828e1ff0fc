#pragma once

#include "mqtt_client.h"
#include "terminal_options.h"

// The connection settings the command line asks for, for `broker`.
inline MqttSettings MqttSettingsFrom(const TerminalOptions& options, const BrokerUrl& broker) {
  MqttSettings settings;
  settings.broker = broker;
  settings.caFile = options.mqttCa;
  settings.certFile = options.mqttCert;
  settings.keyFile = options.mqttKey;
  return settings;
}

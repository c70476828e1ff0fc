#pragma once

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "lab.h"

// A private MQTT broker for tests: mosquitto in a network namespace of its own ("kelotest-<pid>-b<n>"),
// with a password file, a test CA and a server certificate made at test time, anonymous access off.
//
//   BrokerLab broker;                      // the calling thread now runs in the broker's namespace
//   std::string address = broker.Link(lab);  // optional: a veth from a Lab's scanner host
//   broker.Start();                        // listeners: 127.0.0.1:1883 (password), 127.0.0.1:8883
//                                          // (TLS + password), the faulty TLS ports below, and port
//                                          // 1883 on every linked address
//
// Like Lab, the thread that builds it must destroy it; Labs built afterwards are destroyed first.
// Failures throw std::runtime_error.
namespace kelo::netns {

class BrokerLab {
 public:
  static constexpr char kUser[] = "kelo";
  static constexpr char kPassword[] = "lab-password";
  // TLS listeners on 127.0.0.1 besides 8883: a certificate that has expired, one for another address
  // (198.51.100.7), and one that requires a client certificate signed by the lab's CA.
  static constexpr int kExpiredCertificatePort = 8884;
  static constexpr int kOtherHostPort = 8885;
  static constexpr int kClientCertificatePort = 8886;
  static constexpr char kKeyPassword[] = "key-password";

  BrokerLab();
  ~BrokerLab();
  BrokerLab(const BrokerLab&) = delete;
  BrokerLab& operator=(const BrokerLab&) = delete;

  // Links the scanner host of `lab` to the broker's namespace; returns the broker's address as the
  // scanner host reaches it (198.18.(100+n).1). Call before Start.
  std::string Link(const Lab& lab);
  // Starts mosquitto and waits until it listens.
  void Start();
  // Kills mosquitto (SIGKILL: no goodbye to its clients); retained messages go with it.
  void Kill();

  // `argv` run inside the broker's namespace.
  std::vector<std::string> InNamespace(std::vector<std::string> argv) const;

  const std::string& Namespace() const { return m_name; }
  std::string CaFile() const { return m_dir + "/ca.crt"; }
  // A CA that did not sign the broker's certificate.
  std::string OtherCaFile() const { return m_dir + "/other-ca.crt"; }
  // A client certificate signed by the lab's CA, its key, and the same key protected by kKeyPassword.
  std::string ClientCertFile() const { return m_dir + "/client.crt"; }
  std::string ClientKeyFile() const { return m_dir + "/client.key"; }
  std::string EncryptedClientKeyFile() const { return m_dir + "/client-encrypted.key"; }
  // A file that is no certificate at all.
  std::string NotACertificateFile() const { return m_dir + "/passwd"; }

 private:
  void MakeCredentials();
  void WriteConfig();

  std::string m_name;
  std::string m_dir;
  int m_homeNamespace = -1;
  std::vector<std::string> m_linkedAddresses;
  std::unique_ptr<ChildProcess> m_broker;
};

}  // namespace kelo::netns

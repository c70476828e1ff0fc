#include "broker_lab.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "private_namespace.h"

namespace kelo::netns {
namespace {

using namespace std::chrono_literals;

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

// Whether process `pid` has a TCP socket listening on `port` (in its own network namespace).
bool Listening(pid_t pid, int port) {
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local.ends_with(wanted) && state == "0A") return true;
  }
  return false;
}

}  // namespace

BrokerLab::BrokerLab() {
  if (!InPrivateNamespace()) throw std::runtime_error("BrokerLab: " + SkipMessage());
  static std::atomic<int> serial = 0;
  m_name = "kelotest-" + std::to_string(getpid()) + "-b" + std::to_string(serial++);
  char dir[] = "/tmp/kelo-broker-XXXXXX";
  if (!mkdtemp(dir)) throw SystemError("mkdtemp");
  m_dir = dir;
  // The broker drops root for its own user, which must still read the files.
  chmod(dir, 0755);
  MakeCredentials();
  RunCommand({"ip", "netns", "add", m_name});
  RunCommand({"ip", "-n", m_name, "link", "set", "lo", "up"});
  m_homeNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = open(("/run/netns/" + m_name).c_str(), O_RDONLY | O_CLOEXEC);
  const bool entered = target >= 0 && setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) close(target);
  if (!entered) throw SystemError("setns into " + m_name);
}

BrokerLab::~BrokerLab() {
  m_broker.reset();
  if (setns(m_homeNamespace, CLONE_NEWNET) != 0) std::terminate();
  close(m_homeNamespace);
  try {
    RunCommand({"ip", "netns", "delete", m_name});
  } catch (const std::exception&) {
    // Deleted by the next Lab once this process is gone.
  }
  std::error_code ignored;
  std::filesystem::remove_all(m_dir, ignored);
}

void BrokerLab::MakeCredentials() {
  RunCommand({"mosquitto_passwd", "-b", "-c", m_dir + "/passwd", kUser, kPassword});
  chmod((m_dir + "/passwd").c_str(), 0644);
  const auto key = [](const std::string& path) {
    return std::vector<std::string>{"-newkey", "ec",      "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                    "-nodes",  "-keyout", path};
  };
  for (const std::string ca : {"ca", "other-ca"}) {
    std::vector<std::string> argv = {"openssl",
                                     "req",
                                     "-x509",
                                     "-days",
                                     "1",
                                     "-subj",
                                     "/CN=kelo test " + ca,
                                     "-out",
                                     m_dir + "/" + ca + ".crt"};
    const auto k = key(m_dir + "/" + ca + ".key");
    argv.insert(argv.end(), k.begin(), k.end());
    RunCommand(argv);
  }
  std::vector<std::string> request = {"openssl",       "req",  "-subj",
                                      "/CN=127.0.0.1", "-out", m_dir + "/server.csr"};
  const auto k = key(m_dir + "/server.key");
  request.insert(request.end(), k.begin(), k.end());
  RunCommand(request);
  WriteFile(m_dir + "/server.ext", "subjectAltName=IP:127.0.0.1\n");
  RunCommand({"openssl", "x509", "-req", "-days", "1", "-in", m_dir + "/server.csr", "-CA", m_dir + "/ca.crt",
              "-CAkey", m_dir + "/ca.key", "-CAcreateserial", "-extfile", m_dir + "/server.ext", "-out",
              m_dir + "/server.crt"});
  chmod((m_dir + "/server.key").c_str(), 0644);
}

std::string BrokerLab::Link(const Lab& lab) {
  const int n = static_cast<int>(m_linkedAddresses.size());
  const std::string subnet = "198.18." + std::to_string(100 + n) + ".";
  const std::string brokerEnd = "broker" + std::to_string(n);
  RunCommand({"ip", "-n", m_name, "link", "add", brokerEnd, "type", "veth", "peer", "name", "brokerlink",
              "netns", lab.ScannerNamespace()});
  RunCommand({"ip", "-n", m_name, "address", "add", subnet + "1/24", "dev", brokerEnd});
  RunCommand({"ip", "-n", lab.ScannerNamespace(), "address", "add", subnet + "2/24", "dev", "brokerlink"});
  RunCommand({"ip", "-n", m_name, "link", "set", brokerEnd, "up"});
  RunCommand({"ip", "-n", lab.ScannerNamespace(), "link", "set", "brokerlink", "up"});
  m_linkedAddresses.push_back(subnet + "1");
  return subnet + "1";
}

void BrokerLab::WriteConfig() {
  std::string config =
      "per_listener_settings false\n"
      "allow_anonymous false\n"
      "persistence false\n"
      // A subscriber is sent at most this many messages ahead of what it has read; beyond, the broker
      // drops them. The default (1000) loses unit states when two scanners of 1,000 units start at once.
      "max_queued_messages 100000\n"
      "log_dest stdout\n"
      "password_file " +
      m_dir +
      "/passwd\n"
      "listener 1883 127.0.0.1\n";
  for (const std::string& address : m_linkedAddresses) config += "listener 1883 " + address + "\n";
  config +=
      "listener 8883 127.0.0.1\n"
      "cafile " +
      m_dir +
      "/ca.crt\n"
      "certfile " +
      m_dir +
      "/server.crt\n"
      "keyfile " +
      m_dir + "/server.key\n";
  WriteFile(m_dir + "/mosquitto.conf", config);
}

std::vector<std::string> BrokerLab::InNamespace(std::vector<std::string> argv) const {
  argv.insert(argv.begin(), {"ip", "netns", "exec", m_name});
  return argv;
}

void BrokerLab::Start() {
  WriteConfig();
  m_broker = std::make_unique<ChildProcess>(InNamespace({"mosquitto", "-c", m_dir + "/mosquitto.conf"}));
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!Listening(m_broker->Pid(), 1883) || !Listening(m_broker->Pid(), 8883)) {
    if (m_broker->Wait(20ms) || std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("mosquitto did not start: " + m_broker->Output() + m_broker->ErrorOutput());
  }
}

void BrokerLab::Kill() {
  kill(m_broker->Pid(), SIGKILL);
  m_broker->Wait(5s);
  m_broker.reset();
}

}  // namespace kelo::netns

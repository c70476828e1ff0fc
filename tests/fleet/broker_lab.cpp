/*
 * Runs a real mosquitto broker in a network namespace of its own, with password login, TLS
 * listeners and certificates made on the spot. Constructing the lab creates a temporary directory,
 * fills it with credentials and moves the calling thread into the new namespace; destroying it
 * undoes this. Links to scanner namespaces are made before the broker starts, because each start
 * writes the configuration from the addresses linked so far. A killed broker can be started again
 * with the same files and links.
 */
#include "broker_lab.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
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

// Takes the reason from errno as it stands at the call, so it only suits failures of functions
// that set errno.
std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// A failed open leaves the stream in a failed state, and so does a failed write, so the one check
// after writing covers both.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

// Whether process `pid` has a TCP socket listening on `port` (in its own network namespace).
bool Listening(pid_t pid, int port) {
  // Reading the table through the process's own /proc entry spares the caller from entering its
  // namespace. If the process is gone the file cannot be read, the loop finds no line, and the
  // answer is false.
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
  char wanted[16];
  // The kernel prints ports as four upper-case hex digits after the address: 8883 becomes ":22B3"
  // and 1883 becomes ":075B". The colon ties the match to the whole port.
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 0A is a listening socket; connections on the same port have other states. The address
    // is not compared, so one listener on the port is enough.
    if (local.ends_with(wanted) && state == "0A") return true;
  }
  return false;
}

// The free function is part of the type, so the smart pointers below need no deleter argument when
// they are made.
template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;

std::unique_ptr<FILE, int (*)(FILE*)> OpenFile(const std::string& path, const char* mode) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), mode), &std::fclose);
  if (!file) throw SystemError("cannot open " + path);
  return file;
}

// A certificate for 127.0.0.1 with `key`, signed by the CA in `dir`, valid only from two days ago to
// yesterday. The openssl command cannot date a certificate back; the library can.
void WriteExpiredCertificate(const std::string& dir, const std::string& keyFile, const std::string& out) {
  // Each opened file is a temporary that lives to the end of its statement, so it stays open while
  // the PEM is read and is closed right after.
  const Key caKey(PEM_read_PrivateKey(OpenFile(dir + "/ca.key", "r").get(), nullptr, nullptr, nullptr));
  const Certificate ca(PEM_read_X509(OpenFile(dir + "/ca.crt", "r").get(), nullptr, nullptr, nullptr));
  const Key key(PEM_read_PrivateKey(OpenFile(keyFile, "r").get(), nullptr, nullptr, nullptr));
  const Certificate cert(X509_new());
  if (!caKey || !ca || !key || !cert) throw std::runtime_error("cannot read the lab's CA or key");
  constexpr long kDay = 24 * 60 * 60;
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 4242);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -2 * kDay);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), -kDay);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // The issuer must equal the CA's subject, or a client could not chain this certificate to the CA
  // and would reject it for that instead of its dates.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
  X509V3_CTX context;
  X509V3_set_ctx(&context, ca.get(), cert.get(), nullptr, nullptr, 0);
  X509_EXTENSION* names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
  // The signature covers the extensions, so the name is added before signing and nothing may
  // change afterwards. The chain stops at the first step that fails. Adding copies the extension,
  // so it is still freed here.
  const bool made = names && X509_add_ext(cert.get(), names, -1) == 1 &&
                    X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0 &&
                    PEM_write_X509(OpenFile(out, "w").get(), cert.get()) == 1;
  X509_EXTENSION_free(names);
  if (!made) throw std::runtime_error("cannot make the expired certificate");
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
  // Namespaces belong to threads, so the calling thread's own is kept open here, before setns, as
  // the way back for the destructor.
  m_homeNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = open(("/run/netns/" + m_name).c_str(), O_RDONLY | O_CLOEXEC);
  const bool entered = target >= 0 && setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) close(target);
  if (!entered) throw SystemError("setns into " + m_name);
}

// Must run on the thread that constructed the lab, since setns moves only its caller. If that
// thread cannot return home, the process ends rather than let later tests run in the wrong
// namespace.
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

// The server certificates and the client's are signed by "ca"; "other-ca" signs nothing here. The
// server certificates share one key, so listeners differ only in the certificate they show.
void BrokerLab::MakeCredentials() {
  RunCommand({"mosquitto_passwd", "-b", "-c", m_dir + "/passwd", kUser, kPassword});
  chmod((m_dir + "/passwd").c_str(), 0644);
  // With -nodes the key is written without a passphrase, so it can be loaded with no prompt.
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
  // The extensions come from a file because openssl x509 does not by default carry them over from
  // the request.
  const auto sign = [this](const std::string& csr, const std::string& extensions, const std::string& out) {
    RunCommand({"openssl", "x509", "-req", "-days", "1", "-in", m_dir + "/" + csr, "-CA", m_dir + "/ca.crt",
                "-CAkey", m_dir + "/ca.key", "-CAcreateserial", "-extfile", m_dir + "/" + extensions, "-out",
                m_dir + "/" + out});
  };
  sign("server.csr", "server.ext", "server.crt");
  chmod((m_dir + "/server.key").c_str(), 0644);

  // The same key under a certificate for another address, and under one that has expired.
  WriteFile(m_dir + "/elsewhere.ext", "subjectAltName=IP:198.51.100.7\n");
  RunCommand({"openssl", "req", "-new", "-key", m_dir + "/server.key", "-subj", "/CN=198.51.100.7", "-out",
              m_dir + "/elsewhere.csr"});
  sign("elsewhere.csr", "elsewhere.ext", "server-elsewhere.crt");
  WriteExpiredCertificate(m_dir, m_dir + "/server.key", m_dir + "/server-expired.crt");

  std::vector<std::string> client = {"openssl",         "req",  "-subj",
                                     "/CN=kelo client", "-out", m_dir + "/client.csr"};
  const auto c = key(m_dir + "/client.key");
  client.insert(client.end(), c.begin(), c.end());
  RunCommand(client);
  WriteFile(m_dir + "/client.ext", "extendedKeyUsage=clientAuth\n");
  sign("client.csr", "client.ext", "client.crt");
  // An encrypted copy of the same key, so client.crt fits both files.
  RunCommand({"openssl", "pkey", "-in", m_dir + "/client.key", "-aes256", "-passout",
              std::string("pass:") + kKeyPassword, "-out", m_dir + "/client-encrypted.key"});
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

// Mosquitto applies the certificate options to the listener named last before them, so their order
// matters: require_certificate is appended last and affects only the final listener.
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
  const auto tlsListener = [this](int port, const std::string& certificate) {
    return "listener " + std::to_string(port) + " 127.0.0.1\ncafile " + m_dir + "/ca.crt\ncertfile " + m_dir +
           "/" + certificate + "\nkeyfile " + m_dir + "/server.key\n";
  };
  config += tlsListener(kExpiredCertificatePort, "server-expired.crt");
  config += tlsListener(kOtherHostPort, "server-elsewhere.crt");
  config += tlsListener(kClientCertificatePort, "server.crt") + "require_certificate true\n";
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
  const auto listening = [this] {
    for (const int port : {1883, 8883, kExpiredCertificatePort, kOtherHostPort, kClientCertificatePort})
      if (!Listening(m_broker->Pid(), port)) return false;
    return true;
  };
  // Wait serves as the pause between polls and also notices a broker that exits early, for example
  // on a bad configuration, without sitting out the five seconds.
  while (!listening()) {
    if (m_broker->Wait(20ms) || std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("mosquitto did not start: " + m_broker->Output() + m_broker->ErrorOutput());
  }
}

// Needs a started broker. SIGKILL leaves it no chance to close its connections in an orderly way,
// and with persistence off the next Start begins without retained messages.
void BrokerLab::Kill() {
  kill(m_broker->Pid(), SIGKILL);
  m_broker->Wait(5s);
  m_broker.reset();
}

}  // namespace kelo::netns

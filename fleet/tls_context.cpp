/*
 * Builds an OpenSSL client context that checks the broker's certificate, and turns what OpenSSL
 * reports during a connection attempt into one readable cause. Create loads the CAs and the
 * optional client certificate, then registers two static callbacks that find their object through
 * the context's app data. OnVerify and OnInfo record what happens in the fields that BeginAttempt
 * resets, and Failure reads those fields afterwards. The object must therefore outlive the
 * connections made from its context.
 */
#include "tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace {

// TLS alert descriptions (RFC 8446, 6.2) that a broker sends when it wants a client certificate or
// does not accept the one it got.
constexpr int kHandshakeFailure = 40;
constexpr int kBadCertificate = 42;
constexpr int kCertificateRequired = 116;

// Takes the newest entry of OpenSSL's error queue, then empties the queue so that a later message
// cannot pick up an old reason.
QString OpenSslReason() {
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return reason ? QString::fromUtf8(reason) : QStringLiteral("unknown error");
}

// OpenSSL calls this instead of prompting for the key's password.
int RefusePassword(char*, int, int, void* askedFor) {
  *static_cast<bool*>(askedFor) = true;
  // A negative result makes OpenSSL give up on the key; the flag set above lets Create tell this
  // case from an unreadable file.
  return -1;
}

QString FileProblem(const char* option, const QString& path, const QString& what) {
  return QStringLiteral("%1: '%2' %3 (%4)").arg(QLatin1String(option), path, what, OpenSslReason());
}

}  // namespace

std::unique_ptr<TlsContext> TlsContext::Create(const QString& host, const Files& files, QString* error) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) {
    *error = QStringLiteral("cannot set up TLS (%1)").arg(OpenSslReason());
    return nullptr;
  }
  // From here the object owns the context, so each early return below frees it through the
  // destructor.
  std::unique_ptr<TlsContext> tls(
      new TlsContext(context, !files.caFile.isEmpty(), !files.certFile.isEmpty()));
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);

  const QByteArray ca = files.caFile.toLocal8Bit();
  const bool caLoaded = ca.isEmpty() ? SSL_CTX_set_default_verify_paths(context) == 1
                                     : SSL_CTX_load_verify_locations(context, ca.constData(), nullptr) == 1;
  if (!caLoaded) {
    *error = ca.isEmpty()
                 ? QStringLiteral("cannot load the system's CA certificates (%1)").arg(OpenSslReason())
                 : FileProblem("--mqtt-ca", files.caFile, QStringLiteral("holds no usable CA certificate"));
    return nullptr;
  }

  if (!files.certFile.isEmpty()) {
    bool passwordAsked = false;
    SSL_CTX_set_default_passwd_cb(context, &RefusePassword);
    SSL_CTX_set_default_passwd_cb_userdata(context, &passwordAsked);
    const QByteArray cert = files.certFile.toLocal8Bit();
    const QByteArray key = files.keyFile.toLocal8Bit();
    if (SSL_CTX_use_certificate_chain_file(context, cert.constData()) != 1) {
      *error = FileProblem("--mqtt-cert", files.certFile, QStringLiteral("holds no usable certificate"));
      return nullptr;
    }
    const bool keyLoaded = SSL_CTX_use_PrivateKey_file(context, key.constData(), SSL_FILETYPE_PEM) == 1;
    // The user data points at a local variable of this block, so it must be detached before the
    // context outlives it.
    SSL_CTX_set_default_passwd_cb(context, nullptr);
    SSL_CTX_set_default_passwd_cb_userdata(context, nullptr);
    // Tested before keyLoaded, because refusing the password also makes the load fail and the
    // general message would hide the real cause.
    if (passwordAsked) {
      ERR_clear_error();
      *error = QStringLiteral(
                   "--mqtt-key: '%1' is protected by a password, which keloscanner does not ask "
                   "for; give it the key without a password")
                   .arg(files.keyFile);
      return nullptr;
    }
    if (!keyLoaded) {
      *error = FileProblem("--mqtt-key", files.keyFile, QStringLiteral("holds no usable private key"));
      return nullptr;
    }
    if (SSL_CTX_check_private_key(context) != 1) {
      *error = FileProblem("--mqtt-key", files.keyFile,
                           QStringLiteral("is not the key of the certificate in --mqtt-cert"));
      return nullptr;
    }
  }

  // The broker's certificate must name the host as the URL gives it: a name, or an address.
  X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context);
  const QByteArray hostText = host.toUtf8();
  // Text that parses as an IP address is matched against the certificate's IP entries. Anything
  // else, such as a DNS name, makes this call fail; the error it may leave is cleared and the text
  // is set as a host name instead.
  if (X509_VERIFY_PARAM_set1_ip_asc(check, hostText.constData()) != 1) {
    ERR_clear_error();
    X509_VERIFY_PARAM_set1_host(check, hostText.constData(), static_cast<std::size_t>(hostText.size()));
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &TlsContext::OnVerify);
  SSL_CTX_set_info_callback(context, &TlsContext::OnInfo);
  SSL_CTX_set_app_data(context, tls.get());
  return tls;
}

TlsContext::TlsContext(SSL_CTX* context, bool ownCa, bool clientCertificate)
    : m_context(context), m_ownCa(ownCa), m_clientCertificate(clientCertificate) {}

TlsContext::~TlsContext() {
  // Drops this object's reference only: OpenSSL counts references, and each SSL object made from
  // the context holds its own.
  SSL_CTX_free(m_context);
}

// Without this reset OnVerify would keep the previous attempt's error, since it stores one only
// while the field is 0. The alert starts at -1 because 0 is itself an alert code.
void TlsContext::BeginAttempt() {
  m_verifyError = 0;
  m_alert = -1;
  m_handshakeStarted = false;
  m_serverSpoke = false;
  m_handshakeDone = false;
  m_reason.clear();
}

int TlsContext::OnVerify(int preverified, X509_STORE_CTX* store) {
  if (preverified) return 1;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* self = static_cast<TlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (self->m_verifyError == 0) self->m_verifyError = X509_STORE_CTX_get_error(store);
  // Zero ends the handshake, so a certificate that failed a check is not accepted.
  return 0;
}

// OpenSSL passes event bits in `where`. For an alert, `value` holds the level in its high byte and
// the description in its low byte: 0x0228 is level 2 (fatal) and description 40, so m_alert
// becomes 40. Warnings leave m_alert alone.
void TlsContext::OnInfo(const SSL* ssl, int where, int value) {
  auto* self = static_cast<TlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (where & SSL_CB_HANDSHAKE_START) self->m_handshakeStarted = true;
  if (where & SSL_CB_HANDSHAKE_DONE) self->m_handshakeDone = true;
  // Set once a ServerHello is being read, which a port that does not speak TLS does not send.
  if ((where & SSL_CB_CONNECT_LOOP) && SSL_get_state(ssl) == TLS_ST_CR_SRVR_HELLO) self->m_serverSpoke = true;
  // Alerts the broker sent, not the ones this side sends.
  if ((where & SSL_CB_ALERT) && (where & SSL_CB_READ) && (value >> 8) == SSL3_AL_FATAL)
    self->m_alert = value & 0xff;
}

// Goes from the most specific evidence to the least: this side's certificate check, then the
// broker's alert, then how far the handshake came.
std::optional<QString> TlsContext::Failure() const {
  switch (m_verifyError) {
    case 0:
      break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return QStringLiteral("the broker's certificate has expired");
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return QStringLiteral("the broker's certificate is not valid yet");
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return QStringLiteral("the broker's certificate is for another host name");
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return m_ownCa ? QStringLiteral(
                           "the broker's certificate is not trusted (not signed by the CA of --mqtt-ca)")
                     : QStringLiteral(
                           "the broker's certificate is not trusted (not signed by a CA the system trusts)");
    default:
      return QStringLiteral("the broker's certificate was refused (%1)")
          .arg(QString::fromUtf8(X509_verify_cert_error_string(m_verifyError)));
  }
  // Looked at before m_handshakeDone, because in TLS 1.3 the client can finish its handshake
  // before the broker rejects its certificate.
  if (m_alert >= 0) {
    const bool wantsCertificate =
        m_alert == kCertificateRequired || m_alert == kHandshakeFailure || m_alert == kBadCertificate;
    // The same alert reads differently depending on the setup: 42 without a client certificate
    // means one is required, while 42 with one means it was refused.
    if (!m_clientCertificate && wantsCertificate)
      return QStringLiteral("the broker requires a client certificate (--mqtt-cert, --mqtt-key)");
    const QString alert = QString::fromUtf8(SSL_alert_desc_string_long(m_alert));
    if (m_clientCertificate)
      return QStringLiteral("the broker refused the client certificate (%1)").arg(alert);
    return QStringLiteral("the broker ended the TLS handshake (%1)").arg(alert);
  }
  // Either TLS never began, as when the network connection failed, or it completed; in both cases
  // the cause lies outside TLS.
  if (!m_handshakeStarted || m_handshakeDone) return std::nullopt;
  if (!m_serverSpoke) return QStringLiteral("no TLS on that port");
  return QStringLiteral("TLS failed: %1")
      .arg(m_reason.isEmpty() ? QStringLiteral("handshake failed") : m_reason);
}

#pragma once

#include <QString>
#include <memory>
#include <optional>

typedef struct ssl_ctx_st SSL_CTX;

// The TLS side of a broker connection, on OpenSSL directly. libmosquitto only tells that TLS failed;
// with a context of our own the certificate checks, the alerts the broker sends and the handshake's
// progress are seen here, so that a failure can be named: an untrusted or expired certificate, one
// for another host, a broker that wants a client certificate, a port without TLS. A client key is
// never asked a password for: OpenSSL would prompt on the terminal.
class TlsContext {
 public:
  struct Files {
    QString caFile;  // empty: the CAs the system trusts
    QString certFile;
    QString keyFile;
  };

  // A context for reaching `host` (a name or an address, which the broker's certificate must name).
  // Nothing, with `error` set, when a file cannot be used.
  static std::unique_ptr<TlsContext> Create(const QString& host, const Files& files, QString* error);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  SSL_CTX* Handle() const { return m_context; }

  // Forgets the previous attempt; called before each connection attempt.
  void BeginAttempt();
  // OpenSSL's reason for the last error of this attempt, as the connection's log reported it.
  void NoteReason(const QString& reason) { m_reason = reason; }
  // Why this attempt failed, when TLS saw why; nothing when TLS found no fault.
  std::optional<QString> Failure() const;

 private:
  TlsContext(SSL_CTX* context, bool ownCa, bool clientCertificate);
  static int OnVerify(int preverified, struct x509_store_ctx_st* store);
  static void OnInfo(const struct ssl_st* ssl, int where, int value);

  SSL_CTX* m_context;
  bool m_ownCa;  // --mqtt-ca, else the system's CAs
  bool m_clientCertificate;
  // This attempt so far:
  int m_verifyError = 0;  // the first certificate check that failed (X509_V_ERR_*)
  int m_alert = -1;       // a fatal alert the broker sent (its description code)
  bool m_handshakeStarted = false;
  bool m_serverSpoke = false;  // the broker answered the handshake
  bool m_handshakeDone = false;
  QString m_reason;
};

#include "desktop_notification_sender.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

void DesktopNotificationSender::Notify(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's).
  call << QStringLiteral("KeloScanner") << 0u << QStringLiteral("keloscanner") << summary << body
       << QStringList() << QVariantMap() << -1;
  // Not waiting for the answer: a slow or missing service never holds the window.
  call.setAutoStartService(false);
  bus.send(call);
}

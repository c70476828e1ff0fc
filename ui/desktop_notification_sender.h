#pragma once

#include "notification_sender.h"

// Shows notifications through the desktop's notification service (org.freedesktop.Notifications on the
// session bus), without waiting for its answer. Where there is no session bus or no such service,
// nothing is shown and nothing is said: notifications are a convenience, the window shows the same.
class DesktopNotificationSender : public NotificationSender {
 public:
  void Notify(const QString& summary, const QString& body) override;
};

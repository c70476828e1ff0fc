#pragma once

#include <QString>

// Where the window's notifications go: the desktop's notification service, or a test's recorder.
class NotificationSender {
 public:
  virtual ~NotificationSender() = default;
  virtual void Notify(const QString& summary, const QString& body) = 0;
};

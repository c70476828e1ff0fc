/*
 * Decides from the address text alone whether a unit can be opened, and builds the web page's URL
 * without repeating that check.
 */
#include "openable_address.h"

#include <QCoreApplication>
#include <QHostAddress>

namespace {

// Free functions have no tr(), so the translation context is named here.
QString Tr(const char* text) {
  return QCoreApplication::translate("OpenableAddress", text);
}

}  // namespace

QString WhyNotOpenable(const QString& dottedAddress) {
  const QHostAddress address(dottedAddress);
  // Text that does not parse, or parses as IPv6, is treated like an empty address.
  if (dottedAddress.isEmpty() || address.protocol() != QAbstractSocket::IPv4Protocol)
    return Tr("No address is known for this unit");
  if (address == QHostAddress(QHostAddress::AnyIPv4)) return Tr("%1 is no host's address").arg(dottedAddress);
  if (address.isLoopback()) return Tr("%1 is a loopback address").arg(dottedAddress);
  if (address.isMulticast()) return Tr("%1 is a multicast address").arg(dottedAddress);
  if (address.isBroadcast()) return Tr("%1 is the broadcast address").arg(dottedAddress);
  return {};
}

QUrl UnitWebPage(const QString& dottedAddress) {
  return QUrl(QStringLiteral("http://%1/").arg(dottedAddress));
}

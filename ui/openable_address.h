#pragma once

#include <QString>
#include <QUrl>

// Why a unit at `dottedAddress` cannot be opened (its web page, a command for it): no address is known,
// or it is no plain unicast host (0.0.0.0, a loopback address, a multicast address, the broadcast
// address). Empty when it can be opened.
QString WhyNotOpenable(const QString& dottedAddress);

// The unit's web page: http://ADDRESS/.
QUrl UnitWebPage(const QString& dottedAddress);

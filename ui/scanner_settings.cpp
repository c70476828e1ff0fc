/*
 * Keeps each of the window's choices under a key of its own in one QSettings store, with a reader
 * and a writer sharing that key. The writers store what they are given without checking it. The
 * readers do the repair: a key that is absent gives the default, and a threshold, retention time
 * or sort name that makes no sense is read as if none had been kept. The list of openers is stored
 * as a QSettings array, whose begin and end calls must pair up.
 */
#include "scanner_settings.h"

#include <cmath>
#include <utility>

namespace {

const QString kSilenceThresholdKey = QStringLiteral("silenceThresholdSeconds");
const QString kSkippedAdaptersKey = QStringLiteral("adapters/skipped");
const QString kInventoryEnabledKey = QStringLiteral("inventory/enabled");
const QString kInventoryPathKey = QStringLiteral("inventory/path");
const QString kRetentionDaysKey = QStringLiteral("inventory/retentionDays");
const QString kEventCommandsKey = QStringLiteral("alerts/onEvent");
const QString kDesktopNotificationsKey = QStringLiteral("alerts/desktopNotifications");
const QString kFoundSortKey = QStringLiteral("foundList/sortBy");
const QString kFoundSortDescendingKey = QStringLiteral("foundList/sortDescending");
const QString kOpenersKey = QStringLiteral("openers");
// This key and the next are relative to an entry of the openers array. QSettings counts stored
// entries from 1, so the name at index 0 is kept as "openers/1/name".
const QString kOpenerNameKey = QStringLiteral("name");
const QString kOpenerCommandKey = QStringLiteral("command");
const QString kWebServeKey = QStringLiteral("web/serve");
const QString kWebAddressKey = QStringLiteral("web/address");
const QString kWebTokenFileKey = QStringLiteral("web/tokenFile");
const QString kWebMetricsOpenKey = QStringLiteral("web/metricsOpen");
const QString kWebMetricsUnitsKey = QStringLiteral("web/metricsUnits");
constexpr int kDefaultRetentionDays = 90;

// The sort keys as stored; the original order is stored as none.
const std::pair<FoundSortKey, QString> kFoundSortNames[] = {
    {FoundSortKey::Address, QStringLiteral("address")},     {FoundSortKey::Serial, QStringLiteral("serial")},
    {FoundSortKey::UnitId, QStringLiteral("id")},           {FoundSortKey::Text, QStringLiteral("text")},
    {FoundSortKey::LastHeard, QStringLiteral("lastHeard")},
};

}  // namespace

// QSettings objects opened with the same two names in one process see each other's changes at
// once, so callers can make a short-lived ScannerSettings for a single read or write.
ScannerSettings::ScannerSettings()
    : m_settings(QStringLiteral("keloscanner"), QStringLiteral("keloscanner")) {}

std::optional<std::chrono::milliseconds> ScannerSettings::SilenceThreshold() const {
  // Text that is no number converts to 0 and so reads as no fixed threshold.
  const double seconds = m_settings.value(kSilenceThresholdKey, 0.0).toDouble();
  // Written as a negated comparison so that NaN, for which every ordered comparison is false, also
  // ends up here and never reaches the rounding.
  if (!(seconds > 0)) return std::nullopt;
  // Rounded to whole milliseconds: a stored 2.5 gives 2500 ms.
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

void ScannerSettings::SetSilenceThreshold(std::optional<std::chrono::milliseconds> threshold) {
  // 1500 ms is stored as 1.5. No threshold is stored as 0, which SilenceThreshold() reads back as
  // none, so the key needs no removal.
  m_settings.setValue(kSilenceThresholdKey,
                      threshold ? static_cast<double>(threshold->count()) / 1000.0 : 0.0);
}

QStringList ScannerSettings::SkippedAdapters() const {
  return m_settings.value(kSkippedAdaptersKey).toStringList();
}

void ScannerSettings::SetSkippedAdapters(const QStringList& names) {
  m_settings.setValue(kSkippedAdaptersKey, names);
}

bool ScannerSettings::InventoryEnabled() const {
  return m_settings.value(kInventoryEnabledKey, true).toBool();
}

void ScannerSettings::SetInventoryEnabled(bool enabled) {
  m_settings.setValue(kInventoryEnabledKey, enabled);
}

QString ScannerSettings::InventoryPath() const {
  return m_settings.value(kInventoryPathKey).toString();
}

void ScannerSettings::SetInventoryPath(const QString& path) {
  m_settings.setValue(kInventoryPathKey, path);
}

int ScannerSettings::RetentionDays() const {
  bool valid = false;
  // The default covers only an absent key; `valid` tells whether a stored value could be converted
  // at all.
  const int days = m_settings.value(kRetentionDaysKey, kDefaultRetentionDays).toInt(&valid);
  // Text such as "abc" and negative numbers fall back to 90 days, while 0 passes through because
  // it has a meaning of its own.
  return valid && days >= 0 ? days : kDefaultRetentionDays;
}

void ScannerSettings::SetRetentionDays(int days) {
  m_settings.setValue(kRetentionDaysKey, days);
}

QStringList ScannerSettings::EventCommands() const {
  return m_settings.value(kEventCommandsKey).toStringList();
}

void ScannerSettings::SetEventCommands(const QStringList& commands) {
  m_settings.setValue(kEventCommandsKey, commands);
}

bool ScannerSettings::DesktopNotifications() const {
  return m_settings.value(kDesktopNotificationsKey, false).toBool();
}

void ScannerSettings::SetDesktopNotifications(bool enabled) {
  m_settings.setValue(kDesktopNotificationsKey, enabled);
}

FoundSort ScannerSettings::FoundListSort() const {
  // An absent key gives an empty string, which matches no stored name. It then ends, like an
  // unknown name, in the default order below, and the stored direction is not looked at.
  const QString name = m_settings.value(kFoundSortKey).toString();
  for (const auto& [key, stored] : kFoundSortNames)
    if (stored == name) return FoundSort{key, m_settings.value(kFoundSortDescendingKey, false).toBool()};
  return {};
}

void ScannerSettings::SetFoundListSort(FoundSort sort) {
  // Stays empty when the key has no entry in kFoundSortNames, as is the case for the original
  // order.
  QString name;
  for (const auto& [key, stored] : kFoundSortNames)
    if (key == sort.key) name = stored;
  if (name.isEmpty()) {
    m_settings.remove(kFoundSortKey);
    // The direction goes with the key, so no leftover direction can attach itself to a sort chosen
    // later.
    m_settings.remove(kFoundSortDescendingKey);
    return;
  }
  m_settings.setValue(kFoundSortKey, name);
  m_settings.setValue(kFoundSortDescendingKey, sort.descending);
}

QList<OpenerCommand> ScannerSettings::Openers() const {
  // An empty list kept by the user is kept as such: only a list never kept gives the defaults.
  if (!m_settings.contains(kOpenersKey + QStringLiteral("/size"))) return DefaultOpenerCommands();
  QList<OpenerCommand> openers;
  // Enters the array's group and returns its stored size; until endArray() every key is looked up
  // inside that group, which is why m_settings has to be mutable in this const method.
  const int size = m_settings.beginReadArray(kOpenersKey);
  for (int i = 0; i < size; ++i) {
    m_settings.setArrayIndex(i);
    openers.append(
        {m_settings.value(kOpenerNameKey).toString(), m_settings.value(kOpenerCommandKey).toString()});
  }
  // Without this, later reads and writes through the same object would still be resolved inside
  // the array.
  m_settings.endArray();
  return openers;
}

void ScannerSettings::SetOpeners(const QList<OpenerCommand>& openers) {
  // Clears the old entries first: when three openers are replaced by one, entries 2 and 3 would
  // otherwise stay in the store.
  m_settings.remove(kOpenersKey);
  // Giving the size writes "openers/size" even when the loop stores nothing. Openers() looks for
  // that key, so an emptied list stays empty instead of turning back into the defaults.
  m_settings.beginWriteArray(kOpenersKey, static_cast<int>(openers.size()));
  for (int i = 0; i < openers.size(); ++i) {
    m_settings.setArrayIndex(i);
    m_settings.setValue(kOpenerNameKey, openers[i].name);
    m_settings.setValue(kOpenerCommandKey, openers[i].command);
  }
  m_settings.endArray();
}

WebChoice ScannerSettings::Web() const {
  // A default-made WebChoice supplies the fallbacks, so each key falls back separately and the
  // default values are not repeated here.
  const WebChoice defaults;
  return WebChoice{
      .serve = m_settings.value(kWebServeKey, defaults.serve).toBool(),
      .address = m_settings.value(kWebAddressKey, defaults.address).toString(),
      .tokenFile = m_settings.value(kWebTokenFileKey, defaults.tokenFile).toString(),
      .metricsOpen = m_settings.value(kWebMetricsOpenKey, defaults.metricsOpen).toBool(),
      .metricsUnits = m_settings.value(kWebMetricsUnitsKey, defaults.metricsUnits).toBool(),
  };
}

// Stores all five fields, including those equal to their defaults; from then on Web() takes its
// values from the store.
void ScannerSettings::SetWeb(const WebChoice& choice) {
  m_settings.setValue(kWebServeKey, choice.serve);
  m_settings.setValue(kWebAddressKey, choice.address);
  m_settings.setValue(kWebTokenFileKey, choice.tokenFile);
  m_settings.setValue(kWebMetricsOpenKey, choice.metricsOpen);
  m_settings.setValue(kWebMetricsUnitsKey, choice.metricsUnits);
}

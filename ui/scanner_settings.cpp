#include "scanner_settings.h"

#include <cmath>

namespace {

const QString kSilenceThresholdKey = QStringLiteral("silenceThresholdSeconds");
const QString kSkippedAdaptersKey = QStringLiteral("adapters/skipped");

}  // namespace

ScannerSettings::ScannerSettings()
    : m_settings(QStringLiteral("keloscanner"), QStringLiteral("keloscanner")) {}

std::optional<std::chrono::milliseconds> ScannerSettings::SilenceThreshold() const {
  const double seconds = m_settings.value(kSilenceThresholdKey, 0.0).toDouble();
  if (!(seconds > 0)) return std::nullopt;
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

void ScannerSettings::SetSilenceThreshold(std::optional<std::chrono::milliseconds> threshold) {
  m_settings.setValue(kSilenceThresholdKey,
                      threshold ? static_cast<double>(threshold->count()) / 1000.0 : 0.0);
}

QStringList ScannerSettings::SkippedAdapters() const {
  return m_settings.value(kSkippedAdaptersKey).toStringList();
}

void ScannerSettings::SetSkippedAdapters(const QStringList& names) {
  m_settings.setValue(kSkippedAdaptersKey, names);
}

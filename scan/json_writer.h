#pragma once

#include <QJsonObject>
#include <cstdio>
#include <string>
#include <vector>

#include "scan_writer.h"

// One JSON object per line for scripts; the events and their fields are listed in the README (JSON schema).
class JsonWriter final : public ScanWriter {
 public:
  explicit JsonWriter(std::FILE* out) : m_out(out) {}

  void Adapters(const QList<ListedAdapter>& adapters) override;
  void Announcements(std::span<const AcceptedAnnouncement> batch, const QDateTime& heard) override;
  void Dropped(int adapterIndex, quint64 total) override;
  void AdapterChanged(const ListedAdapter& adapter, bool gone) override;
  void AdapterAdded(const ListedAdapter& adapter) override;
  void AdaptersSkipped(const std::vector<SkippedAddress>& skipped) override;
  void Summary(const std::vector<FoundUnit>& units) override;

 private:
  QJsonValue AdapterAddress(int adapterIndex) const;
  void WriteObject(const QJsonObject& object);
  void Write(const std::string& text);

  std::FILE* m_out;
  std::vector<QString> m_adapterAddresses;            // dotted, by record index, from the last restart
  std::vector<std::string> m_adapterAddressLiterals;  // the same as JSON values
  std::string m_buffer;                               // reused for every batch
};

// ISO 8601 with milliseconds and the local offset from UTC, e.g. "2024-05-06T14:03:07.250+02:00".
QString IsoTimeWithOffset(const QDateTime& time);

#pragma once

#include <QByteArray>
#include <QList>
#include <map>
#include <string>

// The samples of a text exposition, by their series as written ("name{label=\"value\",...}") and their
// value; HELP and TYPE lines left out.
inline std::map<std::string, double> MetricsSamples(const QByteArray& text) {
  std::map<std::string, double> samples;
  for (const QByteArray& line : text.split('\n')) {
    if (line.isEmpty() || line.startsWith('#')) continue;
    const qsizetype space = line.lastIndexOf(' ');
    samples[line.left(space).toStdString()] = line.mid(space + 1).toDouble();
  }
  return samples;
}

// How many samples of `text` belong to the family `name`.
inline int SamplesOf(const QByteArray& text, const std::string& name) {
  int count = 0;
  for (const auto& [series, value] : MetricsSamples(text))
    if (series == name || series.rfind(name + "{", 0) == 0) ++count;
  return count;
}

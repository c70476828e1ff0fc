// The window's Save as… of its message list and found-unit list after the scripted scan, byte for
// byte, in both file formats.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "golden_file.h"
#include "log_export.h"
#include "scripted_scan.h"
#include "unit_log_model.h"

namespace {

// The list's file as Save as… writes it, under the golden file's name (whose extension picks the format).
std::string SavedFile(const UnitLogModel& model, LogKind kind, const QString& fileName) {
  QString error;
  const auto format = TableFormatForFileName(fileName);
  EXPECT_TRUE(format.has_value());
  EXPECT_TRUE(SaveLogFile(
      fileName, format.value_or(TableFormat::Csv), kind,
      [&model](LogExporter& exporter) { return model.Export(exporter); }, &error))
      << error.toStdString();
  QFile file(fileName);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll().toStdString();
}

TEST(GoldenWindowSave, EachListSavesTheScriptedScanAsBefore) {
  // The two lists as the window keeps them, wired to the core as the window wires them.
  ScriptedScan script;
  CKeloScanCore& core = script.core();
  UnitLogModel messages(UnitLogModel::Kind::Messages);
  UnitLogModel found(UnitLogModel::Kind::FoundUnits);
  for (UnitLogModel* list : {&messages, &found}) {
    list->SetCore(&core);
    QObject::connect(&core, &CKeloScanCore::restarted, list, &UnitLogModel::Clear);
    QObject::connect(&core, &CKeloScanCore::adaptersListed, list,
                     [&core, list] { list->SetAdapters(core.State().Adapters()); });
    QObject::connect(&core, &CKeloScanCore::announcementsAccepted, list, &UnitLogModel::Add);
    for (const auto adapterSignal : {&CKeloScanCore::adapterChanged, &CKeloScanCore::adapterAdded})
      QObject::connect(&core, adapterSignal, list,
                       [&core, list](int index) { list->SetAdapter(*core.State().Adapter(index)); });
  }
  QObject::connect(&core, &CKeloScanCore::unitEventsReported, &found, &UnitLogModel::UnitsChanged);
  script.Play();
  script.End();

  const QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const struct {
    const char* goldenFile;
    const UnitLogModel& model;
    LogKind kind;
  } saves[] = {
      {"log.csv", messages, LogKind::Messages},
      {"log.jsonl", messages, LogKind::Messages},
      {"found.csv", found, LogKind::FoundUnits},
      {"found.jsonl", found, LogKind::FoundUnits},
  };
  for (const auto& save : saves) {
    SCOPED_TRACE(save.goldenFile);
    EXPECT_TRUE(MatchesGoldenFile(save.goldenFile,
                                  SavedFile(save.model, save.kind, folder.filePath(save.goldenFile))));
  }
}

}  // namespace

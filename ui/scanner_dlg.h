#pragma once

#include <QDialog>
#include <QList>
#include <memory>
#include <vector>

#include "adapter_list_model.h"
#include "kelo_version.h"
#include "scan_core.h"
#include "unit_log_model.h"

class EventCommands;
class FilterBar;
class InventorySession;
class NewestRowsBar;
class NotificationSender;
class UnitOpener;
class UnitNotifications;
class QCheckBox;
class QLabel;
class QAbstractScrollArea;
class QTableView;
class TemplateLayout;
class UniformRowView;
class WindowWebServing;

inline constexpr char kAppIconPath[] = ":/icons/keloscanner.svg";

// Object names of the window's controls, by which tests and benchmarks find them.
inline constexpr char IDOK_DONE[] = "IDOK";
inline constexpr char IDC_ADAPTER_LIST[] = "IDC_ADAPTER_LIST";
inline constexpr char IDC_RESTART[] = "IDC_RESTART";
inline constexpr char IDC_MESSAGE_LIST[] = "IDC_MESSAGE_LIST";
inline constexpr char IDC_FOUND_LIST[] = "IDC_FOUND_LIST";
inline constexpr char IDC_FOUND_COUNT[] = "IDC_FOUND_COUNT";
inline constexpr char IDC_STOP[] = "IDC_STOP";
inline constexpr char IDC_PLAY_SOUND[] = "IDC_PLAY_SOUND";
inline constexpr char IDC_FILTER[] = "IDC_FILTER";
inline constexpr char IDC_FILTER_COUNT[] = "IDC_FILTER_COUNT";
inline constexpr char IDC_NOT_SCANNED[] = "IDC_NOT_SCANNED";
inline constexpr char IDC_INVENTORY_PROBLEM[] = "IDC_INVENTORY_PROBLEM";
inline constexpr char IDC_NEWEST_BAR[] = "IDC_NEWEST_BAR";
inline constexpr char IDC_STOPPED[] = "IDC_STOPPED";
inline constexpr char IDC_WEB_STATUS[] = "IDC_WEB_STATUS";

// The scanner window: the adapter list, the message list and the found-unit list with its counter,
// and the Restart, Stop, Play Sound and Done controls. It shows what the scan core reports and hands
// the buttons to it; the core starts its automatic first scan when the window is first shown.
// Done (also Enter outside the unit lists), Escape (unless it clears the focused list's selection) and
// the close box end the dialog. Ctrl+F shows a filter field beside the counter that narrows both unit
// lists (FilterBar). While a list's top row is in view and nothing in it is selected, new rows scroll in
// on top; otherwise the rows in view stay where they are while rows are added above them, and a bar over
// the message list counts the new ones (NewestRowsBar). A sorted found-unit list never follows. Every
// list has a context menu (ListCommands); the unit lists' also open a unit, as a double-click or Enter on
// a row does (UnitOpenCommands), the adapter list's also chooses the adapters to scan (AdapterListMenu),
// the found-unit list's narrows the filter to one unit (UnitAnnouncementsCommand), sorts the list
// (FoundListSort), sets the silence threshold (SilenceThresholdCommand) and marks units in the inventory
// (InventoryCommands). What the window keeps across runs is in ScannerSettings: unless it is turned off
// there, the window keeps an inventory (InventorySession) of the units it hears, shows the expected ones
// not heard as missing rows, runs the configured commands for every inventory and unit-life event and,
// if asked to, tells missing, new and conflicting units as desktop notifications. An inventory that
// cannot be kept is named in a line under the lists; the scan goes on. After Stop, a line under the
// buttons says when (StopNotice). When the settings turn it on, the window serves the page, the JSON
// API and the metrics (WindowWebServing), from its start and again with each accepted settings dialog;
// a line under the buttons says where, or why not, while the scan goes on.
class CKeloScannerDlg : public QDialog {
  Q_OBJECT

 public:
  // `notifications`: where desktop notifications go, when the settings turn them on; null: the desktop's
  // notification service. `opener`: how units are opened; null: through the desktop.
  explicit CKeloScannerDlg(CKeloScanCore& core, QWidget* parent = nullptr,
                           NotificationSender* notifications = nullptr, UnitOpener* opener = nullptr);
  ~CKeloScannerDlg() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StartInventory(NotificationSender* notifications);
  void BuildControls(UnitOpener& opener);
  void ConnectCore();
  void ConnectInventory();
  void ShowInventoryProblem();
  // Serves on the web as the kept settings say, and says so under the buttons.
  void ApplyWebSettings();
  void OnRestarted();
  void OnAnnouncementsAccepted(const QList<AcceptedAnnouncement>& batch);
  void UpdateCounterTooltip();
  void SetCounterAccessibleName(int count);
  // The client width `list` had at the window's start size: the lists' columns keep their proportions
  // up to it and their text column takes what the list gained beyond it.
  int StartClientWidth(const QAbstractScrollArea* list) const;
  void SetAdapterColumnWidths();
  void ShowNotScanned(const std::vector<SkippedAddress>& skipped);
  // The found-unit list takes the message list's widths, whatever its own client width.
  void SetUnitLogColumnWidths();

  CKeloScanCore& m_core;
  // Made before the models and the controls, and gone after them: the models and the menu read it.
  std::unique_ptr<InventorySession> m_inventory;
  std::unique_ptr<EventCommands> m_eventCommands;
  std::unique_ptr<NotificationSender> m_ownNotificationSender;
  std::unique_ptr<UnitNotifications> m_notifications;
  std::unique_ptr<UnitOpener> m_ownOpener;
  // Made after the inventory session and gone before it: its source reads the session.
  std::unique_ptr<WindowWebServing> m_web;
  AdapterListModel m_adapters{m_core.State()};
  UnitLogModel m_messages{UnitLogModel::Kind::Messages, m_core};
  UnitLogModel m_found{UnitLogModel::Kind::FoundUnits, m_core};
  TemplateLayout* m_layout = nullptr;
  QTableView* m_listAdapters = nullptr;
  UniformRowView* m_listMessages = nullptr;
  UniformRowView* m_listFound = nullptr;
  QLabel* m_foundCount = nullptr;
  QLabel* m_notScanned = nullptr;        // the usable addresses that got no record
  QLabel* m_inventoryProblem = nullptr;  // why the inventory is not kept
  QLabel* m_webStatus = nullptr;         // where the window serves on the web, or why it does not
  QCheckBox* m_playSound = nullptr;
  FilterBar* m_filterBar = nullptr;
  NewestRowsBar* m_newestBar = nullptr;
  bool m_started = false;
};

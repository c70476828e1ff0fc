#include "scanner_dlg.h"

#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "adapter_list_menu.h"
#include "adapter_marker.h"
#include "desktop_notification_sender.h"
#include "desktop_unit_opener.h"
#include "display_text.h"
#include "event_commands.h"
#include "filter_bar.h"
#include "focus_ring.h"
#include "found_list_sort.h"
#include "inventory_command_event.h"
#include "inventory_commands.h"
#include "inventory_session.h"
#include "list_columns.h"
#include "list_commands.h"
#include "marker_tooltip_delegate.h"
#include "newest_rows_bar.h"
#include "scanner_settings.h"
#include "silence_threshold_command.h"
#include "stop_notice.h"
#include "template_layout.h"
#include "uniform_row_view.h"
#include "unit_announcements_command.h"
#include "unit_command_event.h"
#include "unit_notifications.h"
#include "unit_open_commands.h"
#include "window_web_serving.h"

namespace {

// The window's base size in layout units (DialogUnits); the rectangles below are laid out for it.
constexpr QSize kTemplateSize(789, 351);

// Room gained by resizing goes to the lists: across, the two lists on the left and the adapter list share it
// as their base widths do; down, the message list and the found-unit list share it likewise, and
// the adapter list takes all of it. Controls below or beside the lists move along with them.
constexpr double kLeftShare = 409.0 / (409.0 + 314.0);
constexpr double kMessageShare = 129.0 / (129.0 + 140.0);

// The smallest the window goes before it scrolls instead, in layout units. Down to it the controls move
// in a straight line from their template rectangles to their least ones (the second rectangle given to
// each): the margins narrow, the lists keep room for every field whole and a few rows, the adapter
// list for its column headers, Restart and Stop for their texts, and the find field's row for a long count.
constexpr QSize kLeastSize(514, 211);

const QColor kLabelBackground(255, 255, 200);

// The narrowest each unit-list column may be in `view`'s font: its widest possible text with the
// cell's margins, and for the text column its marker too.
std::array<int, 4> UnitColumnMinimum(const UniformRowView* view) {
  const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
  std::array<int, 4> minimum = UnitLogMinimumWidths(QFontMetricsF(view->font()), margins);
  minimum[0] += view->iconSize().width() + margins;
  return minimum;
}

// The narrowest each adapter-list column may be: its header's text, and for the address column its
// widest address with the marker beside it.
std::array<int, 3> AdapterColumnMinimum(const QTableView* view) {
  const QHeaderView* header = view->horizontalHeader();
  std::array<int, 3> minimum{};
  for (std::size_t i = 0; i < minimum.size(); ++i) minimum[i] = header->sectionSizeHint(static_cast<int>(i));
  const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
  const int address = static_cast<int>(std::ceil(
                          QFontMetricsF(view->font()).horizontalAdvance(QStringLiteral("255:255:255:255")))) +
                      1 + view->iconSize().width() + 2 * margins;
  minimum[AdapterListModel::AddressColumn] = std::max(minimum[AdapterListModel::AddressColumn], address);
  return minimum;
}

// Whether new rows scroll into `view` on top: only while its top row is in view and nothing is selected.
bool FollowsTop(const UniformRowView* view) {
  return view->topRow() == 0 && !view->selectionModel()->hasSelection();
}

// Keeps the rows in view where they are after `added` rows went in above them.
void KeepPlace(UniformRowView* view, bool followsTop, int added) {
  if (added <= 0) return;
  if (followsTop) {
    view->scrollTo(view->model()->index(0, 0), QAbstractItemView::EnsureVisible);
    return;
  }
  QScrollBar* bar = view->verticalScrollBar();
  bar->setValue(bar->value() + added);
}

// Each row of a list is a line of text or a marker, whichever is taller, and a little room.
int RowHeight(const QWidget* view) {
  return std::max(view->fontMetrics().height(), kMarkerCellSize.height()) + 4;
}

void SetUpList(QAbstractItemView* view, QAbstractItemModel* model, const char* name) {
  view->setObjectName(name);
  view->setModel(model);
  view->setTabKeyNavigation(false);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setIconSize(kMarkerCellSize);
}

// The adapter list: a table with its column headers.
QTableView* MakeAdapterList(QAbstractItemModel* model) {
  auto* view = new QTableView;
  SetUpList(view, model, IDC_ADAPTER_LIST);
  view->setShowGrid(false);
  view->setWordWrap(false);
  const int rowHeight = RowHeight(view);
  view->verticalHeader()->setMinimumSectionSize(rowHeight);
  view->verticalHeader()->setDefaultSectionSize(rowHeight);
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->hide();
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view->horizontalHeader()->setHighlightSections(false);
  return view;
}

// The message and found-unit lists: rows without headers, laid out by arithmetic, so that adding rows
// on top of a log of millions costs no more than adding them to a short one.
UniformRowView* MakeUnitList(QAbstractItemModel* model, const char* name) {
  auto* view = new UniformRowView;
  SetUpList(view, model, name);
  // Every tick repaints the rows in view, and shaping their text is most of that. Latin text is drawn
  // glyph by glyph without it; scripts that need shaping still get it. Only the strategy is set: the
  // family and size still follow the window's font.
  QFont unshaped;
  unshaped.setStyleStrategy(QFont::PreferNoShaping);
  view->setFont(unshaped);
  view->setRowHeight(RowHeight(view));
  return view;
}

QLabel* MakeStatic(const QString& text) {
  auto* label = new QLabel(text);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

template <class View, std::size_t N>
void ApplyWidths(View* view, const std::array<int, N>& widths) {
  for (std::size_t i = 0; i < N; ++i) view->setColumnWidth(static_cast<int>(i), widths[i]);
}

}  // namespace

CKeloScannerDlg::CKeloScannerDlg(CKeloScanCore& core, QWidget* parent, NotificationSender* notifications,
                                 UnitOpener* opener)
    : QDialog(parent), m_core(core) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowIcon(QIcon(kAppIconPath));
  setWindowTitle(QString::asprintf("KELO IP Scanner V%i.%i", kVersionMajor, kVersionMinor));
  // The inventory's tracker takes each of the core's reports first, so it is made before any control
  // that may restart the core connects to it.
  StartInventory(notifications);
  m_web = std::make_unique<WindowWebServing>(m_core, m_inventory.get());
  if (!opener) {
    m_ownOpener = std::make_unique<DesktopUnitOpener>();
    opener = m_ownOpener.get();
  }
  BuildControls(*opener);
  ConnectCore();
  ConnectInventory();
  ApplyWebSettings();
}

CKeloScannerDlg::~CKeloScannerDlg() {
  if (m_eventCommands) m_eventCommands->Finish();
  // The models read the inventory as they are destroyed with the controls: they let go of it first.
  m_found.SetInventory(nullptr);
}

void CKeloScannerDlg::StartInventory(NotificationSender* notifications) {
  const ScannerSettings settings;
  if (settings.InventoryEnabled())
    m_inventory = std::make_unique<InventorySession>(
        m_core,
        InventoryChoice{
            .enabled = true, .path = settings.InventoryPath(), .retentionDays = settings.RetentionDays()});
  if (const QStringList commands = settings.EventCommands(); !commands.isEmpty())
    m_eventCommands = std::make_unique<EventCommands>(commands, [](const QString& message) {
      std::fprintf(stderr, "keloscanner: %s\n", qUtf8Printable(message));
    });
  if (settings.DesktopNotifications()) {
    if (!notifications) {
      m_ownNotificationSender = std::make_unique<DesktopNotificationSender>();
      notifications = m_ownNotificationSender.get();
    }
    m_notifications = std::make_unique<UnitNotifications>(*notifications);
  }
}

void CKeloScannerDlg::BuildControls(UnitOpener& opener) {
  // The controls sit on a page that scrolls when the window is made smaller than the page can go.
  auto* page = new QWidget;
  auto* layout = new TemplateLayout(page, kTemplateSize);
  m_layout = layout;
  layout->setShrinkLimit(kTemplateSize - kLeastSize);
  auto* scroller = new QScrollArea;
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setFocusPolicy(Qt::NoFocus);  // the controls on the page take the focus, not the page
  scroller->setWidgetResizable(true);
  scroller->setWidget(page);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroller);

  // Made first, so it lies beneath every other control.
  auto* frame = new QFrame;
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  layout->addWidget(frame, QRect(7, 7, 775, 337), {.width = 1, .height = 1});
  layout->setLeastRect(frame, QRect(3, 7, 508, 197));

  auto* done = new QPushButton(tr("Done"));
  done->setObjectName(IDOK_DONE);
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(done, QRect(691, 305, 50, 14), {.x = 1, .y = 1});
  layout->setLeastRect(done, QRect(457, 165, 50, 14));

  m_listAdapters = MakeAdapterList(&m_adapters);
  m_listAdapters->setAccessibleName(tr("Network adapters"));
  layout->addWidget(m_listAdapters, QRect(453, 23, 314, 207),
                    {.x = kLeftShare, .width = 1 - kLeftShare, .height = 1});
  layout->setLeastRect(m_listAdapters, QRect(358, 23, 149, 67));

  m_notScanned = new QLabel;
  m_notScanned->setObjectName(IDC_NOT_SCANNED);
  m_notScanned->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_notScanned->setWordWrap(true);
  m_notScanned->hide();
  layout->addWidget(m_notScanned, QRect(453, 232, 314, 20),
                    {.x = kLeftShare, .width = 1 - kLeftShare, .y = 1});
  layout->setLeastRect(m_notScanned, QRect(358, 92, 149, 20));

  auto* restart = new QPushButton(tr("Restart"));
  restart->setObjectName(IDC_RESTART);
  connect(restart, &QPushButton::clicked, &m_core, &CKeloScanCore::OnBnClickedRestart);
  layout->addWidget(restart, QRect(478, 262, 99, 14), {.x = kLeftShare, .y = 1});
  layout->setLeastRect(restart, QRect(358, 122, 72, 14));

  auto* adaptersLabel = MakeStatic(tr("Network Adaptor List"));
  layout->addWidget(adaptersLabel, QRect(456, 12, 68, 8), {.x = kLeftShare}, TextFit::Widen);
  layout->setLeastRect(adaptersLabel, QRect(361, 12, 68, 8));

  m_listMessages = MakeUnitList(&m_messages, IDC_MESSAGE_LIST);
  m_listMessages->setAccessibleName(tr("Messages"));
  layout->addWidget(m_listMessages, QRect(25, 23, 409, 129), {.width = kLeftShare, .height = kMessageShare});
  layout->setLeastRect(m_listMessages, QRect(8, 23, 343, 62));

  auto* messagesLabel = MakeStatic(tr("Messages"));
  layout->addWidget(messagesLabel, QRect(31, 12, 32, 8), {}, TextFit::Widen);
  layout->setLeastRect(messagesLabel, QRect(12, 12, 32, 8));

  m_listFound = MakeUnitList(&m_found, IDC_FOUND_LIST);
  m_listFound->setAccessibleName(tr("Found units"));
  layout->addWidget(m_listFound, QRect(27, 179, 409, 140),
                    {.width = kLeftShare, .y = kMessageShare, .height = 1 - kMessageShare});
  layout->setLeastRect(m_listFound, QRect(8, 112, 343, 67));

  m_foundCount = new QLabel(tr("Found Units = 0"));
  m_foundCount->setObjectName(IDC_FOUND_COUNT);
  m_foundCount->setAlignment(Qt::AlignCenter);
  m_foundCount->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  m_foundCount->setAutoFillBackground(true);
  QPalette labelColours = m_foundCount->palette();
  labelColours.setColor(QPalette::Window, kLabelBackground);
  labelColours.setColor(QPalette::WindowText, Qt::black);
  m_foundCount->setPalette(labelColours);
  SetCounterAccessibleName(0);
  layout->addWidget(m_foundCount, QRect(27, 162, 107, 10), {.y = kMessageShare});
  layout->setLeastRect(m_foundCount, QRect(8, 95, 86, 10));

  m_inventoryProblem = new QLabel;
  m_inventoryProblem->setObjectName(IDC_INVENTORY_PROBLEM);
  m_inventoryProblem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_inventoryProblem->setTextFormat(Qt::PlainText);
  m_inventoryProblem->hide();
  layout->addWidget(m_inventoryProblem, QRect(27, 322, 409, 10), {.width = kLeftShare, .y = 1});
  layout->setLeastRect(m_inventoryProblem, QRect(8, 182, 343, 10));

  m_webStatus = new QLabel;
  m_webStatus->setObjectName(IDC_WEB_STATUS);
  m_webStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_webStatus->setTextFormat(Qt::PlainText);
  m_webStatus->hide();
  layout->addWidget(m_webStatus, QRect(453, 322, 314, 10),
                    {.x = kLeftShare, .width = 1 - kLeftShare, .y = 1});
  layout->setLeastRect(m_webStatus, QRect(358, 182, 149, 10));

  auto* stop = new QPushButton(tr("Stop"));
  stop->setObjectName(IDC_STOP);
  connect(stop, &QPushButton::clicked, &m_core, &CKeloScanCore::OnBnClickedStop);
  layout->addWidget(stop, QRect(642, 262, 99, 14), {.x = 1, .y = 1});
  layout->setLeastRect(stop, QRect(435, 122, 72, 14));

  auto* stopped = new StopNotice(m_core);
  stopped->setObjectName(IDC_STOPPED);
  connect(stop, &QPushButton::clicked, stopped, &StopNotice::ScanStopped);
  layout->addWidget(stopped, QRect(478, 280, 263, 20), {.x = kLeftShare, .width = 1 - kLeftShare, .y = 1});
  layout->setLeastRect(stopped, QRect(358, 140, 149, 20));

  m_playSound = new QCheckBox(tr("Play Sound"));
  m_playSound->setObjectName(IDC_PLAY_SOUND);
  connect(m_playSound, &QCheckBox::toggled, &m_core, &CKeloScanCore::SetPlaySound);
  layout->addWidget(m_playSound, QRect(478, 309, 51, 10), {.x = kLeftShare, .y = 1}, TextFit::Widen);
  layout->setLeastRect(m_playSound, QRect(358, 169, 51, 10));

  m_filterBar = new FilterBar(this, m_messages, m_found, m_listMessages);
  QLineEdit* filter = m_filterBar->Field();
  filter->setObjectName(IDC_FILTER);
  filter->setAccessibleName(tr("Find in the message and found-unit lists"));
  QLabel* filterCount = m_filterBar->Count();
  filterCount->setObjectName(IDC_FILTER_COUNT);
  // The count always gets the width its text needs; the field gives way.
  auto* findRow = new QWidget;
  auto* findLayout = new QHBoxLayout(findRow);
  findLayout->setContentsMargins(0, 0, 0, 0);
  findLayout->addWidget(filter, 1);
  findLayout->addWidget(filterCount);
  filterCount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  layout->addWidget(findRow, QRect(140, 158, 294, 14), {.width = kLeftShare, .y = kMessageShare});
  layout->setLeastRect(findRow, QRect(98, 91, 253, 14));

  // Tab follows what the eye does: down the left column (the message list, the find field, the found-unit
  // list), then down the right one (the adapter list, Restart, Stop, Play Sound, Done). Done still has
  // the focus when the window opens.
  const QList<QWidget*> tabOrder{m_listMessages, filter, m_listFound, m_listAdapters,
                                 restart,        stop,   m_playSound, done};
  for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
  done->setFocus();
  new FocusRing(this, tabOrder);

  new ListCommands(m_listAdapters, false, LogKind::Messages, {}, {});
  new AdapterListMenu(m_listAdapters, m_core);
  new ListCommands(
      m_listMessages, true, LogKind::Messages,
      [this](LogExporter& exporter) { return m_messages.Export(exporter); }, tr("messages"));
  new ListCommands(
      m_listFound, true,
      m_inventory && m_inventory->Error().isEmpty() ? LogKind::InventoryFoundUnits : LogKind::FoundUnits,
      [this](LogExporter& exporter) { return m_found.Export(exporter); }, tr("found-units"));
  new UnitOpenCommands({m_listMessages, m_listFound}, opener, this);
  new UnitAnnouncementsCommand(m_listFound, m_found, *m_filterBar);
  new FoundListSort(m_listFound, m_found);
  new SilenceThresholdCommand(m_listFound, m_core);
  auto* inventoryCommands = new InventoryCommands(m_listFound, m_found, m_inventory.get());
  connect(inventoryCommands, &InventoryCommands::settingsAccepted, this, &CKeloScannerDlg::ApplyWebSettings);
  if (m_notifications)
    connect(inventoryCommands, &InventoryCommands::episodesEnded, this,
            [this](const std::vector<UnitKey>& keys) { m_notifications->EndEpisodes(keys); });
  for (UniformRowView* list : {m_listMessages, m_listFound}) {
    list->setItemDelegate(new MarkerToolTipDelegate(list));
    list->installEventFilter(this);
  }

  m_newestBar = new NewestRowsBar(m_listMessages, [this] { return FollowsTop(m_listMessages); });
  m_newestBar->Bar()->setObjectName(IDC_NEWEST_BAR);

  m_listAdapters->viewport()->installEventFilter(this);
  m_listMessages->viewport()->installEventFilter(this);
  m_listFound->viewport()->installEventFilter(this);

  // Starts at the template's size, or at the screen's size where that is smaller.
  QSize start = layout->sizeHint();
  if (const QScreen* screen = this->screen()) start = start.boundedTo(screen->availableGeometry().size());
  resize(start);
}

void CKeloScannerDlg::ConnectCore() {
  // The models read the core's state; they are told here what changed, by record and unit.
  connect(&m_core, &CKeloScanCore::restarted, this, &CKeloScannerDlg::OnRestarted);
  connect(&m_core, &CKeloScanCore::adaptersListed, &m_adapters, &AdapterListModel::AdaptersListed);
  connect(&m_core, &CKeloScanCore::announcementsAccepted, this, &CKeloScannerDlg::OnAnnouncementsAccepted);
  connect(&m_core, &CKeloScanCore::foundCountChanged, m_foundCount, [this](int count, const QString& text) {
    m_foundCount->setText(text);
    SetCounterAccessibleName(count);
    UpdateCounterTooltip();
  });
  connect(&m_core, &CKeloScanCore::unitEventsReported, this, [this](const QList<UnitEvent>& events) {
    m_found.UnitsChanged(events);
    UpdateCounterTooltip();
  });
  connect(&m_core, &CKeloScanCore::droppedChanged, &m_adapters, &AdapterListModel::DroppedChanged);
  connect(&m_core, &CKeloScanCore::adapterChanged, &m_adapters, &AdapterListModel::AdapterChanged);
  connect(&m_core, &CKeloScanCore::adapterAdded, this, [this](int index) {
    m_adapters.AdapterAdded(index);
    m_listAdapters->scrollTo(m_adapters.index(0, 0), QAbstractItemView::EnsureVisible);
  });
  connect(&m_core, &CKeloScanCore::adaptersSkipped, this,
          [this] { ShowNotScanned(m_core.State().Skipped()); });
}

void CKeloScannerDlg::ConnectInventory() {
  if (m_eventCommands) {
    connect(&m_core, &CKeloScanCore::unitEventsReported, this, [this](const QList<UnitEvent>& events) {
      const QDateTime time = QDateTime::fromMSecsSinceEpoch(m_core.Now().wallMs);
      for (const UnitEvent& event : events)
        m_eventCommands->Run(UnitCommandEvent(m_core.State().Units(), event, time));
    });
  }
  if (!m_inventory) return;
  m_found.SetInventory(m_inventory.get());
  connect(m_inventory.get(), &InventorySession::eventsReported, this,
          [this](const std::vector<InventoryEvent>& events) {
            m_found.InventoryChanged();
            UpdateCounterTooltip();
            if (m_eventCommands)
              for (const InventoryEvent& event : events) m_eventCommands->Run(InventoryCommandEvent(event));
            if (m_notifications) m_notifications->Report(events);
          });
  connect(m_inventory.get(), &InventorySession::standingChanged, this, [this] {
    m_found.InventoryChanged();
    UpdateCounterTooltip();
  });
  connect(m_inventory.get(), &InventorySession::failed, this, [this] {
    ShowInventoryProblem();
    UpdateCounterTooltip();
  });
  ShowInventoryProblem();
  UpdateCounterTooltip();
}

void CKeloScannerDlg::ShowInventoryProblem() {
  QString text;
  if (const QString error = m_inventory->Error(); !error.isEmpty())
    text = error.front().toUpper() + error.mid(1);  // "the inventory FILE is not kept: REASON"
  else if (!m_inventory->Notice().isEmpty())
    text = m_inventory->Notice();
  m_inventoryProblem->setText(text);
  m_inventoryProblem->setToolTip(text);
  m_inventoryProblem->setVisible(!text.isEmpty());
}

void CKeloScannerDlg::ApplyWebSettings() {
  m_web->Apply(ScannerSettings().Web());
  const QString& text = m_web->Status();
  m_webStatus->setText(text);
  m_webStatus->setToolTip(text);
  m_webStatus->setVisible(!text.isEmpty());
}

void CKeloScannerDlg::ShowNotScanned(const std::vector<SkippedAddress>& skipped) {
  const QString text = QString::fromStdString(NotScannedText(skipped));
  m_notScanned->setText(text);
  m_notScanned->setToolTip(text);
  m_notScanned->setVisible(!text.isEmpty());
}

void CKeloScannerDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_started) return;
  m_started = true;
  m_core.Start();
}

bool CKeloScannerDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == m_listAdapters->viewport()) SetAdapterColumnWidths();
    if (watched == m_listMessages->viewport() || watched == m_listFound->viewport()) SetUnitLogColumnWidths();
  }
  if (event->type() == QEvent::FontChange && (watched == m_listMessages || watched == m_listFound))
    SetUnitLogColumnWidths();
  return QDialog::eventFilter(watched, event);
}

void CKeloScannerDlg::OnRestarted() {
  m_adapters.Clear();
  ShowNotScanned({});
  m_messages.Clear();
  m_found.Clear();
}

void CKeloScannerDlg::OnAnnouncementsAccepted(const QList<AcceptedAnnouncement>& batch) {
  const int messagesBefore = m_messages.rowCount();
  const int foundBefore = m_found.FoundRows();
  const bool messagesFollow = FollowsTop(m_listMessages);
  const bool foundFollows = FollowsTop(m_listFound);
  m_messages.Add(batch);
  m_found.Add(batch);
  KeepPlace(m_listMessages, messagesFollow, m_messages.rowCount() - messagesBefore);
  KeepPlace(m_listFound, foundFollows, m_found.FoundRows() - foundBefore);
  m_newestBar->RowsAdded(m_messages.rowCount() - messagesBefore);
  m_filterBar->RowsAdded();
}

void CKeloScannerDlg::UpdateCounterTooltip() {
  const UnitRegistry& units = m_core.State().Units();
  QString tip = tr("%1 found, %2 silent, %3 in conflict")
                    .arg(units.Count())
                    .arg(units.SilentCount())
                    .arg(units.ConflictCount());
  if (m_inventory && m_inventory->Error().isEmpty()) tip += tr(", %1 missing").arg(m_found.MissingRows());
  m_foundCount->setToolTip(tip);
}

void CKeloScannerDlg::SetCounterAccessibleName(int count) {
  m_foundCount->setAccessibleName(tr("Found units: %1").arg(count));
}

int CKeloScannerDlg::StartClientWidth(const QAbstractScrollArea* list) const {
  return list->viewport()->width() - std::max(0, list->width() - m_layout->baseGeometry(list).width());
}

void CKeloScannerDlg::SetAdapterColumnWidths() {
  ApplyWidths(m_listAdapters,
              AdapterColumnWidths(m_listAdapters->viewport()->width(), StartClientWidth(m_listAdapters),
                                  AdapterColumnMinimum(m_listAdapters)));
}

void CKeloScannerDlg::SetUnitLogColumnWidths() {
  // Each list is measured in its own font; the found-unit list narrows only its text column where its
  // client area is narrower (its own scroll bar, say) than the message list's.
  const auto widths =
      UnitLogColumnWidths(m_listMessages->viewport()->width(), StartClientWidth(m_listMessages),
                          UnitColumnMinimum(m_listMessages));
  ApplyWidths(m_listMessages, widths);
  const auto foundMinimum = UnitColumnMinimum(m_listFound);
  std::array<int, 4> found = widths;
  for (std::size_t i = 1; i < found.size(); ++i) found[i] = std::max(found[i], foundMinimum[i]);
  ApplyWidths(m_listFound, FitTextColumn(found, m_listFound->viewport()->width(), foundMinimum));
}

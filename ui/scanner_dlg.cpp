#include "scanner_dlg.h"

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <algorithm>

#include "adapter_marker.h"
#include "display_text.h"
#include "list_columns.h"
#include "template_layout.h"

namespace {

// The template's size in dialog units.
constexpr QSize kTemplateSize(789, 351);

// Room gained by resizing goes to the lists: across, the two lists on the left and the adapter list share it
// as their template widths do; down, the message list and the found-unit list share it likewise, and
// the adapter list takes all of it. Controls below or beside the lists move along with them.
constexpr double kLeftShare = 409.0 / (409.0 + 314.0);
constexpr double kMessageShare = 129.0 / (129.0 + 140.0);

const QColor kLabelBackground(255, 255, 200);

// The interface names the user chose to skip, kept across runs.
const QString kSkippedAdaptersKey = QStringLiteral("adapters/skipped");

QSettings Settings() {
  return QSettings(QStringLiteral("keloscanner"), QStringLiteral("keloscanner"));
}

// An interface name as a glob that matches just that name.
std::string LiteralGlob(const std::string& name) {
  std::string glob;
  for (const char c : name) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') glob.push_back('\\');
    glob.push_back(c);
  }
  return glob;
}

AdapterFilter SkippingNames(const QStringList& names) {
  AdapterFilter filter;
  for (const QString& name : names) filter.skip.push_back(AdapterPattern{LiteralGlob(name.toStdString())});
  return filter;
}

QTableView* MakeList(QAbstractItemModel* model, const char* name, bool showHeader) {
  auto* view = new QTableView;
  view->setObjectName(name);
  view->setModel(model);
  view->setShowGrid(false);
  view->setWordWrap(false);
  view->setTabKeyNavigation(false);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setIconSize(kMarkerCellSize);
  // Fixed row heights: inserting on top of a long log must not lay out every row again. Rows are as
  // compact as a report view's: a line of text or a marker, whichever is taller, and a little room.
  const int rowHeight = std::max(view->fontMetrics().height(), kMarkerCellSize.height()) + 4;
  view->verticalHeader()->setMinimumSectionSize(rowHeight);
  view->verticalHeader()->setDefaultSectionSize(rowHeight);
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->hide();
  view->horizontalHeader()->setVisible(showHeader);
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view->horizontalHeader()->setHighlightSections(false);
  return view;
}

QLabel* MakeStatic(const QString& text) {
  auto* label = new QLabel(text);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

template <std::size_t N>
void ApplyWidths(QTableView* view, const std::array<int, N>& widths) {
  for (std::size_t i = 0; i < N; ++i) view->setColumnWidth(static_cast<int>(i), widths[i]);
}

}  // namespace

CKeloScannerDlg::CKeloScannerDlg(CKeloScanCore& core, QWidget* parent) : QDialog(parent), m_core(core) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowIcon(QIcon(kAppIconPath));
  setWindowTitle(QString::asprintf("KELO IP Scanner V%i.%i", kVersionMajor, kVersionMinor));
  BuildControls();
  ConnectCore();
  m_core.SetAdapterFilter(SkippingNames(Settings().value(kSkippedAdaptersKey).toStringList()));
}

void CKeloScannerDlg::BuildControls() {
  auto* layout = new TemplateLayout(this, kTemplateSize);

  // Made first, so it lies beneath every other control.
  auto* frame = new QFrame;
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  layout->addWidget(frame, QRect(7, 7, 775, 337), {.width = 1, .height = 1});

  auto* done = new QPushButton(tr("Done"));
  done->setObjectName(IDOK_DONE);
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(done, QRect(691, 305, 50, 14), {.x = 1, .y = 1});

  m_listAdapters = MakeList(&m_adapters, IDC_ADAPTER_LIST, true);
  layout->addWidget(m_listAdapters, QRect(453, 23, 314, 207),
                    {.x = kLeftShare, .width = 1 - kLeftShare, .height = 1});

  m_notScanned = new QLabel;
  m_notScanned->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_notScanned->setWordWrap(true);
  m_notScanned->hide();
  layout->addWidget(m_notScanned, QRect(453, 232, 314, 20),
                    {.x = kLeftShare, .width = 1 - kLeftShare, .y = 1});
  m_listAdapters->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_listAdapters, &QWidget::customContextMenuRequested, this, &CKeloScannerDlg::ShowAdapterMenu);

  auto* restart = new QPushButton(tr("Restart"));
  restart->setObjectName(IDC_RESTART);
  connect(restart, &QPushButton::clicked, &m_core, &CKeloScanCore::OnBnClickedRestart);
  layout->addWidget(restart, QRect(478, 262, 99, 14), {.x = kLeftShare, .y = 1});

  layout->addWidget(MakeStatic(tr("Network Adaptor List")), QRect(456, 12, 68, 8), {.x = kLeftShare},
                    TextFit::Widen);

  m_listMessages = MakeList(&m_messages, IDC_MESSAGE_LIST, false);
  layout->addWidget(m_listMessages, QRect(25, 23, 409, 129), {.width = kLeftShare, .height = kMessageShare});

  layout->addWidget(MakeStatic(tr("Messages")), QRect(31, 12, 32, 8), {}, TextFit::Widen);

  m_listFound = MakeList(&m_found, IDC_FOUND_LIST, false);
  layout->addWidget(m_listFound, QRect(27, 179, 409, 140),
                    {.width = kLeftShare, .y = kMessageShare, .height = 1 - kMessageShare});

  m_foundCount = new QLabel(tr("Found Units = 0"));
  m_foundCount->setObjectName(IDC_FOUND_COUNT);
  m_foundCount->setAlignment(Qt::AlignCenter);
  m_foundCount->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  m_foundCount->setAutoFillBackground(true);
  QPalette labelColours = m_foundCount->palette();
  labelColours.setColor(QPalette::Window, kLabelBackground);
  labelColours.setColor(QPalette::WindowText, Qt::black);
  m_foundCount->setPalette(labelColours);
  layout->addWidget(m_foundCount, QRect(27, 162, 107, 10), {.y = kMessageShare});

  auto* stop = new QPushButton(tr("Stop"));
  stop->setObjectName(IDC_STOP);
  connect(stop, &QPushButton::clicked, &m_core, &CKeloScanCore::OnBnClickedStop);
  layout->addWidget(stop, QRect(642, 262, 99, 14), {.x = 1, .y = 1});

  m_playSound = new QCheckBox(tr("Play Sound"));
  m_playSound->setObjectName(IDC_PLAY_SOUND);
  connect(m_playSound, &QCheckBox::toggled, &m_core, &CKeloScanCore::SetPlaySound);
  layout->addWidget(m_playSound, QRect(478, 309, 51, 10), {.x = kLeftShare, .y = 1}, TextFit::Widen);

  // Tab order of the template.
  setTabOrder(done, m_listAdapters);
  setTabOrder(m_listAdapters, restart);
  setTabOrder(restart, m_listMessages);
  setTabOrder(m_listMessages, m_listFound);
  setTabOrder(m_listFound, stop);
  setTabOrder(stop, m_playSound);

  m_listAdapters->viewport()->installEventFilter(this);
  m_listMessages->viewport()->installEventFilter(this);
}

void CKeloScannerDlg::ConnectCore() {
  connect(&m_core, &CKeloScanCore::restarted, this, &CKeloScannerDlg::OnRestarted);
  connect(&m_core, &CKeloScanCore::adaptersListed, &m_adapters, &AdapterListModel::SetAdapters);
  connect(&m_core, &CKeloScanCore::announcementsAccepted, this, &CKeloScannerDlg::OnAnnouncementsAccepted);
  connect(&m_core, &CKeloScanCore::foundCountChanged, m_foundCount,
          [this](int, const QString& text) { m_foundCount->setText(text); });
  connect(&m_core, &CKeloScanCore::droppedChanged, &m_adapters, &AdapterListModel::SetDropped);
  connect(&m_core, &CKeloScanCore::adapterChanged, &m_adapters, &AdapterListModel::UpdateAdapter);
  connect(&m_core, &CKeloScanCore::adapterAdded, this, [this](const ListedAdapter& adapter) {
    m_adapters.AddAdapter(adapter);
    m_listAdapters->scrollTo(m_adapters.index(0, 0), QAbstractItemView::EnsureVisible);
  });
  connect(&m_core, &CKeloScanCore::adaptersSkipped, this, &CKeloScannerDlg::ShowNotScanned);
}

void CKeloScannerDlg::ShowNotScanned(const std::vector<SkippedAddress>& skipped) {
  const QString text = QString::fromStdString(NotScannedText(skipped));
  m_notScanned->setText(text);
  m_notScanned->setToolTip(text);
  m_notScanned->setVisible(!text.isEmpty());
}

void CKeloScannerDlg::ShowAdapterMenu(const QPoint& position) {
  QSettings settings = Settings();
  QStringList skipped = settings.value(kSkippedAdaptersKey).toStringList();
  const QModelIndex row = m_listAdapters->indexAt(position);
  QString name;
  if (row.isValid())
    name = QString::fromStdString(m_core.AdapterName(row.data(AdapterListModel::AdapterIndexRole).toInt()));

  QMenu menu(this);
  QAction* skip = menu.addAction(tr("Skip this adapter"));
  skip->setEnabled(!name.isEmpty());
  QAction* every = menu.addAction(tr("Scan every adapter"));
  every->setEnabled(!skipped.isEmpty());
  const QAction* chosen = menu.exec(m_listAdapters->viewport()->mapToGlobal(position));
  if (chosen == skip && !skipped.contains(name))
    skipped.append(name);
  else if (chosen == every)
    skipped.clear();
  else
    return;
  settings.setValue(kSkippedAdaptersKey, skipped);
  // The table is made afresh without (or with) the adapter, as Restart makes it.
  m_core.SetAdapterFilter(SkippingNames(skipped));
  m_core.OnBnClickedRestart();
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
    if (watched == m_listMessages->viewport()) SetUnitLogColumnWidths();
  }
  return QDialog::eventFilter(watched, event);
}

void CKeloScannerDlg::OnRestarted() {
  m_adapters.Clear();
  ShowNotScanned({});
  m_messages.Clear();
  m_found.Clear();
}

void CKeloScannerDlg::OnAnnouncementsAccepted(const QList<AcceptedAnnouncement>& batch) {
  const int foundBefore = m_found.rowCount();
  m_messages.Add(batch);
  m_found.Add(batch);
  m_listMessages->scrollTo(m_messages.index(0, 0), QAbstractItemView::EnsureVisible);
  if (m_found.rowCount() != foundBefore)
    m_listFound->scrollTo(m_found.index(0, 0), QAbstractItemView::EnsureVisible);
}

void CKeloScannerDlg::SetAdapterColumnWidths() {
  ApplyWidths(m_listAdapters, AdapterColumnWidths(m_listAdapters->viewport()->width()));
}

void CKeloScannerDlg::SetUnitLogColumnWidths() {
  const auto widths = UnitLogColumnWidths(m_listMessages->viewport()->width());
  ApplyWidths(m_listMessages, widths);
  ApplyWidths(m_listFound, widths);
}

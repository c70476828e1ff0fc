/*
 * Shows the inventory, event command and web settings in a form and writes them back when
 * accepted. The constructor fills the fields from the stored settings; from then on the edits live
 * only in the widgets. OK leads to accept, which checks the commands and then the web choice, and
 * stores the whole form only if both pass. A failed check shows its message in the form and leaves
 * the dialog open, and Cancel stores nothing.
 */
#include "inventory_settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "command_words.h"
#include "inventory_store.h"
#include "scanner_settings.h"

namespace {

// The upper limit of the retention field, in days: just under a hundred years.
constexpr int kMaxRetentionDays = 36500;

// Gives the lines that hold more than blanks, each otherwise as typed: "a", an empty line and " b"
// give "a" and " b", with the leading blank kept.
QStringList CommandLines(const QPlainTextEdit& edit) {
  QStringList lines;
  for (const QString& line : edit.toPlainText().split(QLatin1Char('\n')))
    if (!line.trimmed().isEmpty()) lines << line;
  return lines;
}

}  // namespace

InventorySettingsDialog::InventorySettingsDialog(QWidget* parent)
    : QDialog(parent),
      m_enabled(new QCheckBox(tr("Keep an inventory of the units heard"))),
      m_path(new QLineEdit),
      m_browse(new QPushButton(tr("Choose…"))),
      m_retention(new QSpinBox),
      m_commands(new QPlainTextEdit),
      m_notifications(new QCheckBox(tr("Show desktop notifications for missing, new and conflicting units"))),
      m_serve(new QCheckBox(tr("Serve on the web"))),
      m_address(new QLineEdit),
      m_tokenFile(new QLineEdit),
      m_browseTokenFile(new QPushButton(tr("Browse…"))),
      m_metricsOpen(new QCheckBox(tr("Serve the metrics without the token"))),
      m_metricsUnits(new QCheckBox(tr("Give every unit its own metrics series"))),
      m_problem(new QLabel) {
  setObjectName(QStringLiteral("InventorySettingsDialog"));
  setWindowTitle(tr("Inventory settings"));
  const ScannerSettings settings;

  m_enabled->setChecked(settings.InventoryEnabled());
  m_path->setText(settings.InventoryPath());
  // An empty path field stands for the default file, shown here as a hint; the field itself stays
  // empty and is stored so.
  m_path->setPlaceholderText(QDir::toNativeSeparators(InventoryStore::DefaultPath()));
  m_path->setClearButtonEnabled(true);
  connect(m_browse, &QPushButton::clicked, this, &InventorySettingsDialog::ChooseFile);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(m_path, 1);
  pathRow->addWidget(m_browse);

  m_retention->setRange(0, kMaxRetentionDays);
  m_retention->setSuffix(tr(" days"));
  // The special text replaces the number at the range's minimum, so 0 reads "for ever" and 1 reads
  // "1 days".
  m_retention->setSpecialValueText(tr("for ever"));
  m_retention->setValue(settings.RetentionDays());

  // toggled reports only changes, and the box was ticked from the settings before these
  // connections exist, so the first state is set by hand.
  for (QWidget* control : std::initializer_list<QWidget*>{m_path, m_browse, m_retention}) {
    control->setEnabled(m_enabled->isChecked());
    connect(m_enabled, &QCheckBox::toggled, control, &QWidget::setEnabled);
  }

  // One stored command per line, the form that CommandLines takes apart again on accepting.
  m_commands->setPlainText(settings.EventCommands().join(QLatin1Char('\n')));
  m_commands->setPlaceholderText(tr("One command per line, e.g. logger -t keloscanner"));
  // Tab would otherwise be typed into the text, and the keyboard could not leave the field with
  // it.
  m_commands->setTabChangesFocus(true);
  m_notifications->setChecked(settings.DesktopNotifications());

  const WebChoice web = settings.Web();
  m_serve->setObjectName(kWebServeField);
  m_serve->setChecked(web.serve);
  m_address->setObjectName(kWebAddressField);
  m_address->setText(web.address);
  // A default-constructed choice supplies the address shown as a hint.
  m_address->setPlaceholderText(WebChoice().address);
  m_address->setToolTip(tr("[ADDR:]PORT: an IPv4 address, or an IPv6 address in brackets, and a port"));
  m_tokenFile->setObjectName(kWebTokenFileField);
  m_tokenFile->setText(web.tokenFile);
  m_tokenFile->setPlaceholderText(tr("None (the loopback only)"));
  m_tokenFile->setClearButtonEnabled(true);
  connect(m_browseTokenFile, &QPushButton::clicked, this, &InventorySettingsDialog::ChooseTokenFile);
  auto* tokenRow = new QHBoxLayout;
  tokenRow->addWidget(m_tokenFile, 1);
  tokenRow->addWidget(m_browseTokenFile);
  m_metricsOpen->setObjectName(kWebMetricsOpenField);
  m_metricsOpen->setChecked(web.metricsOpen);
  m_metricsUnits->setObjectName(kWebMetricsUnitsField);
  m_metricsUnits->setChecked(web.metricsUnits);
  // These follow the web box as the inventory fields follow theirs. Disabling a field keeps its
  // contents, so ChosenWeb still reads them and they are stored along with the box unticked.
  for (QWidget* control : std::initializer_list<QWidget*>{m_address, m_tokenFile, m_browseTokenFile,
                                                          m_metricsOpen, m_metricsUnits}) {
    control->setEnabled(m_serve->isChecked());
    connect(m_serve, &QCheckBox::toggled, control, &QWidget::setEnabled);
  }

  m_problem->setWordWrap(true);
  // Stays hidden until accept has a problem to tell.
  m_problem->hide();
  auto* note =
      new QLabel(tr("Inventory changes take effect the next time KeloScanner starts; web changes at once."));
  note->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // accept is virtual, so OK runs the checks of this class before the dialog can close.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Being the dialog's layout, the form makes the dialog the parent of the widgets added to it,
  // including those created without one, so they are deleted with it.
  auto* form = new QFormLayout(this);
  form->addRow(m_enabled);
  form->addRow(tr("File:"), pathRow);
  form->addRow(tr("Keep events and unexpected units for:"), m_retention);
  form->addRow(tr("Run for every event:"), m_commands);
  form->addRow(m_notifications);
  form->addRow(m_serve);
  form->addRow(tr("Listen on:"), m_address);
  form->addRow(tr("Token file:"), tokenRow);
  form->addRow(m_metricsOpen);
  form->addRow(m_metricsUnits);
  form->addRow(note);
  form->addRow(m_problem);
  form->addRow(buttons);
}

void InventorySettingsDialog::ChooseFile() {
  // With no path typed, choosing starts at the default file.
  const QString current = m_path->text().isEmpty() ? InventoryStore::DefaultPath() : m_path->text();
  // A save dialog, because the file need not exist yet. It does not ask about overwriting, since
  // picking an existing inventory only puts its path into the field.
  const QString chosen = QFileDialog::getSaveFileName(this, tr("Inventory file"), current,
                                                      tr("Inventory (*.sqlite);;All files (*)"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
  // A cancelled file dialog returns an empty string, and the path already there is kept.
  if (!chosen.isEmpty()) m_path->setText(chosen);
}

void InventorySettingsDialog::ChooseTokenFile() {
  // An open dialog, because the token file has to exist to be picked.
  const QString chosen = QFileDialog::getOpenFileName(this, tr("Token file"), m_tokenFile->text());
  if (!chosen.isEmpty()) m_tokenFile->setText(chosen);
}

WebChoice InventorySettingsDialog::ChosenWeb() const {
  // Blanks around the address are dropped; the token file's path is taken exactly as typed, since
  // blanks can belong to a file name.
  return WebChoice{.serve = m_serve->isChecked(),
                   .address = m_address->text().trimmed(),
                   .tokenFile = m_tokenFile->text(),
                   .metricsOpen = m_metricsOpen->isChecked(),
                   .metricsUnits = m_metricsUnits->isChecked()};
}

void InventorySettingsDialog::accept() {
  const QStringList commands = CommandLines(*m_commands);
  // Each command must split into words before anything is stored. A line such as echo "a, with its
  // quote left open, is named in the message and ends the attempt; later lines are not looked at
  // until the next OK.
  for (const QString& command : commands) {
    if (!SplitCommandWords(command)) {
      m_problem->setText(tr("This command has a quote that is not closed or ends in \\: %1").arg(command));
      m_problem->show();
      return;
    }
  }
  // The same value is checked and then stored, so what goes into the settings is what passed.
  const WebChoice web = ChosenWeb();
  if (const QString error = ParseWebChoice(web).error; !error.isEmpty()) {
    m_problem->setText(error);
    m_problem->show();
    return;
  }
  // Writing starts only after both checks, so a refused form leaves the stored settings untouched.
  ScannerSettings settings;
  settings.SetInventoryEnabled(m_enabled->isChecked());
  settings.SetInventoryPath(m_path->text());
  settings.SetRetentionDays(m_retention->value());
  settings.SetEventCommands(commands);
  settings.SetDesktopNotifications(m_notifications->isChecked());
  settings.SetWeb(web);
  // Closes the dialog with the result Accepted, and comes last so that whoever waits on exec finds
  // the new settings in place.
  QDialog::accept();
}

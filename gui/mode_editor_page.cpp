/*
 * Lets the operator compose a mode in two device lists and moves modes between those lists, the
 * mode store and other mode files. m_modeName and m_modeStored say what is being edited and change
 * together in showModeName. A refresh or a deletion leads to a new mode, a load or a successful
 * save to a stored one. After the store may have changed, listModes refills the combo, and it runs
 * after showModeName because it selects the name set there. Store and transfer failures are shown
 * to the operator in dialogs.
 */
#include "gui/mode_editor_page.h"

#include <QEvent>
#include <QFileDialog>
#include <QStringList>

#include "gui/box_changes.h"
#include "gui/console_context.h"
#include "gui/device_list_pair.h"
#include "gui/drop_down_combo.h"
#include "gui/list_rows.h"
#include "gui/message_dialogs.h"
#include "gui/mode_selection.h"
#include "gui/save_mode_dialog.h"
#include "log/logger.h"
#include "modes/mode_transfer.h"
#include "ui_mode_editor_page.h"

namespace orbel {

namespace {

// The name of a mode that has not been stored yet.
const char* const kNewMode = "NEW_MODE";

// How many clashing names the question lists before it only counts the rest.
constexpr int kListedClashes = 8;

QString chooseModeFile(QWidget* parent, bool forExport) {
    const QString filter = "Mode files (*.xml *.XML);;All files (*)";
    return forExport ? QFileDialog::getSaveFileName(parent, "Export modes", {}, filter)
                     : QFileDialog::getOpenFileName(parent, "Import modes", {}, filter);
}

// Joins at most eight names for a question: ten clashes give eight names and "and 2 more", while
// exactly eight are listed without a tail.
QString listedNames(const std::vector<std::string>& names) {
    QStringList listed;
    for (const std::string& name : names) {
        if (listed.size() == kListedClashes) {
            listed << QString("and %1 more").arg(names.size() - kListedClashes);
            break;
        }
        listed << QString::fromStdString(name);
    }
    return listed.join(", ");
}

}  // namespace

ModeEditorPage::ModeEditorPage(ConsoleContext& context, QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_ui(std::make_unique<::Ui::ModeEditorPage>()),
      m_modeStore(context.modeFilePath, context.log),
      m_chooseFile(chooseModeFile) {
    m_ui->setupUi(this);
    m_ui->modeFileLabel->setToolTip(QString::fromStdString(m_modeStore.path()));
    // The label gets its real width only when the page is laid out, so the path is fitted again at
    // each resize.
    m_ui->modeFileLabel->installEventFilter(this);
    fitModeFileLabel();
    m_lists =
        new DeviceListPair(m_ui->txList, m_ui->rxList, m_context.registry, m_context.log, this);
    // A mode is composed here, not sent: its differences from the boxes are the point.
    m_lists->setMarkUnsent(false);
    // The change source may be null, in which case no redraw is connected.
    if (m_context.changes != nullptr) {
        connect(m_context.changes, &BoxChanges::boxChanged, this, [this](const Mac& mac) {
            if (!m_modeStored) m_lists->redrawBox(mac);
        });
    }

    connect(m_ui->saveModeButton, &QPushButton::clicked, this, &ModeEditorPage::saveMode);
    connect(m_ui->deleteModeButton, &QPushButton::clicked, this, &ModeEditorPage::deleteMode);
    // Loading follows the closing of the list, not a change of index, so listModes can refill and
    // reselect without replacing the rows being edited.
    connect(m_ui->modeCombo, &DropDownComboBox::listClosed, this,
            &ModeEditorPage::loadSelectedMode);
    connect(m_ui->importModesButton, &QPushButton::clicked, this, &ModeEditorPage::importModes);
    connect(m_ui->exportModesButton, &QPushButton::clicked, this, &ModeEditorPage::exportModes);
    m_context.log.debug("mode OnInitDialog\n");
}

ModeEditorPage::~ModeEditorPage() = default;

// Drops whatever was being edited, including changes that were not saved, and starts again from
// the registry.
void ModeEditorPage::refresh() {
    m_lists->showRegistry();
    showModeName(kNewMode, false);
    // This leaves the combo without a selection unless a mode is stored under the name NEW_MODE
    // itself.
    listModes(m_modeName);
}

// Name, stored flag and delete button must agree, so changes of state go through here. The flag
// also decides whether a box change redraws the rows.
void ModeEditorPage::showModeName(const QString& name, bool stored) {
    m_modeName = name;
    m_modeStored = stored;
    m_ui->modeNameLabel->setText(m_modeName);
    m_ui->deleteModeButton->setEnabled(stored);
}

void ModeEditorPage::listModes(const QString& name) {
    fillModeCombo(m_ui->modeCombo, m_modeStore, ModeOrder::FileOrder, name, m_context, this);
}

void ModeEditorPage::loadSelectedMode() {
    const QString name = m_ui->modeCombo->currentText();
    // The list can close with no entry selected, and the page then stays as it is.
    if (name.isEmpty()) return;
    showModeName(name, true);
    // loadModeIntoLists only adds rows, so the lists have to be reset before it runs.
    m_lists->resetColumns();
    loadModeIntoLists(m_modeStore, m_modeName, m_ui->txList, m_ui->rxList, this);
}

void ModeEditorPage::saveMode() {
    SaveModeDialog dialog(m_modeStore.path(), m_modeName, m_context.log, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const QString name = dialog.name();
    const std::string stored = name.toStdString();
    const ListRows txRows(m_ui->txList);
    const ListRows rxRows(m_ui->rxList);
    // The save dialog has settled whether the name replaces a stored mode; the page only picks the
    // matching store call.
    const ModeStoreResult saved = dialog.replacesStored()
                                      ? m_modeStore.replaceMode(stored, txRows, rxRows)
                                      : m_modeStore.addMode(stored, txRows, rxRows);
    // A save that did not reach the file leaves the page as it was, so it is not taken as saved.
    if (!reportModeFileChange(saved, QString("The mode \"%1\" was not saved.").arg(name), this)) {
        return;
    }
    // From here the rows belong to a stored mode, so later box changes no longer redraw them.
    showModeName(name, true);
    listModes(m_modeName);
    m_context.log.debug("mode name , name is %s \n", m_modeName.toUtf8().constData());
}

void ModeEditorPage::deleteMode() {
    if (!askQuestion(this, "are you sure delete " + m_modeName)) {
        m_context.log.debug("del mod cancle\n");
        return;
    }
    const ModeStoreResult removed = m_modeStore.removeMode(m_modeName.toStdString());
    // A mode that is no longer stored is as good as deleted.
    if (removed.code != ModeStoreCode::NotFound &&
        !reportModeFileChange(removed, QString("The mode \"%1\" was not deleted.").arg(m_modeName),
                              this)) {
        return;
    }
    refresh();
}

bool ModeEditorPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->modeFileLabel && event->type() == QEvent::Resize) fitModeFileLabel();
    // The resize is only observed; the event still goes on to the label.
    return QWidget::eventFilter(watched, event);
}

void ModeEditorPage::fitModeFileLabel() {
    // Elision starts from the full path each time, never from the shortened text, so widening the
    // label brings the hidden part back.
    QLabel* label = m_ui->modeFileLabel;
    const QString text = "Mode file: " + QString::fromStdString(m_modeStore.path());
    label->setText(
        label->fontMetrics().elidedText(text, Qt::ElideMiddle, label->contentsRect().width()));
}

// Reading, looking for clashes and asking all come before the store is changed, so a failure in
// the first two imports nothing.
void ModeEditorPage::importModes() {
    const QString file = m_chooseFile(this, false);
    if (file.isEmpty()) return;
    std::vector<TransferredMode> modes;
    ModeTransferResult result = readModeFile(file.toStdString(), m_modeStore, m_context.log, modes);
    std::vector<std::string> clashes;
    // Clashes are looked for only in a file that was read, which lets one test below report a
    // failure of either step.
    if (result) result = clashingNames(modes, m_modeStore, clashes);
    if (!result) {
        showReport(this, "Nothing was imported. " + QString::fromStdString(result.description()));
        return;
    }
    // Keeping the stored modes is the default, used when nothing clashes and when the operator
    // presses Cancel. Cancel answers only the question of replacing; the import still runs.
    NameClash clash = NameClash::KeepOurs;
    if (!clashes.empty() &&
        askQuestion(this, "are you sure change " + listedNames(clashes) +
                              "?\nOK replaces the stored modes, Cancel keeps them.")) {
        clash = NameClash::ReplaceOurs;
    }
    // The qualification is needed because the member function of the same name hides the free
    // function.
    result = orbel::importModes(modes, m_modeStore, clash);
    showReport(this, "Import from " + file + ":\n" + QString::fromStdString(result.description()));
    listModes(m_modeName);
}

// Works from the mode store, not from the lists, so edits on the page that were not saved are not
// exported.
void ModeEditorPage::exportModes() {
    const QString file = m_chooseFile(this, true);
    if (file.isEmpty()) return;
    const ModeTransferResult result =
        orbel::exportModes(m_modeStore, file.toStdString(), m_context.log);
    showReport(this, result ? QString("%1 modes exported to %2.").arg(result.exported).arg(file)
                            : QString::fromStdString(result.description()));
}

}  // namespace orbel

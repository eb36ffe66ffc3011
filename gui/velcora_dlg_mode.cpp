/*
 * Lets the user compose a mode from a Tx and an Rx list and store, reload or delete it in the mode
 * file. Activating the page fills the lists from the registry and starts a new mode; picking a
 * stored one in the combo puts its rows there instead. m_modeName links the steps: the save dialog
 * receives it, a delete removes it and the combo is refilled with it. Edits stay in the lists
 * until a save hands their rows to the store.
 */
#include "gui/velcora_dlg_mode.h"

#include "gui/closeup_combo.h"
#include "gui/device_list.h"
#include "gui/list_editor.h"
#include "gui/list_rows.h"
#include "gui/message_dialogs.h"
#include "gui/mode_selection.h"
#include "gui/registry_rows.h"
#include "gui/save_mode_dialog.h"
#include "net/diag.h"
#include "ui_dialog_153.h"

namespace {

// Ids of the in-place drop-downs of this page's lists.
constexpr int kTxComboId = 1010;
constexpr int kRxComboId = 1012;

// The name of a mode that has not been stored yet.
const char* const kNewMode = "NEW_MODE";

}  // namespace

// The order matters: setupUi creates the widgets the pointers are taken from, and the editors are
// built on those lists before their signals are connected. The lists end up with columns but no
// rows; OnSetActive fills them.
CVelcoraDlg_MODE::CVelcoraDlg_MODE(QWidget* parent)
    : PropertyPage("Pre edit mode", parent),
      m_ui(std::make_unique<Ui::Dialog153>()),
      m_modeStore(defaultModeFilePath()) {
    m_ui->setupUi(this);
    m_List_Tx = m_ui->listTx;
    m_List_Rx = m_ui->listRx;
    m_cmbMode = m_ui->comboSelectMode;
    m_List_Tx_Edit = new ListEditor(m_List_Tx, kTxComboId, NumberChoices::FreeOnly, this);
    m_List_Rx_Edit = new ListEditor(m_List_Rx, kRxComboId, NumberChoices::All, this);

    connect(m_ui->buttonSaveMode, &QPushButton::clicked, this,
            &CVelcoraDlg_MODE::OnBnClickedSaveMode);
    connect(m_ui->buttonDelMode, &QPushButton::clicked, this,
            &CVelcoraDlg_MODE::OnBnClickedDelMode);
    connect(m_cmbMode, &CloseUpComboBox::closedUp, this, &CVelcoraDlg_MODE::OnCbnCloseupSelectMode);
    connect(m_List_Tx, &DeviceList::cellClick, this, &CVelcoraDlg_MODE::OnNMClickList1);
    connect(m_List_Tx, &DeviceList::cellDoubleClick, this, &CVelcoraDlg_MODE::OnNMDblclkListTx);
    connect(m_List_Tx_Edit, &ListEditor::comboClosedUp, this, &CVelcoraDlg_MODE::OnCbnCloseUp);
    connect(m_List_Rx, &DeviceList::cellClick, this, &CVelcoraDlg_MODE::OnNMClickListRx);
    connect(m_List_Rx, &DeviceList::cellDoubleClick, this, &CVelcoraDlg_MODE::OnNMDblclkListRx);
    connect(m_List_Rx_Edit, &ListEditor::comboClosedUp, this,
            &CVelcoraDlg_MODE::OnListCbnRxCloseUp);
    OnInitDialog();
    initListColumns();
}

// Defaulted here, where Ui::Dialog153 is complete; the header only declares it, and unique_ptr
// cannot delete an incomplete type.
CVelcoraDlg_MODE::~CVelcoraDlg_MODE() = default;

void CVelcoraDlg_MODE::OnInitDialog() { IptvLog("mode OnInitDialog\n"); }

// Starts over on each activation, so list edits that were not saved are gone. The name is set
// before the combo is filled, because the combo is given m_modeName.
bool CVelcoraDlg_MODE::OnSetActive() {
    initCListCtrl();
    showModeName(kNewMode, false);
    initCmbModeList(m_modeName);
    return true;
}

void CVelcoraDlg_MODE::showModeName(const QString& name, bool stored) {
    m_modeName = name;
    m_ui->labelModeName->setText(m_modeName);
    m_ui->buttonDelMode->setEnabled(stored);
}

void CVelcoraDlg_MODE::initListColumns() {
    initDeviceListColumns(m_List_Tx, ListKind::Tx);
    initDeviceListColumns(m_List_Rx, ListKind::Rx);
}

void CVelcoraDlg_MODE::initCListCtrl() {
    initListColumns();
    fillListsFromRegistry(m_List_Tx, m_List_Rx);
}

void CVelcoraDlg_MODE::initCmbModeList(const QString& name) {
    fillModeCombo(m_cmbMode, m_modeStore, ModeOrder::FileOrder, name, this);
}

void CVelcoraDlg_MODE::OnCbnCloseupSelectMode() {
    const QString name = m_cmbMode->currentText();
    // With no text there is no mode to load, and the page keeps its name and rows.
    if (name.isEmpty()) return;
    showModeName(name, true);
    // Emptying the lists first makes the stored rows replace the ones shown.
    initListColumns();
    loadModeIntoLists(m_modeStore, m_modeName, m_List_Tx, m_List_Rx, this);
}

void CVelcoraDlg_MODE::OnBnClickedSaveMode() {
    SaveModeDialog dialog(m_modeStore.path(), m_modeName, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const QString name = dialog.name();
    const std::string stored = name.toStdString();
    const ListRows txRows(m_List_Tx);
    const ListRows rxRows(m_List_Rx);
    // The dialog's answer picks the call: overwrite the stored node of that name, or add a new
    // one.
    const ModeStoreResult saved = dialog.replacesStored()
                                      ? m_modeStore.replaceXmlModeNode(stored, txRows, rxRows)
                                      : m_modeStore.addXmlModeNode(stored, txRows, rxRows);
    // A save that did not reach the file leaves the page as it was, so it is not taken as saved.
    if (!reportModeFileChange(saved, QString("The mode \"%1\" was not saved.").arg(name), this)) {
        return;
    }
    // Reached once the save has been reported as good: deletion becomes possible, and the refilled
    // combo can show a newly added name.
    showModeName(name, true);
    initCmbModeList(m_modeName);
    IptvLog("mode name , name is %s \n", m_modeName.toUtf8().constData());
}

void CVelcoraDlg_MODE::OnBnClickedDelMode() {
    if (!askQuestion(this, "are you sure delete " + m_modeName)) {
        IptvLog("del mod cancle\n");
        return;
    }
    const ModeStoreResult removed = m_modeStore.removeXmlModeNode(m_modeName.toStdString());
    // A mode that is no longer stored is as good as deleted.
    if (removed.code != ModeStoreCode::NotFound &&
        !reportModeFileChange(removed, QString("The mode \"%1\" was not deleted.").arg(m_modeName),
                              this)) {
        return;
    }
    // Returns the page to a new mode, with registry rows, deletion disabled and the combo refilled
    // from the changed store. NotFound lands here without a message, since the && above stops
    // before the report.
    OnSetActive();
}

void CVelcoraDlg_MODE::OnNMClickList1(int row, int column) {
    IptvLog("OnNMClickList1 \n");
    m_List_Tx_Edit->click(row, column);
}

void CVelcoraDlg_MODE::OnNMDblclkListTx(int row, int column) {
    IptvLog("OnNMDblclkListTx \n");
    m_List_Tx_Edit->doubleClick(row, column);
}

void CVelcoraDlg_MODE::OnCbnCloseUp() {
    IptvLog("OnCbnCloseUp\n");
    m_List_Tx_Edit->closeUp();
}

void CVelcoraDlg_MODE::OnNMClickListRx(int row, int column) {
    IptvLog("OnNMClickList1 \n");
    m_List_Rx_Edit->click(row, column);
}

void CVelcoraDlg_MODE::OnNMDblclkListRx(int row, int column) {
    IptvLog("OnNMDblclkListRx \n");
    m_List_Rx_Edit->doubleClick(row, column);
}

void CVelcoraDlg_MODE::OnListCbnRxCloseUp() {
    IptvLog("OnListCbnRxCloseUp\n");
    m_List_Rx_Edit->closeUp();
}

#pragma once

#include <QString>
#include <memory>

#include "modes/mode_store.h"
#include "gui/property_page.h"

namespace Ui {
class Dialog153;
}

class CloseUpComboBox;
class DeviceList;
class ListEditor;
class QLabel;
class QPushButton;

// The "Pre edit mode" page (template 153), where modes are composed: the registry's devices or
// a stored mode's rows, edited in place, stored under a name or deleted. It never talks to a
// box. Two states: a new mode ("NEW_MODE", "DEL MODE" disabled) and a stored one.
class CVelcoraDlg_MODE : public PropertyPage {
    Q_OBJECT
public:
    explicit CVelcoraDlg_MODE(QWidget* parent = nullptr);
    ~CVelcoraDlg_MODE() override;

    bool OnSetActive() override;

    // Empties both lists and builds their columns anew.
    void initListColumns();
    // initListColumns, then both lists from the registry.
    void initCListCtrl();
    // Refills the "Select Mode" combo in mode-file order, selecting name if it is stored.
    void initCmbModeList(const QString& name);

    // Handlers of the page's controls.
    void OnBnClickedSaveMode();
    void OnBnClickedDelMode();
    void OnCbnCloseupSelectMode();
    void OnNMClickList1(int row, int column);
    void OnNMDblclkListTx(int row, int column);
    void OnCbnCloseUp();
    void OnNMClickListRx(int row, int column);
    void OnNMDblclkListRx(int row, int column);
    void OnListCbnRxCloseUp();

    QString modeName() const { return m_modeName; }
    const ZR_Xml_Parse& modeStore() const { return m_modeStore; }
    DeviceList* txList() const { return m_List_Tx; }
    DeviceList* rxList() const { return m_List_Rx; }
    ListEditor* txEditor() const { return m_List_Tx_Edit; }
    ListEditor* rxEditor() const { return m_List_Rx_Edit; }

private:
    void OnInitDialog();
    // Shows name in label 1139 as the mode being edited; a stored mode can be deleted.
    void showModeName(const QString& name, bool stored);

    std::unique_ptr<Ui::Dialog153> m_ui;
    DeviceList* m_List_Tx;
    ListEditor* m_List_Tx_Edit;
    DeviceList* m_List_Rx;
    ListEditor* m_List_Rx_Edit;
    QString m_modeName;
    ZR_Xml_Parse m_modeStore;
    CloseUpComboBox* m_cmbMode;
};

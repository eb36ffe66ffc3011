#pragma once

#include <QDialog>

// Results of a modal dialog and of the sheet.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// A modal dialog that ends with 1 on OK and with 2 on Cancel, Escape or the close box.
// Without a parent it is owned by the active window, as the console's dialogs are.
class ModalDialog : public QDialog {
    Q_OBJECT
public:
    explicit ModalDialog(QWidget* parent = nullptr);

    void accept() override;
    void reject() override;

protected:
    // Runs once, when the dialog is first shown.
    virtual void OnInitDialog() {}
    void showEvent(QShowEvent* event) override;

private:
    bool m_initialised = false;
};

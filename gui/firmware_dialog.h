#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "device/batch_upload.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace orbel {

struct ConsoleContext;
class DeviceRegistry;

// The boxes chosen for an upgrade: all of one kind, or a reason why none are.
struct FirmwareSelection {
    std::vector<BatchTarget> targets;
    BoxKind kind = BoxKind::Rx;
    QString problem;
};

// The boxes of the selected Tx and Rx rows (MAC texts), as the registry knows them. Refused
// with a message when rows of both lists or none are selected.
FirmwareSelection firmwareSelection(const DeviceRegistry& registry,
                                    const std::vector<std::string>& txMacs,
                                    const std::vector<std::string>& rxMacs);

// "Upgrade Firmware": sends one image to the chosen boxes of one kind, several at once, as one
// task of the window's box tasks. Each box's row shows its progress and state, a bar the whole
// batch; "Stop" ends the batch at the next chunk or reading, and the end shows each box's
// result and the summary. The window stays responsive throughout.
class FirmwareDialog : public QDialog {
    Q_OBJECT
public:
    FirmwareDialog(ConsoleContext& context, FirmwareSelection selection, QWidget* parent = nullptr);
    ~FirmwareDialog() override;

    // Starts the batch with the image file typed or chosen; a problem with it is shown instead.
    void start();
    // Asks the running batch to stop.
    void stop();
    bool running() const { return m_running; }
    // Enter does not close the dialog; Escape and the close box stop a running batch first.
    void accept() override {}
    void reject() override;

signals:
    // The batch has ended and every box's result is shown.
    void batchFinished(const QString& summary);

private:
    void chooseFile();
    void showProgress();
    void finish();
    FirmwareType imageType() const;

    ConsoleContext& m_context;
    FirmwareSelection m_selection;
    QComboBox* m_type;
    QLineEdit* m_file;
    QTableWidget* m_boxes;
    QProgressBar* m_overall;
    QLabel* m_summary;
    QPushButton* m_startStop;
    std::shared_ptr<BatchUpload> m_batch;
    QTimer m_refresh;
    bool m_running = false;
};

// Opens the dialog for the selected rows, or says why it cannot.
void runFirmwareDialog(ConsoleContext& context, const std::vector<std::string>& txMacs,
                       const std::vector<std::string>& rxMacs, QWidget* parent);

}  // namespace orbel

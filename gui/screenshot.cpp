#include "gui/screenshot.h"

#include <QDialog>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "net/diag.h"
#include "gui/control_id.h"
#include "gui/velcora_dlg.h"

namespace {

constexpr int kStartScanId = 1002;
// A scan that has not ended by then will not: give up rather than hang the demo.
constexpr int kGiveUpMs = 120000;

}  // namespace

ScreenshotRun::ScreenshotRun(QWidget* window, CVelcoraDlg* page)
    : m_window(window), m_file(qEnvironmentVariable("ZELVAN_ORBEL_SCREENSHOT")) {
    if (m_file.isEmpty()) return;
    m_ok = false;
    connect(page, &CVelcoraDlg::scanFinished, this, &ScreenshotRun::save);
    QTimer::singleShot(0, page, [page] {
        if (auto* start = controlById<QPushButton>(page, kStartScanId)) start->click();
    });
    QTimer::singleShot(kGiveUpMs, this, [this] {
        IptvLog("screenshot: the scan did not end\n");
        m_window->close();
    });
}

void ScreenshotRun::save() {
    m_ok = m_window->grab().save(m_file, "PNG");
    IptvLog("screenshot %s: %s\n", m_ok ? "saved" : "not saved", m_file.toUtf8().constData());
    m_window->close();
}

#include "gui/screenshot.h"

#include <QPixmap>
#include <QTimer>

#include "gui/scan_page.h"
#include "log/logger.h"

namespace orbel {

namespace {

// A scan that has not ended by then will not: give up rather than hang the demo.
constexpr int kGiveUpMs = 120000;

}  // namespace

ScreenshotRun::ScreenshotRun(QWidget* window, ScanPage* page, Logger& log)
    : m_window(window), m_log(log), m_file(qEnvironmentVariable("ZELVAN_ORBEL_SCREENSHOT")) {
    if (m_file.isEmpty()) return;
    m_ok = false;
    // The picture shows the boxes' status too, which is read once the scan is over.
    connect(page, &ScanPage::statusShown, this, &ScreenshotRun::save);
    QTimer::singleShot(0, page, &ScanPage::startScan);
    QTimer::singleShot(kGiveUpMs, this, [this] {
        m_log.warning("screenshot: the scan did not end\n");
        m_window->close();
    });
}

void ScreenshotRun::save() {
    m_ok = m_window->grab().save(m_file, "PNG");
    m_log.info("screenshot %s: %s\n", m_ok ? "saved" : "not saved", m_file.toUtf8().constData());
    m_window->close();
}

}  // namespace orbel

#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace orbel {

class Logger;
class ScanPage;

// The demo's picture: when ZELVAN_ORBEL_SCREENSHOT names a PNG file, the console runs one scan
// as soon as the window is up, saves the window to that file after the final display and
// closes. Without the variable it does nothing.
class ScreenshotRun : public QObject {
    Q_OBJECT
public:
    // Saves window once page has scanned and shown the boxes' status.
    ScreenshotRun(QWidget* window, ScanPage* page, Logger& log);

    // True when the picture was saved (or none was asked for).
    bool succeeded() const { return m_ok; }

private:
    void save();

    QWidget* m_window;
    Logger& m_log;
    QString m_file;
    bool m_ok = true;
};

}  // namespace orbel

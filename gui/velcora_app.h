#pragma once

#include <QApplication>

// The application: start-up builds the sheet and its pages, opens the network side, runs the
// sheet modally and closes the transport when the window is closed.
class CVelcoraApp : public QApplication {
    Q_OBJECT
public:
    CVelcoraApp(int& argc, char** argv);

    // Runs the whole console; returns false, so the process ends when the sheet has closed.
    bool InitInstance();
};

/*
 * Loads the resources and icon, assembles a two-page sheet, starts the console, then runs the
 * sheet inside InitInstance, which returns false only after exec has come back.
 */
#include "ui/velcora_app.h"

#include <QIcon>

#include "core/console_session.h"
#include "modes/velcora_dlg_mode.h"
#include "ui/console_resources.h"
#include "ui/my_property_sheet.h"
#include "ui/screenshot.h"
#include "ui/velcora_dlg.h"

CVelcoraApp::CVelcoraApp(int& argc, char** argv) : QApplication(argc, argv) {}

bool CVelcoraApp::InitInstance() {
    initConsoleResources();
    setWindowIcon(QIcon(":/app_icon.png"));
    // The framework's settings key; the console stores nothing under it.
    setOrganizationName("Local AppWizard-Generated Applications");

    auto* dlg = new CVelcoraDlg();
    auto* dlgMode = new CVelcoraDlg_MODE();
    CMyPropertySheet sheet("Zelvan Orbel Control center tool 3.0", nullptr, 0);
    sheet.AddPage(dlg);
    sheet.AddPage(dlgMode);

    LocalInterface localInterface{};
    IptvStartConsole(&localInterface);

    // Replaces the longer title given to the constructor; this text has 27 characters, so the cut
    // at 63 leaves it whole.
    sheet.setWindowTitle(QString("Zelvan Orbel Control center").left(63));
    ScreenshotRun screenshot(&sheet, dlg);
    if (sheet.exec() == IDCANCEL) IptvStopConsole();
    return false;
}

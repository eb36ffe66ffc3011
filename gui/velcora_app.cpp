/*
 * Puts the console together in a fixed order: resources before the icon taken from them, both
 * pages before the network side starts, and the modal sheet last.
 */
#include "gui/velcora_app.h"

#include <QIcon>

#include "net/console_session.h"
#include "gui/velcora_dlg_mode.h"
#include "gui/console_resources.h"
#include "gui/my_property_sheet.h"
#include "gui/screenshot.h"
#include "gui/velcora_dlg.h"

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

    sheet.setWindowTitle(QString("Zelvan Orbel Control center").left(63));
    // With a picture asked for, the scan is queued on a zero timer and begins once exec runs the
    // event loop.
    ScreenshotRun screenshot(&sheet, dlg);
    if (sheet.exec() == IDCANCEL) IptvStopConsole();
    return false;
}

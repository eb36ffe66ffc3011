#include "gui/velcora_app.h"

int main(int argc, char** argv) {
    CVelcoraApp theApp(argc, argv);
    theApp.InitInstance();
    return 0;
}

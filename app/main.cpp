#include "gui/console_app.h"

int main(int argc, char** argv) { return orbel::runConsole(argc, argv); }

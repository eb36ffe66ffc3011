// orbelctl: the console's device operations and mode store from a shell.
#include "orbelctl_app.h"

int main(int argc, char** argv) { return orbel::runOrbelctl(argc, argv); }

#pragma once

namespace orbel {

// Runs the console: the application, the window and the network side; returns when the window
// has been closed, with the process's exit code.
int runConsole(int& argc, char** argv);

}  // namespace orbel

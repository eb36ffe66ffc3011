#pragma once

namespace orbel {

// orbelctl's whole command line: builds every subcommand, parses argv and runs the one named,
// writing to cliOut() and cliErr(). Returns the exit code: 0 success, 1 a box did not answer or
// refused (or the operation failed), 2 a usage error.
int runCommandLine(int argc, const char* const* argv);

}  // namespace orbel

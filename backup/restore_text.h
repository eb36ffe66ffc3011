#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backup/restore_apply.h"

namespace orbel {

// The lines the operator reads about a restore, shared by orbelctl and the window. Each line that
// holds a name goes through show (terminalText on a terminal); without it, as it is.
using LineShow = std::string (*)(std::string_view);

// Per box its title and verdict, then its changes indented; a last line sums up.
std::string planText(const std::vector<BoxPlan>& plans, LineShow show = nullptr);
// Per box what became of each change and of its restart; a last line sums up.
std::string reportText(const std::vector<BoxReport>& reports, const std::vector<BoxPlan>& plans,
                       LineShow show = nullptr);

// Whether every box of the plans can be restored (found, of its kind, answering).
bool allReady(const std::vector<BoxPlan>& plans);

}  // namespace orbel

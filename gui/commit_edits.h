#pragma once

#include <QString>

#include "modes/commit.h"

namespace orbel {

// The warning text for an Update whose commands did not all succeed (or that was cancelled):
// at most maxLines commands of each kind are listed, the rest counted.
QString updateWarningText(const UpdateResult& result, int maxLines);

}  // namespace orbel

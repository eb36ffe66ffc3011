#pragma once

#include <QString>

#include "modes/commit.h"

class QWidget;

namespace orbel {

class DeviceList;

// The scan page's "Update": every value of the two lists that differs from the registry goes to
// its box, and each acknowledged one is written back. When some were not acknowledged the
// operator is told which boxes and values were not applied; otherwise nothing is shown.
UpdateResult commitListEdits(DeviceList* txList, DeviceList* rxList, QWidget* page);

// The warning text for an Update whose commands did not all succeed; at most maxLines of them
// are listed, the rest counted.
QString updateWarningText(const UpdateResult& result, int maxLines);

}  // namespace orbel

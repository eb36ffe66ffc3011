#pragma once

#include <string>
#include <vector>

#include "backup/backup_file.h"
#include "backup/box_settings.h"

namespace orbel {

// Why address cannot go to the box mac: each found box of another MAC that holds it, one reason
// each ("address 10.77.1.5 is held by the box 024F0A4D0101"); empty when none does. Setup Ip and
// orbelctl set-ip refuse the same way as a restore.
std::vector<std::string> heldAddressProblems(const Ipv4& address, const Mac& mac,
                                             const std::vector<FoundBox>& found);

// Every value a restore would send, checked before anything is: a file whose entries hold a
// name, number or network a box cannot take, or an address another box already answers at, is
// refused whole, so that no box is left half restored. Each refusal is one line naming the box
// of the file and why ("Cam (024F0A4D0101): name holds the control character U+001B").

// The refusals of a whole restore: every box of the file with its network settings. found is
// the last scan's boxes (none before a scan: then only the values are checked).
std::vector<std::string> restoreRefusals(const Backup& backup, const std::vector<FoundBox>& found);

// The refusals of giving the file's box from to the found box to (its network settings only
// withNetwork). A from the file does not hold is left to planCopy.
std::vector<std::string> copyRefusals(const Backup& backup, const Mac& from, const Mac& to,
                                      const std::vector<FoundBox>& found, bool withNetwork);

}  // namespace orbel

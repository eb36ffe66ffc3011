#pragma once

#include <optional>

#include "protocol/address.h"

namespace orbel {

// Which known box an address belongs to. A box may answer from another address than the one its
// discovery record names (a second address, a new address it took at once, a renewed lease), so
// the book also remembers where boxes have answered from.
class AddressBook {
public:
    virtual ~AddressBook() = default;
    // The MAC of the known box that holds address or has answered from it; none when no known
    // box does.
    virtual std::optional<Mac> macAt(const Ipv4& address) const = 0;
    // The box with mac answered from address: from now on address is one of that box's.
    virtual void answeredFrom(const Mac& mac, const Ipv4& address) = 0;
};

}  // namespace orbel

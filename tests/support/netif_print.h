// How gtest shows an adapter address record in a failure message.
#pragma once

#include <ostream>

#include "winsys/netif.h"

namespace winsys {

inline void PrintTo(const ZTAddr& a, std::ostream* os) {
  *os << "{" << a.Iface << " " << a.IP.to_string() << " " << a.CIDR << " "
      << (a.Broadcast ? a.Broadcast->to_string() : "-") << "}";
}

}  // namespace winsys

// Placeholder: the printer list cache.
#pragma once

#include <chrono>
#include <memory>

#include "rprint/spool.h"

namespace rprint {

std::shared_ptr<Spooler> Cached(std::shared_ptr<Spooler> s, std::chrono::milliseconds ttl);
bool IsCached(const Spooler& s);

}  // namespace rprint

// The printer list cache: a Spooler in front of another one that keeps the
// last printer list, so that the many callers asking for it are answered
// from memory.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "rprint/spool.h"

namespace rprint {

struct CacheOptions {
  using Clock = std::chrono::steady_clock;
  // How long Printers waits for the first list before it answers with an
  // empty one.
  Clock::duration firstWait = std::chrono::seconds(25);
  // The clock that ages the list (the wait above always uses real time).
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // Tests only: called (without the lock) when a caller begins to wait for
  // the first list.
  std::function<void()> TEST_onWait;
};

// A cache around spooler whose list is refreshed when it is older than ttl.
//  - Printers waits only for the first list (at most firstWait, then an
//    empty list and no error); after that it answers at once and starts a
//    background refresh of a list older than ttl, counted from the end of
//    the last refresh. One refresh runs at a time.
//  - A failed first listing is returned to every caller until a refresh
//    succeeds; a refresh that fails after a good list keeps the good list.
//  - Callers get copies. PrintRaw, CurrentDoc and DriverPackage go straight
//    to spooler.
// A refresh still running when the cache is destroyed ends on its own; it
// keeps what it uses alive.
std::shared_ptr<Spooler> Cached(std::shared_ptr<Spooler> spooler,
                                std::chrono::steady_clock::duration ttl, CacheOptions opts = {});

// Whether s was made by Cached (and so needs no second cache in front).
bool IsCached(const Spooler& s);

}  // namespace rprint

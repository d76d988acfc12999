#include "rprint/host.h"

namespace rprint {

void Host::handleDriver(base::HttpRequest& r, base::HttpResponse& w) {
  auto p = sharedPrinter(r, w);
  if (!p) return;
  w.Send(404, "text/plain; charset=utf-8", "404 page not found\n");
}

}  // namespace rprint

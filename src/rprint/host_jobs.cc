#include "rprint/host.h"

namespace rprint {

bool Host::routeJobs(base::HttpRequest&, base::HttpResponse&) { return false; }

}  // namespace rprint

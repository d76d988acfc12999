#include "rprint/spool.h"

namespace rprint {

base::Json ToJson(const PrinterInfo& p) {
  return base::Json{{"name", p.Name},     {"driver", p.Driver}, {"port", p.Port},
                    {"status", p.Status}, {"online", p.Online}, {"jobs", p.Jobs},
                    {"default", p.Default}};
}

}  // namespace rprint

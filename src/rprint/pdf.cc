#include "rprint/pdf.h"

namespace rprint {

base::Json ToJson(const PrinterCaps& c) {
  return base::Json{{"duplex", c.Duplex},
                    {"color", c.Color},
                    {"media", base::Json(c.Media.empty() ? base::Json::array() : base::Json(c.Media))},
                    {"sources", base::Json(c.Sources.empty() ? base::Json::array() : base::Json(c.Sources))}};
}

}  // namespace rprint

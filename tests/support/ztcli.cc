#include "support/ztcli.h"

#include "base/file.h"
#include "base/proc.h"

namespace testsupport {

void ZeroTierStandIn::SetState(const base::Json& state) {
  (void)base::WriteFile(base::JoinPath(dir_, "state.json"), base::EncodeJSON(state, 2));
}

base::Json ZeroTierStandIn::State() const {
  auto text = base::ReadFile(base::JoinPath(dir_, "state.json"));
  if (!text) return base::Json::object();
  auto j = base::ParseJSON(*text);
  return j ? *j : base::Json::object();
}

std::vector<base::Json> ZeroTierStandIn::Calls() const {
  std::vector<base::Json> out;
  auto text = base::ReadFile(base::JoinPath(dir_, "calls"));
  if (!text) return out;
  size_t start = 0;
  while (start < text->size()) {
    size_t nl = text->find('\n', start);
    if (nl == std::string::npos) nl = text->size();
    if (auto j = base::ParseJSON(text->substr(start, nl - start))) out.push_back(*j);
    start = nl + 1;
  }
  return out;
}

ZeroTierStandIn::~ZeroTierStandIn() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second.empty()) (void)base::Unsetenv(it->first);
    else (void)base::Setenv(it->first, it->second);
  }
}

}  // namespace testsupport

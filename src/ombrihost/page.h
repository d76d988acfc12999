// The settings page and its icon, embedded from src/ombrihost/page at build
// time (cmake/gen_embed.py).
#pragma once

#include <string_view>

namespace embedded {

extern const std::string_view kIndexHtml;  // page/index.html
extern const std::string_view kIconPng;    // page/icon.png

}  // namespace embedded

#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace testsupport {

// Printer data shaped like what a PCL XL driver sends for office pages:
// a PJL header, then per page downloaded glyph bitmaps, text set one
// character at a time with relative cursor moves, ruled boxes, and a
// dithered raster logo in run-length rows. Deflate shrinks it about as
// much as real driver output (4 to 6 times). The same seed gives the
// same bytes on every platform.
inline std::string PrinterData(size_t size, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::string s =
      "\x1b%-12345X@PJL SET RENDERMODE=COLOR\n@PJL SET RESOLUTION=600\n"
      "@PJL ENTER LANGUAGE = PCLXL\n) HP-PCL XL;2;0;Comment office document\n";
  auto u16 = [&](unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  static const char* words[] = {"Invoice ", "quantity ", "price ", "total ", "发票 ", "合计 ",
                                "item ",    "VAT ",      "date ",  "2024-",  "net ",  "due "};
  for (int page = 0; s.size() < size; ++page) {
    s += "\xc0\x01\xf8\x26\xc0\x02\xf8\x25\x43";  // BeginPage: orientation, media
    // Glyphs of this page's font: 12x24 bitmaps, a few stray pixels apart.
    for (int g = 0; g < 40; ++g) {
      s += "\xc1";
      u16(0x20 + g);
      s += "\xf8\xa2\xc8\xc1";
      u16(48);
      for (int row = 0; row < 24; ++row) {
        unsigned bits = ((g * 2654435761u) >> (row % 13)) & 0xFFF;
        if (rng() % 8 == 0) bits ^= 1u << (rng() % 12);
        u16(bits);
      }
      s += "\x55";  // ReadChar
    }
    // Text lines: every character placed on its own, as drivers do.
    for (int line = 0; line < 60 && s.size() < size; ++line) {
      std::string text;
      while (text.size() < 70) {
        text += words[rng() % 12];
        text += std::to_string(rng() % 10000);
        text += ' ';
      }
      for (unsigned char c : text) {
        s += "\xc8\xc0\x01";
        s += static_cast<char>(c);
        s += "\xf8\xab\xa8\xd3";
        u16(25 + (c % 7) * 4 + (rng() % 3));
        u16(line == 0 ? 100 : 0);
        s += "\xf8\x4c\x6b";
      }
    }
    // Ruled boxes of the form.
    for (int r = 0; r < 20; ++r) {
      s += "\xd1";
      u16(200 + r * 50);
      u16(300 + (rng() % 4) * 600);
      s += "\xf8\x45\xd1";
      u16(4600);
      u16(rng() % 2 ? 2 : 4);
      s += "\xf8\x42\x83";  // Rectangle
    }
    // A dithered logo, 160 rows of 480 pixels, each row run-length coded.
    s += "\xb0\xfa";
    std::string image;
    for (int row = 0; row < 160; ++row) {
      std::string raw(480, '\0');
      for (int x = 0; x < 480; ++x) {
        int shade = (x * 255 / 480 + row) & 0xFF;
        raw[x] = static_cast<char>(shade > static_cast<int>(rng() % 256) ? 0xFF : 0x00);
      }
      for (size_t x = 0; x < raw.size();) {
        size_t run = 1;
        while (x + run < raw.size() && run < 128 && raw[x + run] == raw[x]) ++run;
        if (run > 2) {
          image += static_cast<char>(257 - run);
          image += raw[x];
          x += run;
        } else {
          size_t lit = std::min<size_t>(raw.size() - x, 8);
          image += static_cast<char>(lit - 1);
          image.append(raw, x, lit);
          x += lit;
        }
      }
    }
    uint32_t n = static_cast<uint32_t>(image.size());
    u16(n & 0xFFFF);
    u16(n >> 16);
    s += image;
    s += "\xb2\x44";  // EndImage, EndPage
  }
  s.resize(size);
  return s;
}

}  // namespace testsupport

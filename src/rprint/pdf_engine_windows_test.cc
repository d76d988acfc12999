// The Windows numbers behind the driver-answer reader, by the SDK's own
// names, so that a wrong number cannot hide behind a test that copies it.
#include <windows.h>

#include <gtest/gtest.h>

#include "rprint/pdf_engine.h"

namespace rprint {
namespace {

static_assert(kDCPapers == DC_PAPERS);
static_assert(kDCDuplex == DC_DUPLEX);
static_assert(kDCBinNames == DC_BINNAMES);
static_assert(kDCColorDevice == DC_COLORDEVICE);
static_assert(kBinNameChars == 24);  // DC_BINNAMES writes 24 characters per bin

TEST(MediaFromPaperCodes, KnowsTheSDKPaperCodes) {
  const uint16_t codes[] = {DMPAPER_B5,     DMPAPER_A5,         DMPAPER_A4,
                            DMPAPER_A3,     DMPAPER_LEGAL,      DMPAPER_LETTER,
                            DMPAPER_B4,     DMPAPER_A4_ROTATED, DMPAPER_ENV_10,
                            DMPAPER_LETTERSMALL};
  EXPECT_EQ(MediaFromPaperCodes(codes, std::size(codes)),
            (std::vector<std::string>{"B5", "A5", "A4", "A3", "Legal", "Letter"}));
}

}  // namespace
}  // namespace rprint

/*
 * Checks cp437::ToUtf8 twice over: against literal box-drawing and ASCII strings, then byte by
 * byte from 80h to FFh against iconv.
 */
#include "shared/cp437/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

TEST(Cp437, BoxCharactersBecomeTheirUnicodeForms) {
  const std::string box = "\xC9\xCD\xBB\xBA\xC7\xC4\xC2\xB6\xB3\xC8\xCF\xBC";
  EXPECT_EQ(cp437::ToUtf8(box), "╔═╗║╟─┬╢│╚╧╝");
  EXPECT_EQ(cp437::ToUtf8("  **  S O U N D  - W A H L  **  "), "  **  S O U N D  - W A H L  **  ");
}

// The upper half checked against the C library's own table of the code page.
TEST(Cp437, UpperHalfAgreesWithIconv) {
  iconv_t convert = iconv_open("UTF-8", "CP437");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open fails with this very value.
  if (convert == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 in iconv";
  // The counter is an int because a uint8_t would wrap from FFh to 0 and never end the loop.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* in_pointer = in;
    char* out_pointer = out;
    size_t in_left = 1;
    size_t out_left = sizeof out;
    ASSERT_NE(iconv(convert, &in_pointer, &in_left, &out_pointer, &out_left), static_cast<size_t>(-1));
    // iconv has moved out_pointer past what it wrote, so the difference is the length: 3 for byte
    // C9h, whose ╔ is E2 95 94.
    std::string expected(out, static_cast<size_t>(out_pointer - out));
    EXPECT_EQ(cp437::ToUtf8(std::string(1, static_cast<char>(byte))), expected) << "byte " << std::hex << byte;
  }
  iconv_close(convert);
}

}  // namespace

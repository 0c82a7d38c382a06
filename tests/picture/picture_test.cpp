/*
 * Runs the picture loader and decoder inside a whole intro::Program, on small IFF files built in
 * memory. The fixture fills the back buffer and the palette with marker values; Decode then places
 * a file in LoadBuffer, sets PictureBytes and decodes. Tests compare the pixels written and often
 * the one just after them, which must still hold the marker. Buffers keep their contents between
 * decodes, so a test that writes pixels in several rounds refills the back buffer first.
 */
#include "intro/picture/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/picture/iff_bytes.h"
#include "tests/support/machine.h"

namespace {

using testing_support::Bytes;
using testing_support::Chunk;
using testing_support::Concat;
using testing_support::Form;
using testing_support::Text;

constexpr uint8_t kOldPixel = 0xA5;
// Fits in six bits like a real palette value, so a test must not expect this value from a decoded
// colour.
constexpr uint8_t kOldColour = 0x2A;

class PictureTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, and `machine` is ready before this body runs
  // although it is declared last.
  PictureTest() {
    std::fill_n(p().BackBuffer.begin(), intro::kPixelBytes, kOldPixel);
    std::ranges::fill(p().PicturePalette(), kOldColour);
  }

  intro::Program& p() { return *machine.program; }

  // Puts `file` into LoadBuffer as LoadPicture would and decodes it.
  void Decode(const Bytes& file) {
    // A failed ASSERT returns from Decode only, not from the calling test; it also keeps the copy
    // below inside LoadBuffer.
    ASSERT_LE(file.size(), p().LoadBuffer.size());
    std::ranges::copy(file, p().LoadBuffer.begin());
    // Bytes of an earlier, longer file stay behind in LoadBuffer, so this count is what marks the
    // end of the new one.
    p().picture.PictureBytes = static_cast<uint16_t>(file.size());
    intro::DecodePicture(p());
  }

  // Built from a range, so zero bytes are kept and the length is exactly `count`.
  std::string Pixels(size_t count) { return std::string(p().BackBuffer.begin(), p().BackBuffer.begin() + count); }
  uint8_t Pixel(size_t at) { return p().BackBuffer[at]; }
  uint8_t Colour(size_t at) { return p().PicturePalette()[at]; }
  bool Untouched() {
    return std::all_of(p().BackBuffer.begin(), p().BackBuffer.begin() + intro::kPixelBytes,
                       [](uint8_t b) { return b == kOldPixel; }) &&
           std::ranges::all_of(p().PicturePalette(), [](uint8_t b) { return b == kOldColour; });
  }

  testing_support::Machine<> machine;
};

struct RunCase {
  const char* name;
  Bytes body;
  std::string expected;
};

// A control byte n up to 127 copies the next n + 1 bytes, one from 129 repeats the next byte 257 -
// n times, and 128 does nothing. So 0xFE repeats 257 - 254 = 3 times.
TEST_F(PictureTest, ControlBytesOfByteRun1) {
  Bytes literal128(128);
  for (size_t i = 0; i < literal128.size(); ++i) literal128[i] = static_cast<uint8_t>('!' + i % 90);
  const RunCase cases[] = {
      {"0x80 is a no-op", {0x80, 0x00, 'A'}, "A"},
      {"0x7F copies 128", Concat({{0x7F}, literal128}), std::string(literal128.begin(), literal128.end())},
      {"0x81 repeats 128 times", {0x81, 'B'}, std::string(128, 'B')},
      {"0xFF repeats twice", {0xFF, 'C'}, "CC"},
      {"0x00 copies one", {0x00, 'D', 0xFE, 'E'}, "DEEE"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the refill, "CC" would be followed by a 'B' from the case before and the marker
    // check would fail.
    std::fill_n(p().BackBuffer.begin(), intro::kPixelBytes, kOldPixel);
    Decode(Form({Chunk("BODY", c.body)}));
    EXPECT_EQ(Pixels(c.expected.size()), c.expected);
    EXPECT_EQ(Pixel(c.expected.size()), kOldPixel);
  }
}

TEST_F(PictureTest, ColourMapShiftsToSixBitsAndKeepsLaterEntries) {
  // 48 bytes are 16 colours, so byte 47 is the last one replaced and 48 the first that must
  // survive. Each is shifted right by two: 3 becomes 0 and 0x40 becomes 0x10.
  Bytes map(48, 0x40);
  map[0] = 255;
  map[1] = 128;
  map[2] = 3;
  Decode(Form({Chunk("CMAP", map)}));
  EXPECT_EQ(Colour(0), 63);
  EXPECT_EQ(Colour(1), 32);
  EXPECT_EQ(Colour(2), 0);
  EXPECT_EQ(Colour(47), 0x10);
  EXPECT_EQ(Colour(48), kOldColour);
  EXPECT_EQ(Colour(767), kOldColour);
}

TEST_F(PictureTest, ChunksRunInFileOrderAndAColourMapAfterTheBodyStillCounts) {
  // If the declared length of 4 were believed, the next id would be read 16 bytes too early,
  // inside the header's zeros.
  Bytes bmhd(20, 0);
  // The header's length field is not consulted: it always covers 20 bytes.
  Decode(Form({Chunk("BMHD", bmhd, 4), Chunk("BODY", {0x01, 'x', 'y'}), Chunk("CMAP", {252, 8, 4})}, "ILBM"));
  EXPECT_EQ(Pixels(3), std::string("xy") + char(kOldPixel));
  EXPECT_EQ(Colour(0), 63);
  EXPECT_EQ(Colour(1), 2);
  EXPECT_EQ(Colour(2), 1);
}

TEST_F(PictureTest, SkippedIdsArePassedOverByTheirLengthAndPad) {
  // Odd data that would decode as a body if the walk stepped into it.
  const Bytes trap = {'B', 'O', 'D', 'Y', 0, 0, 0};
  // Lower-case "body" is in the list because ids are matched by exact case.
  for (const char* id : {"GRAB", "DEST", "SPRT", "CRNG", "DPPS", "TEXT", "ANNO", "body", "????"}) {
    SCOPED_TRACE(id);
    std::fill_n(p().BackBuffer.begin(), intro::kPixelBytes, kOldPixel);
    Decode(Form({Chunk(id, trap), Chunk("BODY", {0xFD, 'k'})}));
    EXPECT_EQ(Pixels(5), std::string("kkkk") + char(kOldPixel));
  }
}

TEST_F(PictureTest, OddBodyIsFollowedByItsPad) {
  // Three data bytes are followed by one pad byte. If the pad were not skipped, the next id would
  // start one byte early and the colour map would be missed.
  Decode(Form({Chunk("BODY", {0x00, 'a', 0xFF}), Chunk("CMAP", {4, 8, 12})}));
  // The body's last control byte has no byte to repeat: nothing more is written.
  EXPECT_EQ(Pixels(2), std::string("a") + char(kOldPixel));
  EXPECT_EQ(Colour(0), 1);
  EXPECT_EQ(Colour(2), 3);
}

TEST_F(PictureTest, SecondBodyContinuesAndShortBodiesKeepLaterPixels) {
  Decode(Form({Chunk("BODY", {0xFE, 'p'}), Chunk("TEXT", Text("note")), Chunk("BODY", {0x01, 'q', 'r'})}));
  EXPECT_EQ(Pixels(6), std::string("pppqr") + char(kOldPixel));
  // A short body does not clear the rest of the screen.
  EXPECT_EQ(Pixel(63999), kOldPixel);
}

TEST_F(PictureTest, TinySeeksTheFirstBodyEvenInsideItsOwnData) {
  // The false length of 0x7FFF would lead far past the file if it were used. Instead the search
  // finds the BODY after "ab", which gives "ZZ", and the walk then goes on to the outer BODY for
  // "QQQQ".
  Bytes inner = Concat({Text("ab"), Chunk("BODY", {0xFF, 'Z'})});
  Decode(Form({Chunk("TINY", inner, 0x7FFF), Chunk("BODY", {0xFD, 'Q'})}));
  EXPECT_EQ(Pixels(7), std::string("ZZQQQQ") + char(kOldPixel));
}

TEST_F(PictureTest, FilesThatDecodeNothing) {
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"not FORM", Concat({Text("FORX"), Bytes(8, 0), Chunk("CMAP", {4, 4, 4}), Chunk("BODY", {0x00, 'x'})})},
      {"the 12-byte group header", Form({})},
      {"empty", {}},
      {"FOR", Text("FOR")},
      {"an end id first", Form({Chunk("\xFF\xFF\xFF\xFF", {}), Chunk("BODY", {0x00, 'x'})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // LoadBuffer still holds the first case's colour map and body behind the 12-byte header, so
    // for that case and the two after it only PictureBytes keeps them from being decoded.
    Decode(c.file);
    EXPECT_TRUE(Untouched());
  }
}

TEST_F(PictureTest, EndIdStopsTheWalkAndKeepsWhatCameBefore) {
  // Stopping at the end id is not a failure: the pixel before it stays, and the colour map after
  // it is ignored.
  Decode(Form({Chunk("BODY", {0x00, 'x'}), Chunk("\xFF\xFF\xFF\xFF", {}), Chunk("CMAP", {4, 4, 4})}));
  EXPECT_EQ(Pixel(0), 'x');
  EXPECT_EQ(Colour(0), kOldColour);
}

TEST_F(PictureTest, LimitsAreKeptWithoutReadingOrWritingPastThem) {
  // A body that expands beyond 64000 pixels stops at the last pixel; the walk goes on.
  Bytes big;
  // 520 runs of 128 make 66560 pixels, 2560 too many. Run i writes the low byte of i, so the last
  // pixel belongs to run 499 and holds 243.
  for (int i = 0; i < 520; ++i) big.insert(big.end(), {0x81, static_cast<uint8_t>(i)});
  auto store_before = p().PictureStore;
  Decode(Form({Chunk("BODY", big), Chunk("CMAP", Bytes(800, 200))}));
  EXPECT_EQ(Pixel(63999), static_cast<uint8_t>(63999 / 128));
  // A colour map longer than 768 bytes fills the palette and no more.
  EXPECT_EQ(Colour(767), 50);
  EXPECT_EQ(p().PictureStore, store_before);

  // A literal run that reaches past the chunk's data takes only the chunk's bytes.
  std::fill_n(p().BackBuffer.begin(), intro::kPixelBytes, kOldPixel);
  // 0x05 asks for six bytes but the chunk has two left. The pad and the next header must not
  // become pixels, so 'c' lands right after "ab".
  Decode(Form({Chunk("BODY", {0x05, 'a', 'b'}), Chunk("BODY", {0x00, 'c'})}));
  EXPECT_EQ(Pixels(4), std::string("abc") + char(kOldPixel));
}

TEST_F(PictureTest, NothingBeyondPictureBytesIsRead) {
  // An earlier, longer file left a body in LoadBuffer's tail.
  Bytes stale = Form({Chunk("CMAP", {4, 4, 4}), Chunk("TINY", Bytes(2, 0)), Chunk("BODY", {0x00, 'x'})});
  std::ranges::copy(stale, p().LoadBuffer.begin());
  const struct {
    const char* name;
    // The file is 44 bytes long and its BODY starts at 34. The cuts at 36, 40 and 43 fall inside
    // the id, inside the length, and between the control byte and its 'x'.
    size_t bytes;
  } cases[] = {
      {"a TINY with no BODY in the loaded bytes", stale.size() - 8},
      {"a body header cut off", stale.size() - 4},
      {"a body whose length points past the end", stale.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the count changes; the full body remains in LoadBuffer, so a read past the count would
    // show up as an 'x'.
    p().picture.PictureBytes = static_cast<uint16_t>(c.bytes);
    intro::DecodePicture(p());
    // The colour map lies before every cut, so it must still be decoded: 4 becomes 1.
    EXPECT_EQ(Colour(0), 1);
    EXPECT_EQ(Pixel(0), kOldPixel);
  }
}

TEST_F(PictureTest, LoadPictureCountsTheFileAndStopsAtTheBuffer) {
  Bytes file = Form({Chunk("BODY", {0x00, 'L'})});
  machine.dir.Write("GRAPHICS/PIC1.LBM", file);
  intro::LoadPicture(p(), "GRAPHICS\\PIC1.LBM");
  EXPECT_EQ(p().picture.PictureBytes, file.size());
  intro::DecodePicture(p());
  EXPECT_EQ(Pixel(0), 'L');

  // 70000 is also more than 16 bits hold, so the size has to be limited before it is stored in
  // PictureBytes.
  machine.dir.Write("GRAPHICS/PIC2.LBM", Bytes(70000, 0x81));
  intro::LoadPicture(p(), "GRAPHICS\\PIC2.LBM");
  EXPECT_EQ(p().picture.PictureBytes, 64000);

  // A missing picture ends the program, which reaches the test as an exception.
  EXPECT_THROW(intro::LoadPicture(p(), "GRAPHICS\\PIC9.LBM"), pc::Terminated);
}

}  // namespace

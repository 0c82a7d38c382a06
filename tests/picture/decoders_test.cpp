// Pictures written by intro-data lbm read the same in the show's reader as in
// Debian's ffmpeg and netpbm, and the demo pictures are fit for the show.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "intro/picture/picture.h"
#include "pc/vga.h"
#include "tests/support/machine.h"
#include "tools/common/file_bytes.h"
#include "tools/lbm/iff_writer.h"
#include "tools/lbm/image.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::filesystem::path& path) { return tools::FileBytes(path.string()); }

std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

int Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

class DecodersTest : public ::testing::Test {
 protected:
  intro::Program& p() { return *machine.program; }
  std::filesystem::path Path(const std::string& name) { return machine.dir.path() / name; }

  // The picture as the show decodes it, in the file's own 8-bit colours,
  // from buffers that hold 0xFF everywhere, so unwritten pixels show.
  Bytes ShowRgb(const Bytes& file, Bytes* indices = nullptr) {
    std::fill_n(p().BackBuffer.begin(), intro::kPixelBytes, 0xFF);
    std::ranges::fill(p().PicturePalette(), 0);
    std::copy_n(file.begin(), std::min<size_t>(file.size(), 64000), p().LoadBuffer.begin());
    p().picture.PictureBytes = static_cast<uint16_t>(std::min<size_t>(file.size(), 64000));
    intro::DecodePicture(p());
    if (indices) indices->assign(p().BackBuffer.begin(), p().BackBuffer.begin() + intro::kPixelBytes);
    Bytes rgb(intro::kPixelBytes * 3);
    auto palette = p().PicturePalette();
    for (size_t i = 0; i < intro::kPixelBytes; ++i)
      for (int c = 0; c < 3; ++c) {
        uint8_t v = palette[p().BackBuffer[i] * 3 + c];
        rgb[i * 3 + c] = pc::WidenDacComponent(v);
      }
    return rgb;
  }

  Bytes FfmpegRgb(const std::filesystem::path& file) {
    std::filesystem::path out = Path("ffmpeg.rgb");
    EXPECT_EQ(Shell("ffmpeg -loglevel error -y -i " + Quote(file) + " -f rawvideo -pix_fmt rgb24 " + Quote(out)), 0);
    return ReadAll(out);
  }

  // ilbmtoppm writes a binary PPM: "P6", width, height, maxval, then RGB.
  Bytes NetpbmRgb(const std::filesystem::path& file) {
    std::filesystem::path out = Path("netpbm.ppm");
    if (Shell("ilbmtoppm " + Quote(file) + " > " + Quote(out)) != 0) return {};
    Bytes ppm = ReadAll(out);
    int fields = 0;
    size_t at = 0;
    while (at < ppm.size() && fields < 4) {
      while (at < ppm.size() && std::isspace(ppm[at])) ++at;
      while (at < ppm.size() && !std::isspace(ppm[at])) ++at;
      ++fields;
    }
    return Bytes(ppm.begin() + static_cast<ptrdiff_t>(at + 1), ppm.end());
  }

  testing_support::Machine<> machine;
};

// Every index but the ticker's, in stripes, blocks that span rows, runs of
// 127 to 130 and stretches without repeats, so every kind of run appears.
lbm::IndexedPicture TestPicture() {
  lbm::IndexedPicture picture;
  for (int y = 0; y < lbm::kHeight; ++y) {
    for (int x = 0; x < lbm::kWidth; ++x) {
      int v;
      if (y < 50) v = (x / (127 + y % 4)) * 40 + y;
      else if (y < 100) v = (x * 7 + y * 13) % 254;
      else if (y < 150) v = ((x / 32) + (y / 10)) % 2 ? 200 : 17;
      else v = x < 160 ? (x + y) % 254 : (y % 3) * 60;
      picture.pixels[y * lbm::kWidth + x] = static_cast<uint8_t>(v % 254);
    }
  }
  // Distinct colours stored as the DAC shows their six bits.
  for (int e = 0; e < 256; ++e) {
    int six[3] = {e & 63, (e >> 6) * 16 + (e & 7), 63 - (e & 63)};
    for (int c = 0; c < 3; ++c) picture.palette[e * 3 + c] = pc::WidenDacComponent(static_cast<uint8_t>(six[c]));
  }
  return picture;
}

TEST_F(DecodersTest, ToolPicturesReadTheSameInFfmpegNetpbmAndTheShow) {
  auto picture = std::make_unique<lbm::IndexedPicture>(TestPicture());
  const struct {
    const char* name;
    lbm::WriteOptions options;
  } cases[] = {
      {"plain", {}},
      {"with TINY", {.tiny = true}},
      {"with CRNG, DPPS and an odd TEXT", {.paint_chunks = true, .text = "odd"}},
      {"with all of them", {.tiny = true, .paint_chunks = true, .text = "news of the day"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = lbm::WritePicture(*picture, c.options);
    std::filesystem::path path = Path("TEST.LBM");
    machine.dir.Write("TEST.LBM", file);
    Bytes indices;
    Bytes show = ShowRgb(file, &indices);
    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), picture->pixels.begin()));
    EXPECT_EQ(FfmpegRgb(path), show);
    EXPECT_EQ(NetpbmRgb(path), show);
  }
}

// Neither other decoder reads ByteRun1 runs that cross rows (ilbmtoppm
// rejects the file, ffmpeg cuts runs at the row's end); the show's reader
// takes the body as one stream.
TEST_F(DecodersTest, RunsAcrossRowsDecodeAsOneStream) {
  auto picture = std::make_unique<lbm::IndexedPicture>(TestPicture());
  Bytes rows = lbm::WritePicture(*picture);
  Bytes stream = lbm::WritePicture(*picture, {.runs_across_rows = true});
  EXPECT_LT(stream.size(), rows.size());
  Bytes indices;
  ShowRgb(stream, &indices);
  EXPECT_TRUE(std::equal(indices.begin(), indices.end(), picture->pixels.begin()));
}

TEST_F(DecodersTest, FromPngFitsQuantisesAndLeavesTheTickerColoursFree) {
  // A 500x300 image with gradients and hard edges.
  lbm::RgbaImage image{500, 300, Bytes(500 * 300 * 4)};
  Bytes rgb(500 * 300 * 3);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 500; ++x) {
      uint8_t v[3] = {static_cast<uint8_t>(x / 2), static_cast<uint8_t>(y * 255 / 299),
                      static_cast<uint8_t>((x / 50 + y / 50) % 2 ? 220 : 30)};
      std::copy_n(v, 3, rgb.begin() + (y * 500 + x) * 3);
    }
  std::string error;
  ASSERT_TRUE(lbm::WritePngRgb(Path("in.png"), 500, 300, rgb, error)) << error;
  for (const char* fit : {"crop", "scale"}) {
    SCOPED_TRACE(fit);
    ASSERT_EQ(Shell(std::string(INTRO_DATA_PROGRAM) + " lbm frompng " + Quote(Path("in.png")) + " " +
                    Quote(Path("OUT.LBM")) + " --fit " + fit),
              0);
    Bytes file = ReadAll(Path("OUT.LBM"));
    EXPECT_LE(file.size(), 64000u);
    Bytes indices;
    Bytes show = ShowRgb(file, &indices);
    EXPECT_TRUE(std::ranges::all_of(indices, [](uint8_t v) { return v < 254; }));
    EXPECT_EQ(FfmpegRgb(Path("OUT.LBM")), show);
    // topng shows what the show's reader decoded.
    ASSERT_EQ(
        Shell(std::string(INTRO_DATA_PROGRAM) + " lbm topng " + Quote(Path("OUT.LBM")) + " " + Quote(Path("out.png"))),
        0);
    auto shown = lbm::ReadPng(Path("out.png"), error);
    ASSERT_TRUE(shown) << error;
    for (size_t i = 0; i < intro::kPixelBytes; ++i) {
      ASSERT_TRUE(std::equal(show.begin() + i * 3, show.begin() + i * 3 + 3, shown->rgba.begin() + i * 4)) << i;
    }
  }
  EXPECT_NE(Shell(std::string(INTRO_DATA_PROGRAM) + " lbm frompng " + Quote(Path("missing.png")) + " " +
                  Quote(Path("X.LBM"))),
            0);
}

// A flat colour from netpbm, fitted three ways; netpbm's ilbmtoppm reads the
// result back. Scale keeps a square-pixel image's proportions on the 4:3
// screen: 1600x400 takes all 320 columns and 800/12 = 67 rows, 400x1600 all
// 200 rows and 240/4 = 60 columns; the rest is black.
// A PNG of `width` x `height` 8-bit grey pixels as its header claims them,
// with no image data: all that is read of a picture too large to take.
Bytes PngHeaderOnly(uint32_t width, uint32_t height) {
  auto big32 = [](Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
  };
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const Bytes& data) {
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    // CRC-32 of the type and data, bit by bit.
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : body) {
      crc ^= byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    big32(png, static_cast<uint32_t>(data.size()));
    png.insert(png.end(), body.begin(), body.end());
    big32(png, ~crc);
  };
  Bytes header;
  big32(header, width);
  big32(header, height);
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8 bits of grey, no interlace
  chunk("IHDR", header);
  chunk("IDAT", {});
  chunk("IEND", {});
  return png;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// A PNG's header may claim any size: a picture larger than the tool reads
// is refused by its header, in one line and with exit 1, before memory is
// taken for its pixels. The tool runs in an address space of 1 GB (but
// under AddressSanitizer, whose shadow takes more), and its peak memory
// stays small.
TEST_F(DecodersTest, FromPngRefusesAPictureTooLargeByItsHeader) {
  constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
  constexpr long kMostKilobytes = 256 * 1024;
  const struct {
    uint32_t width, height;
  } sizes[] = {{1000000, 1000000}, {40000, 40000}, {20000, 20000}, {16385, 1}, {1, 16385}, {16384, 2049}};
  for (const auto& size : sizes) {
    std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(name);
    Bytes png = PngHeaderOnly(size.width, size.height);
    std::ofstream(Path("in.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    std::string in = Path("in.png").string(), out = Path("OUT.LBM").string(), err = Path("err").string();
    pid_t child = fork();
    if (child == 0) {
      struct rlimit limit = {kAddressSpace, kAddressSpace};
      int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err_fd < 0 || dup2(err_fd, STDERR_FILENO) < 0 || (!kAddressSanitizer && setrlimit(RLIMIT_AS, &limit) != 0))
        _exit(126);
      execl(INTRO_DATA_PROGRAM, INTRO_DATA_PROGRAM, "lbm", "frompng", in.c_str(), out.c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string expected = "intro-data lbm: " + in + ": ";
    expected += name + " pixels is larger than a picture this tool reads (16384 a side, 33554432 in all)\n";
    EXPECT_EQ(tools::FileBytes<std::string>(err), expected);
    EXPECT_LT(usage.ru_maxrss, kMostKilobytes);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST_F(DecodersTest, FromPngFitsWideAndTallImages) {
  ASSERT_EQ(Shell("ppmmake rgb:c0/40/20 1600 400 | pnmtopng > " + Quote(Path("wide.png"))), 0);
  ASSERT_EQ(Shell("ppmmake rgb:c0/40/20 400 1600 | pnmtopng > " + Quote(Path("tall.png"))), 0);
  const struct {
    const char* source;
    const char* fit;
    int left, top, right, bottom;  // the image's rectangle, inclusive
  } cases[] = {
      {"wide.png", "scale", 0, 66, 319, 132},
      {"tall.png", "scale", 130, 0, 189, 199},
      {"wide.png", "stretch", 0, 0, 319, 199},
      {"tall.png", "crop", 0, 0, 319, 199},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " --fit " + c.fit);
    ASSERT_EQ(Shell(std::string(INTRO_DATA_PROGRAM) + " lbm frompng " + Quote(Path(c.source)) + " " +
                    Quote(Path("FIT.LBM")) + " --fit " + c.fit),
              0);
    Bytes rgb = NetpbmRgb(Path("FIT.LBM"));
    ASSERT_EQ(rgb.size(), intro::kPixelBytes * 3);
    // The 8-bit colour as the DAC's six bits show it.
    const Bytes colour = {pc::WidenDacComponent(0xC0 >> 2), pc::WidenDacComponent(0x40 >> 2),
                          pc::WidenDacComponent(0x20 >> 2)};
    const Bytes black = {0, 0, 0};
    size_t wrong = 0;
    for (int y = 0; y < lbm::kHeight; ++y) {
      for (int x = 0; x < lbm::kWidth; ++x) {
        bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        auto pixel = rgb.begin() + (y * lbm::kWidth + x) * 3;
        if (!std::equal(pixel, pixel + 3, (inside ? colour : black).begin())) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// Full dithering leaves a flat block of a colour that the palette lacks
// exactly as one index throughout, edges and corners included, while the
// gradient around it is still dithered.
TEST_F(DecodersTest, FlatAreasStayFlatWhenDithered) {
  constexpr int kBlockLeft = 100, kBlockTop = 100, kBlockWidth = 70, kBlockHeight = 30;
  Bytes rgb(intro::kPixelBytes * 3);
  uint32_t noise = 1;
  for (int y = 0; y < lbm::kHeight; ++y) {
    for (int x = 0; x < lbm::kWidth; ++x) {
      noise = noise * 1103515245 + 12345;
      bool block = x >= kBlockLeft && x < kBlockLeft + kBlockWidth && y >= kBlockTop && y < kBlockTop + kBlockHeight;
      uint8_t v[3] = {static_cast<uint8_t>(x * 255 / 319), static_cast<uint8_t>(y * 255 / 199),
                      static_cast<uint8_t>((x * y + (noise >> 16) % 9) % 256)};
      if (block) v[0] = 200, v[1] = 10, v[2] = 20;
      std::copy_n(v, 3, rgb.begin() + (y * lbm::kWidth + x) * 3);
    }
  }
  std::string error;
  ASSERT_TRUE(lbm::WritePngRgb(Path("flat.png"), lbm::kWidth, lbm::kHeight, rgb, error)) << error;
  auto convert = [&](const char* dither) {
    EXPECT_EQ(Shell(std::string(INTRO_DATA_PROGRAM) + " lbm frompng " + Quote(Path("flat.png")) + " " +
                    Quote(Path("FLAT.LBM")) + " --fit stretch --dither " + dither),
              0);
    Bytes indices;
    Bytes shown = ShowRgb(ReadAll(Path("FLAT.LBM")), &indices);
    EXPECT_EQ(FfmpegRgb(Path("FLAT.LBM")), shown);
    return indices;
  };
  Bytes dithered = convert("1");
  std::set<uint8_t> in_block;
  for (int y = kBlockTop; y < kBlockTop + kBlockHeight; ++y) {
    for (int x = kBlockLeft; x < kBlockLeft + kBlockWidth; ++x) in_block.insert(dithered[y * lbm::kWidth + x]);
  }
  EXPECT_EQ(in_block.size(), 1u);
  Bytes plain = convert("0");
  size_t differ = 0;
  for (size_t i = 0; i < intro::kPixelBytes; ++i) differ += dithered[i] != plain[i];
  EXPECT_GT(differ, intro::kPixelBytes / 50);
}

TEST_F(DecodersTest, DemoPicturesFitTheShow) {
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    std::filesystem::path path = std::filesystem::path(GAME_GRAPHICS) / ("PIC" + std::to_string(n) + ".LBM");
    Bytes file = ReadAll(path);
    ASSERT_FALSE(file.empty());
    EXPECT_LE(file.size(), 64000u);
    Bytes indices;
    Bytes show = ShowRgb(file, &indices);
    // Every pixel was written, and none takes a ticker colour.
    EXPECT_TRUE(std::ranges::all_of(indices, [](uint8_t v) { return v < 254; }));
    EXPECT_EQ(FfmpegRgb(path), show);
  }
}

}  // namespace

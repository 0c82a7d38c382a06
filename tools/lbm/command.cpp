// intro-data lbm: the picture files of the show. Lists a file's chunks,
// shows a file as the show decodes it, and turns PNG images or raw indexed
// pictures into picture files.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intro/picture/iff.h"
#include "pc/vga.h"
#include "tools/common/command.h"
#include "tools/lbm/iff_writer.h"
#include "tools/lbm/image.h"
#include "tools/subcommands.h"

namespace tools {

namespace {

// The show loads at most this many bytes of a picture file: its load buffer
// is as large as the screen.
constexpr size_t kLoadBytes = intro::kPixelBytes;

// Reads four bytes, most significant first; the caller makes sure they are there. The casts come
// before the shifts because a byte is promoted to int, where a top byte of 0x80 or more would not
// fit after << 24.
uint32_t Big32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
uint16_t Big16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// Gives four characters whatever the bytes are, so a damaged chunk id cannot send control codes to
// the terminal.
std::string Printable(const std::vector<uint8_t>& b, size_t at) {
  std::string id;
  for (size_t i = at; i < at + 4; ++i) id += (b[i] >= 0x20 && b[i] < 0x7F) ? static_cast<char>(b[i]) : '?';
  return id;
}

// How many bytes a ByteRun1 stream expands to.
size_t ExpandedSize(const std::vector<uint8_t>& b, size_t from, size_t to) {
  // A control byte n from 0 to 127 copies the next n + 1 bytes, a negative one repeats the next
  // byte 1 - n times, and -128 does nothing. So 02 AA BB CC counts 3, and FE 55, with n = -2,
  // counts 3 as well. The data bytes are skipped unread, and a run cut off by `to` still counts in
  // full.
  size_t out = 0;
  while (from < to) {
    auto n = static_cast<int8_t>(b[from++]);
    if (n >= 0) {
      out += static_cast<size_t>(n) + 1;
      from += static_cast<size_t>(n) + 1;
    } else if (n != -128) {
      out += static_cast<size_t>(1 - n);
      ++from;
    }
  }
  return out;
}

// The show's decoding of a file, from a blank screen and a black palette
// as the first scene finds them.
struct Decoded {
  // The zeros matter: pixels and colours that a file does not set come out as index 0 and black.
  std::array<uint8_t, intro::kPixelBytes> pixels{};
  std::array<uint8_t, intro::kPaletteBytes> palette{};
  intro::IffDecoded written;
};

// Cuts the file at the load limit before decoding, so Info and ToPng see a long file as the show
// does. The result is on the heap because its screen-sized array is large for the stack.
std::unique_ptr<Decoded> Decode(const std::vector<uint8_t>& file) {
  auto decoded = std::make_unique<Decoded>();
  std::span<const uint8_t> loaded(file.data(), std::min(file.size(), kLoadBytes));
  decoded->written = intro::DecodeIff(loaded, decoded->pixels, decoded->palette);
  return decoded;
}

// Walks the chunks from offset 12, past the FORM header, until fewer than 8 bytes are left for
// another chunk header. The FORM length is printed but does not bound the walk. Returns kFailed
// for an unreadable file or one without a FORM header; a chunk cut short is reported and the
// result is still 0.
int Info(const Report& report, const std::string& path) {
  std::vector<uint8_t> b;
  if (!report.Read(path, b)) return kFailed;
  std::printf("%s: %zu bytes\n", path.c_str(), b.size());
  if (b.size() > kLoadBytes) std::printf("  warning: the show reads only the first %zu bytes\n", kLoadBytes);
  if (b.size() < 12 || std::memcmp(b.data(), "FORM", 4) != 0) {
    std::printf("  not an IFF FORM file: the show decodes nothing of it\n");
    return kFailed;
  }
  std::printf("  FORM length %u, form type \"%s\"\n", Big32(b, 4), Printable(b, 8).c_str());
  size_t at = 12;
  while (at + 8 <= b.size()) {
    std::string id = Printable(b, at);
    uint32_t length = Big32(b, at + 4);
    size_t data = at + 8;
    std::printf("  %-4s %6u bytes at %6zu", id.c_str(), length, at);
    // The length comes from the file and may run past its end; the details below go by
    // `available`, the bytes that are there.
    size_t available = data <= b.size() ? std::min<size_t>(length, b.size() - data) : 0;
    if (available < length) std::printf("  (only %zu bytes in the file)", available);
    if (id == "BMHD" && available >= 20) {
      std::printf(
          ": width %u height %u x %d y %d planes %u masking %u compression %u transparent %u aspect %u:%u page %ux%u",
          Big16(b, data), Big16(b, data + 2), static_cast<int16_t>(Big16(b, data + 4)),
          static_cast<int16_t>(Big16(b, data + 6)), b[data + 8], b[data + 9], b[data + 10], Big16(b, data + 12),
          b[data + 14], b[data + 15], Big16(b, data + 16), Big16(b, data + 18));
    } else if (id == "CMAP") {
      std::printf(": %zu entries", available / 3);
    } else if (id == "BODY") {
      std::printf(": expands to %zu bytes", ExpandedSize(b, data, data + available));
    } else if (id == "TINY" && available >= 4) {
      std::printf(": thumbnail %ux%u", Big16(b, data), Big16(b, data + 2));
    }
    std::printf("\n");
    // Chunks start at even offsets, so an odd length is followed by a pad byte: 5 bytes of data at
    // 20 put the next chunk at 26.
    at = data + length + (length & 1);
  }
  auto decoded = Decode(b);
  std::printf("  the show decodes %u of %zu pixels and %u of 256 colours\n", decoded->written.pixels,
              intro::kPixelBytes, decoded->written.palette_bytes / 3);
  return 0;
}

int ToPng(const Report& report, const std::string& in, const std::string& out) {
  std::vector<uint8_t> file;
  if (!report.Read(in, file)) return kFailed;
  auto decoded = Decode(file);
  std::vector<uint8_t> rgb(lbm::kPixels * 3);
  // A pixel is an index into palette triples; 255 * 3 + 2 = 767 is the last byte of a 768-byte
  // palette. The loop needs the decoded screen to hold at least lbm::kPixels bytes.
  for (size_t i = 0; i < lbm::kPixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      // The 6-bit DAC value as the screen shows it.
      uint8_t v = decoded->palette[decoded->pixels[i] * 3 + c];
      rgb[i * 3 + c] = pc::WidenDacComponent(v);
    }
  }
  std::string error;
  if (!lbm::WritePngRgb(out, lbm::kWidth, lbm::kHeight, rgb, error)) return report.Fail(error);
  return 0;
}

struct Arguments {
  std::vector<std::string> files;
  lbm::WriteOptions write;
  lbm::Fit fit = lbm::Fit::Crop;
  float dithering = 1.0f;
  // A wrong command line, which the usage follows.
  std::string error;
  // A wrong value, which its line alone explains.
  std::string wrong_value;
};

// A dithering level: a number from 0 to 1 and nothing else.
std::optional<float> ParseLevel(std::string_view text) {
  float level = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
  // The end test turns down trailing text, as in "0.5x". The range test is negated as a whole
  // because from_chars accepts "nan", which fails both comparisons.
  if (error != std::errc() || end != text.data() + text.size() || !(level >= 0 && level <= 1)) return std::nullopt;
  return level;
}

// Starts at 1 because args[0] is the subcommand's name. Options and file names may be mixed;
// FromPng and FromRaw count the files and give them their roles by position. Parsing stops at the
// first problem, so at most one of the two messages is set.
Arguments Parse(std::span<const std::string> args) {
  Arguments a;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--tiny") {
      a.write.tiny = true;
    } else if (arg == "--paint-chunks") {
      a.write.paint_chunks = true;
    } else if (arg == "--runs-across-rows") {
      a.write.runs_across_rows = true;
    } else if (arg == "--text" || arg == "--fit" || arg == "--dither") {
      if (i + 1 == args.size()) {
        a.error = std::string(arg) + " needs a value";
        break;
      }
      // The next argument is taken as the value whatever it looks like, so --text --tiny stores
      // "--tiny" as the text.
      const std::string& value = args[++i];
      if (arg == "--text") {
        a.write.text = value;
      } else if (arg == "--fit") {
        if (value == "crop") {
          a.fit = lbm::Fit::Crop;
        } else if (value == "scale") {
          a.fit = lbm::Fit::Scale;
        } else if (value == "stretch") {
          a.fit = lbm::Fit::Stretch;
        } else {
          a.wrong_value = "--fit takes crop, scale or stretch, not '" + value + "'";
        }
      } else if (std::optional<float> level = ParseLevel(value)) {
        a.dithering = *level;
      } else {
        a.wrong_value = "--dither takes a number from 0 (none) to 1 (full), not '" + value + "'";
      }
      if (!a.wrong_value.empty()) break;
    } else if (arg.starts_with("--")) {
      a.error = "unknown option " + std::string(arg);
      break;
    } else {
      a.files.emplace_back(arg);
    }
  }
  return a;
}

// Reads, fits, quantises and writes, stopping at the first step that fails. The output is written
// last.
int FromPng(const Report& report, const Arguments& a) {
  if (a.files.size() != 2) return kBadUsage;
  std::string error;
  auto image = lbm::ReadPng(a.files[0], error);
  if (!image) return report.Fail(error);
  auto file = lbm::QuantiseToFit(lbm::FitToScreen(*image, a.fit), a.write, a.dithering, error);
  if (!file) return report.Fail(error);
  return report.Write(a.files[1], *file) ? 0 : kFailed;
}

int FromRaw(const Report& report, const Arguments& a) {
  if (a.files.size() != 3) return kBadUsage;
  std::vector<uint8_t> pixels, palette;
  if (!report.Read(a.files[0], pixels) || !report.Read(a.files[1], palette)) return kFailed;
  if (pixels.size() != lbm::kPixels) return report.Fail("'" + a.files[0] + "' must hold 64000 bytes");
  if (palette.size() != intro::kPaletteBytes) return report.Fail("'" + a.files[1] + "' must hold 768 bytes");
  auto picture = std::make_unique<lbm::IndexedPicture>();
  // std::ranges::copy does not check the room in its destination, so the two size tests above have
  // to come first.
  std::ranges::copy(pixels, picture->pixels.begin());
  std::ranges::copy(palette, picture->palette.begin());
  // This warning and the one on the size below do not stop the run; the file is written all the
  // same.
  if (std::ranges::any_of(pixels, [](uint8_t v) { return v >= lbm::kPictureColours; }))
    report.Warn("pixels of 254 or 255 show the ticker's colours");
  std::vector<uint8_t> file = lbm::WritePicture(*picture, a.write);
  if (file.size() > kLoadBytes)
    report.Warn(std::to_string(file.size()) + " bytes; the show reads only the first " + std::to_string(kLoadBytes));
  return report.Write(a.files[2], file) ? 0 : kFailed;
}

// Picks the action by name and exact argument count; frompng and fromraw leave the count to their
// own file tests, because options vary it.
int Run(const Report& report, std::span<const std::string> args) {
  std::string_view command = args.empty() ? "" : std::string_view(args[0]);
  if (command == "info" && args.size() == 2) return Info(report, args[1]);
  if (command == "topng" && args.size() == 3) return ToPng(report, args[1], args[2]);
  if (command == "frompng" || command == "fromraw") {
    Arguments a = Parse(args);
    if (!a.wrong_value.empty()) return report.WrongValue(a.wrong_value);
    if (!a.error.empty()) {
      // Fail's result is not used here, as kBadUsage has to be returned for the usage to follow.
      report.Fail(a.error);
      return kBadUsage;
    }
    return command == "frompng" ? FromPng(report, a) : FromRaw(report, a);
  }
  return kBadUsage;
}

}  // namespace

// The usage repeats values set in the code, such as the crop default, the dithering default of 1
// and the sizes of 64000 and 768 bytes, so they have to change together.
const Subcommand kLbmCommand = {
    .name = "lbm",
    .usage =
        "lbm info FILE                 a picture file's chunks and what the show decodes of it\n"
        "lbm topng FILE OUT.png        a picture exactly as the show decodes it\n"
        "lbm frompng IN.png OUT.LBM [--fit crop|scale|stretch] [--dither LEVEL] [WRITE OPTIONS]\n"
        "  --fit: crop (the default) fills the 4:3 screen and cuts off the rest; scale shows the\n"
        "         whole image, with black bars; stretch fills the screen with the whole image\n"
        "         (for pictures in the screen's shape, such as 320x200 ones).\n"
        "  --dither: 0 (none) to 1 (full, the default); flat areas stay flat.\n"
        "lbm fromraw PIXELS PALETTE OUT.LBM [WRITE OPTIONS]\n"
        "  PIXELS: 64000 bytes of indices 0..253, row-major; PALETTE: 768 bytes of 8-bit RGB.\n"
        "  WRITE OPTIONS: --tiny (a thumbnail chunk), --paint-chunks (CRNG and DPPS),\n"
        "                 --text TEXT (a TEXT chunk), --runs-across-rows (one body stream)",
    .run = &Run,
};

}  // namespace tools

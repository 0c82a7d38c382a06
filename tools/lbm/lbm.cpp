// lbm: the picture files of the show. Lists a file's chunks, shows a file
// as the show decodes it, and turns PNG images or raw indexed pictures into
// picture files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "intro/picture/picture.h"
#include "pc/pc.h"
#include "tools/common/file_bytes.h"
#include "tools/lbm/iff_writer.h"
#include "tools/lbm/image.h"

namespace {

// Routes each command to one handler whose return value becomes the exit status. The info command
// walks the chunk headers itself with the big-endian readers, while topng loads the file into the
// intro program's buffers and lets its decoder run. The two writing commands share one argument
// parser and must pass its error check first; then frompng searches for colours that fit the load
// limit, while fromraw writes the indices it is given and only warns about size. No state outlives
// a command.
constexpr std::string_view kUsage =
    "usage: lbm info FILE\n"
    "       lbm topng FILE OUT.png\n"
    "       lbm frompng IN.png OUT.LBM [--fit crop|scale] [--dither LEVEL] [WRITE OPTIONS]\n"
    "       lbm fromraw PIXELS PALETTE OUT.LBM [WRITE OPTIONS]\n"
    "PIXELS: 64000 bytes of indices 0..253, row-major; PALETTE: 768 bytes of 8-bit RGB.\n"
    "WRITE OPTIONS: --tiny (a thumbnail chunk), --paint-chunks (CRNG and DPPS),\n"
    "               --text TEXT (a TEXT chunk), --runs-across-rows (one body stream)\n";

// The show loads at most this many bytes of a picture file.
constexpr size_t kLoadBytes = 64000;

// Returns the exit status 1, so a handler can report and leave in one statement.
int Fail(const std::string& message) {
  std::cerr << "lbm: " << message << "\n";
  return 1;
}

// Most significant byte first, as IFF stores numbers: 00 00 FA 00 gives 64000. The caller must
// make sure that four bytes exist at `at`.
uint32_t Big32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 | static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
uint16_t Big16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// Bytes outside printable ASCII become '?', so a damaged id still prints as four characters.
std::string Printable(const std::vector<uint8_t>& b, size_t at) {
  std::string id;
  for (size_t i = at; i < at + 4; ++i) id += (b[i] >= 0x20 && b[i] < 0x7F) ? static_cast<char>(b[i]) : '?';
  return id;
}

// How many bytes a ByteRun1 stream expands to.
size_t ExpandedSize(const std::vector<uint8_t>& b, size_t from, size_t to) {
  size_t out = 0;
  while (from < to) {
    // The control byte is signed. From 0 to 127 it announces n + 1 literal bytes, which are
    // counted and stepped over.
    auto n = static_cast<int8_t>(b[from++]);
    if (n >= 0) {
      out += static_cast<size_t>(n) + 1;
      from += static_cast<size_t>(n) + 1;
    } else if (n != -128) {
      // From -1 to -127 the next byte repeats 1 - n times: 0xFE is -2 and gives 3 bytes, the
      // inverse of the writer's 257 - run. The value -128 produces nothing and has no byte after
      // it.
      out += static_cast<size_t>(1 - n);
      ++from;
    }
  }
  return out;
}

int Info(const std::string& path) {
  std::vector<uint8_t> b;
  if (!tools::ReadFileBytes(path, b)) return Fail("cannot read " + path);
  std::cout << path << ": " << b.size() << " bytes\n";
  if (b.size() > kLoadBytes) std::cout << "  warning: the show reads only the first " << kLoadBytes << " bytes\n";
  // The size test comes first because the comparison and the header fields below need all 12
  // bytes: "FORM", its length and the form type.
  if (b.size() < 12 || std::memcmp(b.data(), "FORM", 4) != 0) {
    std::cout << "  not an IFF FORM file: the show decodes nothing of it\n";
    return 1;
  }
  std::cout << "  FORM length " << Big32(b, 4) << ", form type \"" << Printable(b, 8) << "\"\n";
  size_t at = 12;
  // The walk goes by the file's real size; the FORM length is only printed. Fewer than 8 bytes
  // left cannot hold a chunk header and end it.
  while (at + 8 <= b.size()) {
    std::string id = Printable(b, at);
    uint32_t length = Big32(b, at + 4);
    size_t data = at + 8;
    std::printf("  %-4s %6u bytes at %6zu", id.c_str(), length, at);
    // A length field may claim more than the file holds. The details below rely on this clamped
    // count, so they read only bytes that exist.
    size_t available = data <= b.size() ? std::min<size_t>(length, b.size() - data) : 0;
    if (available < length) std::printf("  (only %zu bytes in the file)", available);
    if (id == "BMHD" && available >= 20) {
      // The origin is signed, hence the casts. The byte at offset 11 is padding and is not shown.
      std::printf(": width %u height %u x %d y %d planes %u masking %u compression %u transparent %u aspect %u:%u page %ux%u",
                  Big16(b, data), Big16(b, data + 2), static_cast<int16_t>(Big16(b, data + 4)), static_cast<int16_t>(Big16(b, data + 6)),
                  b[data + 8], b[data + 9], b[data + 10], Big16(b, data + 12), b[data + 14], b[data + 15], Big16(b, data + 16),
                  Big16(b, data + 18));
    } else if (id == "CMAP") {
      std::printf(": %zu entries", available / 3);
    } else if (id == "BODY") {
      std::printf(": expands to %zu bytes", ExpandedSize(b, data, data + available));
    } else if (id == "TINY" && available >= 4) {
      std::printf(": thumbnail %ux%u", Big16(b, data), Big16(b, data + 2));
    }
    std::printf("\n");
    // Odd data is followed by a pad byte that the length leaves out: a 13-byte chunk at 12 has its
    // data at 20 and the next header at 34.
    at = data + length + (length & 1);
  }
  return 0;
}

int ToPng(const std::string& in, const std::string& out) {
  std::vector<uint8_t> file;
  if (!tools::ReadFileBytes(in, file)) return Fail("cannot read " + in);
  // Decode with the show's own reader, on buffers as the first scene finds them.
  host::HeadlessHost host;
  auto pc = std::make_unique<pc::Pc>(host);
  auto program = std::make_unique<intro::Program>(*pc);
  // Cutting at the load limit makes the result match what the show would display of a longer file,
  // and keeps the count within the 16 bits of PictureBytes.
  size_t count = std::min(file.size(), kLoadBytes);
  std::copy_n(file.begin(), count, program->LoadBuffer.begin());
  program->picture.PictureBytes = static_cast<uint16_t>(count);
  intro::DecodePicture(*program);

  // The palette and BackBuffer are read only after decoding.
  auto palette = program->PicturePalette();
  std::vector<uint8_t> rgb(lbm::kPixels * 3);
  for (size_t i = 0; i < lbm::kPixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      // The 6-bit DAC value as the screen shows it.
      uint8_t v = palette[program->BackBuffer[i] * 3 + c];
      // Repeating the top two bits at the bottom spreads 0..63 over the full 0..255: 63 becomes
      // 255 and 32 becomes 130.
      rgb[i * 3 + c] = static_cast<uint8_t>(v << 2 | v >> 4);
    }
  }
  std::string error;
  if (!lbm::WritePngRgb(out, lbm::kWidth, lbm::kHeight, rgb, error)) return Fail(error);
  return 0;
}

// A non-empty `error` means the rest must not be used. The fit and the dithering matter to frompng
// alone; fromraw ignores them.
struct Arguments {
  std::vector<std::string> files;
  lbm::WriteOptions write;
  lbm::Fit fit = lbm::Fit::Crop;
  float dithering = 1.0f;
  std::string error;
};

// Options and file names may come in any order; only the order among the file names counts. An
// option that needs a value but stands last is reported as unknown.
Arguments Parse(int argc, char** argv, int first) {
  Arguments a;
  for (int i = first; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--tiny") {
      a.write.tiny = true;
    } else if (arg == "--paint-chunks") {
      a.write.paint_chunks = true;
    } else if (arg == "--runs-across-rows") {
      a.write.runs_across_rows = true;
    } else if (arg == "--text" && has_value) {
      a.write.text = argv[++i];
    } else if (arg == "--fit" && has_value) {
      std::string_view fit = argv[++i];
      if (fit == "crop") a.fit = lbm::Fit::Crop;
      else if (fit == "scale") a.fit = lbm::Fit::Scale;
      else a.error = "--fit takes crop or scale";
    } else if (arg == "--dither" && has_value) {
      // Text that is not a number reads as 0, which turns dithering off.
      a.dithering = std::clamp(std::strtof(argv[++i], nullptr), 0.0f, 1.0f);
    } else if (arg.starts_with("--")) {
      a.error = "unknown option " + std::string(arg);
    } else {
      a.files.emplace_back(arg);
    }
  }
  return a;
}

int FromPng(const Arguments& a) {
  if (a.files.size() != 2) return Fail("frompng takes IN.png and OUT.LBM");
  std::string error;
  auto image = lbm::ReadPng(a.files[0], error);
  if (!image) return Fail(error);
  // No size warning is needed here, since a returned file is within the limit; a picture too large
  // even at 16 colours comes back as an error.
  auto file = lbm::QuantiseToFit(lbm::FitToScreen(*image, a.fit), a.write, a.dithering, error);
  if (!file) return Fail(error);
  if (!tools::WriteFileBytes(a.files[1], *file)) return Fail("cannot write " + a.files[1]);
  return 0;
}

int FromRaw(const Arguments& a) {
  if (a.files.size() != 3) return Fail("fromraw takes PIXELS, PALETTE and OUT.LBM");
  std::vector<uint8_t> pixels, palette;
  // The exact size matters: the copies below fill fixed arrays with no check of their own.
  if (!tools::ReadFileBytes(a.files[0], pixels) || pixels.size() != lbm::kPixels) return Fail(a.files[0] + " must hold 64000 bytes");
  if (!tools::ReadFileBytes(a.files[1], palette) || palette.size() != 768) return Fail(a.files[1] + " must hold 768 bytes");
  auto picture = std::make_unique<lbm::IndexedPicture>();
  std::ranges::copy(pixels, picture->pixels.begin());
  std::ranges::copy(palette, picture->palette.begin());
  // Only a warning: the indices are written unchanged.
  if (std::ranges::any_of(pixels, [](uint8_t v) { return v >= lbm::kPictureColours; }))
    std::cerr << "lbm: warning: pixels of 254 or 255 show the ticker's colours\n";
  std::vector<uint8_t> file = lbm::WritePicture(*picture, a.write);
  if (file.size() > kLoadBytes) std::cerr << "lbm: warning: " << file.size() << " bytes; the show reads only the first " << kLoadBytes << "\n";
  if (!tools::WriteFileBytes(a.files[2], file)) return Fail("cannot write " + a.files[2]);
  return 0;
}

}  // namespace

// A known command with the wrong number of arguments falls through to the usage text and status 2,
// apart from frompng and fromraw, which count their files themselves and return 1.
int main(int argc, char** argv) {
  std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "info" && argc == 3) return Info(argv[2]);
  if (command == "topng" && argc == 4) return ToPng(argv[2], argv[3]);
  if (command == "frompng" || command == "fromraw") {
    Arguments a = Parse(argc, argv, 2);
    if (!a.error.empty()) return Fail(a.error);
    return command == "frompng" ? FromPng(a) : FromRaw(a);
  }
  if (command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  std::cerr << kUsage;
  return 2;
}

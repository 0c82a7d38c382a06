// LoadFile and the DOS name mapping with arbitrary names, file sizes and
// target rooms: no access outside the target, nothing found outside the
// game directory.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/headless/headless_host.h"
#include "intro/frame/frame.h"
#include "intro/frame/program.h"
#include "pc/dos.h"
#include "pc/pc.h"

namespace {

// Turns each fuzz input into a file length, a target size and a DOS name, then tries the name on
// MapDosName and on LoadFile. One static Fixture holds the directory tree and the virtual PC for
// all inputs, so state left by one run carries into the next; only DATA.BIN is rewritten each
// time.
struct QuietHost : host::HeadlessHost {
  void OnPrint(std::string_view) override {}
};

struct Fixture {
  Fixture() {
    char pattern[] = "/tmp/fuzz-load-file-XXXXXX";
    root = mkdtemp(pattern);
    std::filesystem::create_directories(root / "GRAPHICS");
    std::filesystem::create_directories(root / "graphics2");
    std::ofstream(root / "SOUND.CON") << "ab";
    // One link leads out of the game directory and one stays inside, so both outcomes of following
    // a link can be reached.
    std::filesystem::create_symlink("/etc/hostname", root / "GRAPHICS" / "OUT.LNK");
    std::filesystem::create_symlink(root / "SOUND.CON", root / "GRAPHICS" / "IN.LNK");
    machine = std::make_unique<pc::Pc>(host);
    program = std::make_unique<intro::Program>(*machine);
    machine->dos().SetCurrentDirectory(root);
    real_root = std::filesystem::canonical(root);
  }
  std::filesystem::path root;
  std::filesystem::path real_root;
  // Declared before machine and program, which are built on it and so must be destroyed first.
  QuietHost host;
  std::unique_ptr<pc::Pc> machine;
  std::unique_ptr<intro::Program> program;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  if (size < 4) return 0;
  // 1 to 65536 bytes, never empty: 00 00 gives 1. The file has 0 to 131070 bytes, so it can be
  // larger than the target.
  size_t room = (size_t{data[0]} | size_t{data[1]} << 8) + 1;
  size_t file_bytes = (size_t{data[2]} | size_t{data[3]} << 8) * 2;
  std::string name(reinterpret_cast<const char*>(data + 4), size - 4);

  {
    std::ofstream out(fixture.root / "GRAPHICS" / "DATA.BIN", std::ios::binary | std::ios::trunc);
    std::string bytes(file_bytes, '\x5A');
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  if (auto mapped = pc::MapDosName(fixture.root, name)) {
    std::error_code error;
    auto real = std::filesystem::canonical(*mapped, error);
    if (!error) {
      // Compares whole path components, so a sibling such as /tmp/ab does not count as inside
      // /tmp/a.
      auto [end, ignored] = std::mismatch(fixture.real_root.begin(), fixture.real_root.end(), real.begin(), real.end());
      if (end != fixture.real_root.end()) std::abort();  // escaped the game directory
    }
  }

  // The target with guard bytes on both sides.
  std::vector<uint8_t> buffer(room + 32, 0xC3);
  std::span<uint8_t> target(buffer.data() + 16, room);
  try {
    uint16_t count = intro::LoadFile(*fixture.program, name, target);
    if (count > room) std::abort();
  } catch (const pc::Terminated&) {
  }
  // With room 1, the guards are bytes 0..15 and 17..32. This also runs after Terminated.
  for (size_t i = 0; i < 16; ++i) {
    if (buffer[i] != 0xC3 || buffer[16 + room + i] != 0xC3) std::abort();
  }
  if (fixture.machine->dos().open_files() != 0) std::abort();
  return 0;
}

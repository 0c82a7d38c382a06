// Arbitrary bytes as a picture file of any size up to 65535 bytes: the
// reader must not crash, nor read or write outside its buffers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/headless/headless_host.h"
#include "intro/frame/program.h"
#include "intro/picture/picture.h"

namespace {

struct Machine {
  host::HeadlessHost host;
  std::unique_ptr<pc::Pc> pc = std::make_unique<pc::Pc>(host);
  std::unique_ptr<intro::Program> program = std::make_unique<intro::Program>(*pc);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine machine;
  intro::Program& p = *machine.program;
  size = std::min<size_t>(size, 65535);
  // The file lands in LoadBuffer as LoadFile puts it there: at most its room.
  size_t loaded = std::min(size, p.LoadBuffer.size());
  if (loaded) std::memcpy(p.LoadBuffer.data(), data, loaded);
  p.picture.PictureBytes = static_cast<uint16_t>(loaded);
  auto store = p.PictureStore[0];
  intro::DecodePicture(p);
  // Nothing behind PicturePalette changes.
  if (p.PictureStore[0] != store) __builtin_trap();
  return 0;
}

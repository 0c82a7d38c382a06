/*
 * Appends 16-bit stereo samples behind a 44-byte header that is written at Open with the largest
 * size and, where the file is seekable, written over at Close with the size worked out from
 * frames_. Samples ignores what arrives while no file is open, so Open has to come first.
 */
#include "host/capture/wav_writer.h"

#include <array>
#include <cstring>
#include <limits>

namespace host {
namespace {

constexpr uint16_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint16_t kBytesPerFrame = kChannels * kBitsPerSample / 8;
constexpr uint32_t kHeaderBytes = 44;
// A RIFF file cannot describe more than 4 GiB: the largest data size, which
// also stands for "to the end of the file" while the size is not known.
constexpr uint32_t kMostDataBytes = std::numeric_limits<uint32_t>::max() - (kHeaderBytes - 8);

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void Put32(uint8_t* at, uint32_t value) {
  Put16(at, static_cast<uint16_t>(value));
  Put16(at + 2, static_cast<uint16_t>(value >> 16));
}

std::array<uint8_t, kHeaderBytes> Header(uint32_t rate, uint32_t data_bytes) {
  std::array<uint8_t, kHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes. With kMostDataBytes, 4294967259, the sum 36 +
  // 4294967259 is exactly 4294967295, so it never wraps.
  Put32(h.data() + 4, kHeaderBytes - 8 + data_bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  Put32(h.data() + 16, 16);
  Put16(h.data() + 20, 1);  // PCM
  Put16(h.data() + 22, kChannels);
  Put32(h.data() + 24, rate);
  // Bytes per second: at 44100 frames a second, 44100 * 4 = 176400.
  Put32(h.data() + 28, rate * kBytesPerFrame);
  Put16(h.data() + 32, kBytesPerFrame);
  Put16(h.data() + 34, kBitsPerSample);
  std::memcpy(h.data() + 36, "data", 4);
  Put32(h.data() + 40, data_bytes);
  return h;
}

}  // namespace

WavWriter::~WavWriter() {
  if (file_.is_open()) file_.Remove();
}

bool WavWriter::Open(const std::string& path, const CaptureSettings& settings, std::string& error) {
  if (file_.is_open()) file_.Remove();
  if (!file_.Open(path, settings.interrupt_fd, error)) return false;
  rate_ = settings.audio_rate;
  frames_ = 0;
  file_.Write(Header(rate_, kMostDataBytes));
  return true;
}

void WavWriter::Samples(std::span<const int16_t> interleaved) {
  // After a failed write the rest is dropped and not counted.
  if (!file_.is_open() || !file_.error().empty()) return;
  // WAV data is little-endian; written byte by byte so the host's order never matters.
  std::array<uint8_t, 4096> bytes;
  size_t at = 0;
  for (int16_t sample : interleaved) {
    Put16(bytes.data() + at, static_cast<uint16_t>(sample));
    at += 2;
    // The buffer's size is even, so it fills exactly after 2048 samples and no sample is split
    // between two writes.
    if (at == bytes.size()) {
      file_.Write(bytes);
      at = 0;
    }
  }
  if (at) file_.Write(std::span(bytes.data(), at));
  frames_ += interleaved.size() / kChannels;
}

bool WavWriter::Close(std::string& error) {
  if (!file_.is_open()) {
    error.clear();
    return true;
  }
  if (file_.seekable()) {
    // Multiplied in 64 bits so the clamp sees the true size: 2^30 frames make 4294967296 bytes,
    // which would be 0 in 32 bits.
    uint64_t data = frames_ * kBytesPerFrame;
    file_.WriteAt(0, Header(rate_, data > kMostDataBytes ? kMostDataBytes : static_cast<uint32_t>(data)));
  }
  if (file_.Close(error)) return true;
  file_.Remove();
  return false;
}

}  // namespace host

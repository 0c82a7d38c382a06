/*
 * Streams 16-bit stereo samples into a WAV file whose sizes are known only at the end. Open writes
 * a header with a data size of zero, Samples appends and counts frames, and Close goes back to
 * overwrite the header with the real sizes. The first failure is kept in error_, stops further
 * writing and is reported by Close.
 */
#include "host/common/wav_writer.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace host {
namespace {

constexpr uint16_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint16_t kBytesPerFrame = kChannels * kBitsPerSample / 8;
constexpr uint32_t kHeaderBytes = 44;

// Stores the low byte first by shifting, so the result is little-endian on any host.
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
  // The RIFF size leaves out its own 8-byte tag and size field: 36 plus the data.
  Put32(h.data() + 4, kHeaderBytes - 8 + data_bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  Put32(h.data() + 16, 16);
  Put16(h.data() + 20, 1);  // PCM
  Put16(h.data() + 22, kChannels);
  Put32(h.data() + 24, rate);
  // Bytes per second: at 44100 Hz, 44100 * 4 = 176400.
  Put32(h.data() + 28, rate * kBytesPerFrame);
  Put16(h.data() + 32, kBytesPerFrame);
  Put16(h.data() + 34, kBitsPerSample);
  std::memcpy(h.data() + 36, "data", 4);
  Put32(h.data() + 40, data_bytes);
  return h;
}

}  // namespace

WavWriter::~WavWriter() {
  std::string ignored;
  Close(ignored);
}

bool WavWriter::Open(const std::string& path, const CaptureSettings& settings, std::string& error) {
  std::string ignored;
  // Finishes a file still open while rate_, frames_ and path_ still describe it.
  Close(ignored);
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  path_ = path;
  error_.clear();
  rate_ = settings.audio_rate;
  frames_ = 0;
  auto header = Header(rate_, 0);
  Write(header.data(), header.size());
  return true;
}

void WavWriter::Write(const uint8_t* bytes, size_t count) {
  // Needs an open file_. After a failure it does nothing, so error_ keeps the first reason.
  if (error_.empty() && std::fwrite(bytes, 1, count, file_) != count) {
    error_ = "writing the WAV '" + path_ + "' failed: " + std::strerror(errno);
  }
}

void WavWriter::Samples(std::span<const int16_t> interleaved) {
  if (!file_ || !error_.empty()) return;
  // WAV data is little-endian; write byte by byte so the host's order never matters.
  std::array<uint8_t, 4096> bytes;
  size_t at = 0;
  for (int16_t sample : interleaved) {
    Put16(bytes.data() + at, static_cast<uint16_t>(sample));
    at += 2;
    // The buffer's even size lets two-byte steps land exactly on its end, after 2048 samples.
    if (at == bytes.size()) {
      Write(bytes.data(), at);
      at = 0;
    }
  }
  if (at) Write(bytes.data(), at);
  frames_ += interleaved.size() / kChannels;
}

bool WavWriter::Close(std::string& error) {
  if (file_) {
    // A RIFF file cannot describe more than 4 GiB of data; the size saturates.
    uint64_t data = frames_ * kBytesPerFrame;
    // Stopping 44 short of the maximum keeps the RIFF size, 36 more than this, from wrapping.
    uint32_t data_bytes = data > std::numeric_limits<uint32_t>::max() - kHeaderBytes
                              ? std::numeric_limits<uint32_t>::max() - kHeaderBytes
                              : static_cast<uint32_t>(data);
    auto header = Header(rate_, data_bytes);
    if (error_.empty() && std::fseek(file_, 0, SEEK_SET) != 0) {
      error_ = "writing the WAV '" + path_ + "' failed: " + std::strerror(errno);
    }
    Write(header.data(), header.size());
    // Closes the file even after an earlier error; flushing buffered data can fail here too.
    if (std::fclose(file_) != 0 && error_.empty()) {
      error_ = "writing the WAV '" + path_ + "' failed: " + std::strerror(errno);
    }
    // A repeated Close skips the file and returns the same result.
    file_ = nullptr;
  }
  error = error_;
  return error_.empty();
}

}  // namespace host

/*
 * Observes the sound hardware's writes and puts the bytes that Finish returns into the file at
 * Close. Open comes first, then Watch; without Watch the file stays empty.
 */
#include "host/common/device_stream_capture.h"

#include <cerrno>
#include <cstring>

#include "pc/sound_hardware.h"

namespace host {

DeviceStreamCapture::~DeviceStreamCapture() {
  // The hardware is reached through a plain pointer, so it has to outlive this object unless Close
  // has already let go of it.
  if (sound_ != nullptr) sound_->RemoveWriteObserver(*this);
  if (file_ != nullptr) std::fclose(file_);
}

bool DeviceStreamCapture::Open(const std::string& path, const CaptureSettings&, std::string& error) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    error = "cannot create '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

void DeviceStreamCapture::Watch(pc::SoundHardware& sound) {
  sound_ = &sound;
  // Begin gets the start time before the first write can be observed.
  Begin(sound.Now());
  sound.AddWriteObserver(*this);
}

bool DeviceStreamCapture::Close(std::string& error) {
  if (file_ == nullptr) return true;
  std::vector<uint8_t> bytes;
  if (sound_ != nullptr) {
    sound_->RemoveWriteObserver(*this);
    bytes = Finish(sound_->Now());
    sound_ = nullptr;
  }
  bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
  // The flush stands first in the condition so that it runs even after a short write.
  written = std::fflush(file_) == 0 && written;
  int saved = errno;
  written = std::fclose(file_) == 0 && written;
  file_ = nullptr;
  if (!written) error = "writing '" + path_ + "' failed: " + std::strerror(saved ? saved : errno);
  return written;
}

}  // namespace host

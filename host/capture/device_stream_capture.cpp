/*
 * Ties a recorded sound stream to its file: Watch starts it and registers the observer, Close
 * unregisters, writes the stream and removes the file on failure.
 */
#include "host/capture/device_stream_capture.h"

#include "pc/sound_hardware.h"

namespace host {

DeviceStreamCapture::~DeviceStreamCapture() {
  if (sound_ != nullptr) sound_->RemoveWriteObserver(*this);
  if (file_.is_open()) file_.Remove();
}

bool DeviceStreamCapture::Open(const std::string& path, const CaptureSettings& settings, std::string& error) {
  return file_.Open(path, settings.interrupt_fd, error);
}

void DeviceStreamCapture::Watch(pc::SoundHardware& sound) {
  sound_ = &sound;
  // Time 0 must be set before the first write can arrive.
  Begin(sound.Now());
  sound.AddWriteObserver(*this);
}

bool DeviceStreamCapture::Close(std::string& error) {
  error.clear();
  if (!file_.is_open()) return true;
  if (sound_ != nullptr) {
    sound_->RemoveWriteObserver(*this);
    // A failed write stays in file_ and is reported by its Close.
    file_.Write(Finish(sound_->Now()));
    sound_ = nullptr;
  }
  if (file_.Close(error)) return true;
  file_.Remove();
  return false;
}

}  // namespace host

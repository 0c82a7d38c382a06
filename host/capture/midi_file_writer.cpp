#include "host/capture/midi_file_writer.h"

#include "pc/mpu401.h"

namespace host {
namespace {

constexpr uint8_t kSysexStart = 0xF0;
constexpr uint8_t kSysexEnd = 0xF7;

// Data bytes a channel message with this status carries.
size_t DataBytes(uint8_t status) {
  uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

void PutVariable(std::vector<uint8_t>& out, uint64_t value) {
  uint8_t bytes[10];
  int n = 0;
  do {
    bytes[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value && n < 10);
  while (n-- > 0) out.push_back(static_cast<uint8_t>(bytes[n] | (n ? 0x80 : 0)));
}

void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

void MidiFileWriter::Begin(uint64_t start_time) {
  start_time_ = start_time;
  // The tempo that makes the division's ticks 41 PIT clocks long.
  Delta(start_time);
  track_.insert(track_.end(), {0xFF, 0x51, 0x03});
  PutBig(track_, kTempo, 3);
}

void MidiFileWriter::Delta(uint64_t pit_time) {
  uint64_t tick = (pit_time > start_time_ ? pit_time - start_time_ : 0) / kPitClocksPerTick;
  if (tick < last_tick_) tick = last_tick_;
  PutVariable(track_, tick - last_tick_);
  last_tick_ = tick;
}

void MidiFileWriter::Event(uint64_t pit_time, const std::vector<uint8_t>& bytes) {
  Delta(pit_time);
  track_.insert(track_.end(), bytes.begin(), bytes.end());
}

void MidiFileWriter::Write(uint64_t pit_time, std::string_view device, uint8_t, uint8_t byte) {
  // Real-time bytes may come anywhere and have no place in a file.
  if (device != pc::Mpu401::kName || byte >= 0xF8) return;
  if (in_sysex_ && (byte & 0x80)) {
    // F7h or any status ends the system exclusive message; it is kept
    // whole, ending in F7h, as the file's F0h event.
    in_sysex_ = false;
    std::vector<uint8_t> event = {kSysexStart};
    PutVariable(event, message_.size() + 1);
    event.insert(event.end(), message_.begin(), message_.end());
    event.push_back(kSysexEnd);
    Event(pit_time, event);
    message_.clear();
    if (byte == kSysexEnd) return;
  }
  if (byte == kSysexStart) {
    in_sysex_ = true;
    status_ = 0;
    message_.clear();
    return;
  }
  if (in_sysex_) {
    message_.push_back(byte);
    return;
  }
  if (byte & 0x80) {
    // System common messages (F1h..F7h) end running status and are not kept.
    status_ = byte < kSysexStart ? byte : 0;
    message_.clear();
    return;
  }
  if (status_ == 0) return;  // data without a status
  message_.push_back(byte);
  if (message_.size() < DataBytes(status_)) return;
  // Every event is written with its status: the stream's running status
  // is spelt out.
  std::vector<uint8_t> event = {status_};
  event.insert(event.end(), message_.begin(), message_.end());
  Event(pit_time, event);
  message_.clear();
}

std::vector<uint8_t> MidiFileWriter::Finish(uint64_t end_time) {
  Delta(end_time);
  track_.insert(track_.end(), {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
  PutBig(out, kDivision, 2);
  out.insert(out.end(), {'M', 'T', 'r', 'k'});
  PutBig(out, static_cast<uint32_t>(track_.size()), 4);
  out.insert(out.end(), track_.begin(), track_.end());
  return out;
}

}  // namespace host

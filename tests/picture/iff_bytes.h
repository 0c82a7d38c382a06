// Small IFF files built byte by byte, for the reader's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

inline void AppendBigEndian32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

inline Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// One chunk: id, big-endian length, data and the pad byte after odd data.
inline Bytes Chunk(std::string_view id, const Bytes& data, uint32_t length) {
  Bytes out(id.begin(), id.end());
  AppendBigEndian32(out, length);
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2) out.push_back(0xEE);
  return out;
}
inline Bytes Chunk(std::string_view id, const Bytes& data) {
  return Chunk(id, data, static_cast<uint32_t>(data.size()));
}

// "FORM", a group length and the form type, then the chunks as given.
inline Bytes Form(std::initializer_list<Bytes> chunks, std::string_view type = "PBM ") {
  Bytes out = Text("FORM");
  size_t length = 4;
  for (const Bytes& chunk : chunks) length += chunk.size();
  AppendBigEndian32(out, static_cast<uint32_t>(length));
  out.insert(out.end(), type.begin(), type.end());
  for (const Bytes& chunk : chunks) out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace testing_support

// Whole files in and out, for the data tools.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace tools {

// Reads the file at `path` whole into `bytes` (a std::string or a vector of bytes).
template <typename Bytes>
bool ReadFileBytes(const std::string& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The file at `path` whole, or nothing when it cannot be read.
template <typename Bytes = std::vector<uint8_t>>
Bytes FileBytes(const std::string& path) {
  Bytes bytes;
  if (!ReadFileBytes(path, bytes)) bytes.clear();
  return bytes;
}

// Writes `bytes` as the whole file at `path`; false when any of it failed.
inline bool WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace tools

// The byte coding of every integer the engine keeps in its files.
//
// Block files, B-tree blocks, the control record, data file headers and
// slots, and the journal hold little-endian integers whatever the host is;
// the free-space keys of the index file hold big-endian ones (so that they
// sort by value byte by byte). The get/put calls work on pointers the
// caller has already bounds-checked; the read calls check the range
// themselves and are for bytes that come straight from a file.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

inline std::uint16_t get16(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t get32(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void put16(unsigned char* p, std::uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 2);
    return;
  }
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

inline void put32(unsigned char* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
    return;
  }
  for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The same on char bytes (record slots and headers read into char buffers).
inline std::uint16_t get16(const char* p) { return get16(reinterpret_cast<const unsigned char*>(p)); }
inline std::uint32_t get32(const char* p) { return get32(reinterpret_cast<const unsigned char*>(p)); }
inline void put16(char* p, std::uint16_t v) { put16(reinterpret_cast<unsigned char*>(p), v); }
inline void put32(char* p, std::uint32_t v) { put32(reinterpret_cast<unsigned char*>(p), v); }

// Bounds-checked little-endian reads: false (v untouched) when the bytes
// at..at+width are not all inside bytes.
inline bool read16(std::string_view bytes, std::size_t at, std::uint16_t& v) {
  if (at > bytes.size() || bytes.size() - at < 2) return false;
  v = get16(bytes.data() + at);
  return true;
}

inline bool read32(std::string_view bytes, std::size_t at, std::uint32_t& v) {
  if (at > bytes.size() || bytes.size() - at < 4) return false;
  v = get32(bytes.data() + at);
  return true;
}

// Appends v in little-endian order (width 2 or 4).
inline void append_le(std::string& out, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Big-endian integers of the free-space keys (width 1 to 4).
inline void append_be(std::string& out, std::uint32_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::uint32_t get_be(const char* p, int width) {
  std::uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

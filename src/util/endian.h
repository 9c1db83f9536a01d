// Byte-order helpers: every multi-byte field of a file or printer format is
// read and written through these, one helper per width and byte order.
#pragma once
#include <cstdint>

namespace endian {

inline uint16_t read16le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint16_t read16be(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t read32le(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t read32be(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t read64be(const uint8_t* p) {
  return (uint64_t(read32be(p)) << 32) | read32be(p + 4);
}
inline void write16le(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void write16be(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void write32le(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void write32be(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}

}  // namespace endian

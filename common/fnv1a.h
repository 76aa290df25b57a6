// The 32-bit FNV-1a hash (offset basis 0x811C9DC5, prime 0x01000193; each byte XORed in,
// then multiplied): how two consoles compare their work RAM, in the verify mode and between
// the two copies of an online game.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint32_t fnv1a32(const uint8_t* data, size_t len) {
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < len; i++) {
    h ^= data[i];
    h *= 0x01000193u;
  }
  return h;
}

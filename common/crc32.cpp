#include "crc32.h"

#include <array>

// One entry per byte value: the register after shifting that byte through eight steps.
static constexpr std::array<uint32_t, 256> crcTable = [] {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}();

uint32_t crc32(const uint8_t* data, size_t len) {
  uint32_t r = 0xFFFFFFFFu;
  for (size_t i = 0; i < len; i++) r = crcTable[(r ^ data[i]) & 0xFF] ^ (r >> 8);
  return ~r;
}

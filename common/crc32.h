// CRC-32 of the IEEE 802.3 polynomial (reflected 0xEDB88320, initial and final value
// 0xFFFFFFFF): the ROM image's identity for the host's check and the translator's tables.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t crc32(const uint8_t* data, size_t len);

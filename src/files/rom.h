// The ROM image: the check of a file against the image the translation was made from, and
// the copy into the program folder. Where the image is looked for at start is the start-up's
// business (app.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "romimage.h"

constexpr size_t romBufferSize = romReadLimit;  // the image, its header and one spare byte
constexpr const char* romFileName = "Bramblewick 2 (USA) (Rev 1).vxc";

extern uint8_t* g_rom;     // accepted ROM image (first 4 MiB) in a buffer of romBufferSize
extern uint32_t g_romCrc;  // CRC-32 the ROM image must have: rc_rom_crc of the translation

// True when the file holds the supported image (then in g_rom); else prints one line.
bool loadRom(const char* path);

// Writes the 4 MiB image of g_rom into the program folder under the fixed name.
bool importRom();

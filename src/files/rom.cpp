// The ROM image: size rule, CRC-32 check, and the copy into the program folder.
#include "rom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crc32.h"
#include "fileread.h"
#include "filereplace.h"
#include "folder.h"
#include "rc_tables.h"

uint8_t* g_rom;
// The expected CRC-32 is that of the image the linked translation was made from.
uint32_t g_romCrc = rc_rom_crc;

bool loadRom(const char* path) {
  std::string shown = printable(path);
  if (!g_rom) g_rom = static_cast<uint8_t*>(calloc(romBufferSize, 1));
  if (!g_rom) {
    printf("can't open ROM: %s\n", shown.c_str());
    return false;
  }
  // Only a regular file is read, and at most the image, its copier header and one spare
  // byte, so that a folder, a FIFO or a device is refused at once.
  size_t n = 0;
  FileRead r = readRegularFile(path, g_rom, romBufferSize, &n);
  if (r == FileRead::NotRegular) {
    printf("can't open ROM: %s (not a regular file)\n", shown.c_str());
    return false;
  }
  if (r != FileRead::Ok) {
    printf("can't open ROM: %s\n", shown.c_str());
    return false;
  }
  long start = romImage_start(n);
  if (start < 0) {
    printf("%s is not the Bramblewick 2 (USA) version 1.1 ROM\n", shown.c_str());
    return false;
  }
  if (start > 0) memmove(g_rom, g_rom + start, romImageSize);
  if (crc32(g_rom, romImageSize) != g_romCrc) {
    printf("%s is not the Bramblewick 2 (USA) version 1.1 ROM\n", shown.c_str());
    return false;
  }
  return true;
}

bool importRom() {
  std::string path = basePath(romFileName);
  if (!g_rom || !writeFileReplacing(path, g_rom, romImageSize)) {
    printf("can't write %s\n", printable(path).c_str());
    return false;
  }
  printf("ROM copied to %s\n", printable(path).c_str());
  return true;
}

// The translator's reading of the ROM image: the size rule, the CRC-32 and the bytes that a
// LoROM cartridge maps at an address.
#include <cstddef>
#include <string>
#include <vector>

#include "crc32.h"
#include "inventory.h"
#include "memmap.h"
#include "romimage.h"
#include "translate.h"
#include "translate_parts.h"

uint32_t tr_crc32(const uint8_t* data, size_t len) { return crc32(data, len); }

bool tr_imageFromBytes(const std::vector<uint8_t>& bytes, TrImage* image, std::string* error) {
  long skip = romImage_start(bytes.size());
  if (skip < 0) {
    *error = tr_fmt("image is %zu bytes; expected %u (4 MiB), or %u with a 512-byte copier header",
                    bytes.size(), tr_imageSize, tr_imageSize + tr_copierHeader);
    return false;
  }
  image->rom.assign(bytes.begin() + (std::ptrdiff_t)skip, bytes.end());
  image->crc = tr_crc32(image->rom.data(), image->rom.size());
  return true;
}

bool tr_loadImage(const std::string& path, TrImage* image, std::string* error) {
  std::vector<uint8_t> bytes;
  // One byte more than the largest accepted size tells longer files apart.
  const size_t limit = romReadLimit;
  if (!inv_readBytes(path, limit, &bytes, error)) return false;
  if (!tr_imageFromBytes(bytes, image, error)) {
    if (bytes.size() == limit)
      *error = tr_fmt("image is larger than %u bytes", tr_imageSize + tr_copierHeader);
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool tr_romByte(const TrImage& image, uint32_t adr, uint8_t* out) {
  uint8_t bank = (uint8_t)(adr >> 16);
  uint16_t a = (uint16_t)adr;
  if (!memmap_isRomAddress(bank, a)) return false;
  // Below $8000 of banks $70-$7D and $F0-$FF the cartridge may answer with battery RAM.
  if (memmap_loromBatteryWindow(bank, a)) return false;
  uint32_t index = memmap_loromOffset(bank, a);
  if (index >= image.rom.size()) return false;
  *out = image.rom[index];
  return true;
}

// The size rule of the game's ROM image file: exactly 4 MiB, or 4 MiB behind a 512-byte
// copier header (which is dropped). Every other size is not the image.
#pragma once

#include <cstddef>

constexpr size_t romImageSize = 0x400000;  // 4 MiB
constexpr size_t romCopierHeader = 512;
// Bytes worth reading from a file: one more than the largest accepted size tells longer
// files apart.
constexpr size_t romReadLimit = romImageSize + romCopierHeader + 1;

// Where the image starts in a file of `size` bytes: 0, romCopierHeader, or -1 when a file
// of that size is not the image.
long romImage_start(size_t size);

/*
 * Turns chip state into a flat byte stream and back, through one set of calls for both directions.
 * Each call moves its fields at the current offset and advances it, so a load must repeat the
 * calls of the save in the same order and with the same widths. Wider values pass through a 64-bit
 * integer and are split into bytes there. While saving, an attached map is filled in before the
 * bytes are written.
 */
#include "statehandler.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

StateHandler* sh_init(bool saving, const uint8_t* data, int size) {
  StateHandler* sh = static_cast<StateHandler*>(calloc(1, sizeof(StateHandler)));
  sh->saving = saving;
  sh->offset = 0;
  if (saving) {
    sh->allocSize = 1024;
    sh->data = static_cast<uint8_t*>(malloc(1024));
  } else {
    if (size < 0 || data == nullptr) size = 0;
    sh->allocSize = size;
    // An empty image still gets one byte, so the buffer pointer does not depend on what malloc(0)
    // returns; allocSize stays 0 and every read yields 0.
    sh->data = static_cast<uint8_t*>(malloc(size > 0 ? size : 1));
    if (size > 0) memcpy(sh->data, data, size);
  }
  return sh;
}

void sh_free(StateHandler* sh) {
  if (!sh) return;
  free(sh->data);
  free(sh);
}

static void sh_writeByte(StateHandler* sh, uint8_t val) {
  // Doubling from the initial 1024 keeps the cost of byte-by-byte appends low. The buffer may move
  // here, so no pointer into it may be kept across a write.
  if (sh->offset >= sh->allocSize) {
    sh->allocSize *= 2;
    sh->data = static_cast<uint8_t*>(realloc(sh->data, sh->allocSize));
  }
  sh->data[sh->offset++] = val;
}

static uint8_t sh_readByte(StateHandler* sh) {
  if (sh->offset < sh->allocSize) return sh->data[sh->offset++];
  return 0;
}

// Records the position of `size` bytes at `field` in the map, for every mapped field address
// among them (a field inside an array lands at the array's offset plus its own).
static void sh_noteField(StateHandler* sh, const void* field, int size, int width) {
  ShFieldMap* m = sh->map;
  const uint8_t* first = static_cast<const uint8_t*>(field);
  for (int i = 0; i < m->count; i++) {
    const uint8_t* p = static_cast<const uint8_t*>(m->fields[i]);
    if (p >= first && p < first + size) {
      // The offset must still be the start of the block, so this runs before any byte is written:
      // with the block at 100, a field 6 bytes into it gets 106.
      m->offsets[i] = sh->offset + static_cast<int>(p - first);
      m->widths[i] = width;
    }
  }
}

// Moves one little-endian field of n bytes between memory and the stream.
static void sh_handleRaw(StateHandler* sh, uint64_t* value, int n) {
  if (sh->saving) {
    // Lowest byte first: 0x1234 with n = 2 gives 34, then 12.
    for (int i = 0; i < n; i++) sh_writeByte(sh, static_cast<uint8_t>(*value >> (8 * i)));
  } else {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v |= static_cast<uint64_t>(sh_readByte(sh)) << (8 * i);
    *value = v;
  }
}

template <typename T>
static void sh_handleList(StateHandler* sh, va_list args) {
  for (;;) {
    T* p = va_arg(args, T*);
    if (!p) break;
    if (sh->map && sh->saving) sh_noteField(sh, p, sizeof(T), sizeof(T));
    // Zeroed because the copy fills only sizeof(T) bytes. Floats and signed values travel as raw
    // bit patterns, without conversion.
    uint64_t v = 0;
    if (sh->saving) memcpy(&v, p, sizeof(T));
    sh_handleRaw(sh, &v, sizeof(T));
    if (!sh->saving) memcpy(p, &v, sizeof(T));
  }
}

void sh_handleBools(StateHandler* sh, ...) {
  va_list args;
  va_start(args, sh);
  for (;;) {
    bool* p = va_arg(args, bool*);
    if (!p) break;
    if (sh->map && sh->saving) sh_noteField(sh, p, 1, 1);
    if (sh->saving) sh_writeByte(sh, *p ? 1 : 0);
    else *p = sh_readByte(sh) != 0;
  }
  va_end(args);
}

#define SH_LIST(name, type)          \
  void name(StateHandler* sh, ...) { \
    va_list args;                    \
    va_start(args, sh);              \
    sh_handleList<type>(sh, args);   \
    va_end(args);                    \
  }

SH_LIST(sh_handleBytes, uint8_t)
SH_LIST(sh_handleBytesS, int8_t)
SH_LIST(sh_handleWords, uint16_t)
SH_LIST(sh_handleWordsS, int16_t)
SH_LIST(sh_handleInts, uint32_t)
SH_LIST(sh_handleIntsS, int32_t)
SH_LIST(sh_handleLongLongs, uint64_t)
SH_LIST(sh_handleFloats, float)
SH_LIST(sh_handleDoubles, double)

#undef SH_LIST

void sh_handleByteArray(StateHandler* sh, uint8_t* data, int size) {
  if (sh->map && sh->saving) sh_noteField(sh, data, size, 1);
  if (sh->saving) {
    for (int i = 0; i < size; i++) sh_writeByte(sh, data[i]);
  } else {
    for (int i = 0; i < size; i++) data[i] = sh_readByte(sh);
  }
}

void sh_handleWordArray(StateHandler* sh, uint16_t* data, int size) {
  // Here size counts words, while the map needs bytes.
  if (sh->map && sh->saving) sh_noteField(sh, data, 2 * size, 2);
  for (int i = 0; i < size; i++) {
    uint64_t v = data[i];
    sh_handleRaw(sh, &v, 2);
    if (!sh->saving) data[i] = static_cast<uint16_t>(v);
  }
}

void sh_placeInt(StateHandler* sh, int location, uint32_t value) {
  while (sh->offset < location + 4) sh_writeByte(sh, 0);
  // Overwrites in place and leaves the offset alone, so later writes still append at the end.
  for (int i = 0; i < 4; i++) sh->data[location + i] = static_cast<uint8_t>(value >> (8 * i));
}

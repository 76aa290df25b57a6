// One serialiser for saving and loading chip state. A chip lists its fields once, in a
// fixed order; the handler either appends their bytes (saving) or fills them (loading).
// Little-endian, no gaps, no tags: the layout of a state is the sequence of calls made.
#pragma once

#include <cstdint>

// Where a save puts some fields: for each field address in `fields`, the image offset and
// the byte width of the field (-1 and 0 while it has not been written). Lets code that reads
// images directly (the field checks) take the layout from the serialiser itself.
struct ShFieldMap {
  int count;
  const void* const* fields;
  int* offsets;
  int* widths;
};

struct StateHandler {
  bool saving;      // true: fields are written into data; false: read from data
  int offset;       // next byte position
  uint8_t* data;    // the buffer, owned by the handler
  int allocSize;    // capacity when saving; number of valid bytes when loading
  ShFieldMap* map;  // saving only, usually null: records where the mapped fields land
};

// saving: a fresh 1024-byte buffer (data and size ignored); loading: a private copy of
// the caller's size bytes. A negative size loads as empty.
StateHandler* sh_init(bool saving, const uint8_t* data, int size);
void sh_free(StateHandler* sh);

// Field lists: the handler, then pointers to fields, ended by a null pointer.
// Reading past the end never fails: missing bytes read as 0.
void sh_handleBools(StateHandler* sh, ...);
void sh_handleBytes(StateHandler* sh, ...);
void sh_handleBytesS(StateHandler* sh, ...);
void sh_handleWords(StateHandler* sh, ...);
void sh_handleWordsS(StateHandler* sh, ...);
void sh_handleInts(StateHandler* sh, ...);
void sh_handleIntsS(StateHandler* sh, ...);
void sh_handleLongLongs(StateHandler* sh, ...);
void sh_handleFloats(StateHandler* sh, ...);
void sh_handleDoubles(StateHandler* sh, ...);

void sh_handleByteArray(StateHandler* sh, uint8_t* data, int size);
void sh_handleWordArray(StateHandler* sh, uint16_t* data, int size);

// After saving: patch a 32-bit little-endian value at location, appending zero bytes
// first when the buffer is still shorter than location + 4.
void sh_placeInt(StateHandler* sh, int location, uint32_t value);

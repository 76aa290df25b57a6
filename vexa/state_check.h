// Field checks of a save-state image before it is loaded. An image may come from another
// machine (online play) or from a file, so every loaded field that the chips later use to
// index a table, a buffer or a memory, to divide, or to end a countdown that is compared
// for equality must hold a value the chips themselves can produce. An image with any
// field outside those values is refused as a whole; an image the console saved itself
// always passes, so the byte-exact comparison of the verify mode is not affected.
#pragma once

#include <cstdint>

// Offset of the first field out of range in an image whose header, cartridge identity
// and size have been accepted, or -1 when every field is in range. When field is not
// null it receives the field's name ("" when there is no fault). An image shorter than
// the fixed part of the layout reports its length field (offset 8).
int statecheck_findFault(const uint8_t* data, int size, const char** field);

// True when statecheck_findFault finds no fault.
bool statecheck_fieldsValid(const uint8_t* data, int size);

// The fields the checks read (and palTiming, on which the line lengths depend), in image
// order: each one's name as findFault reports it, and its offset and width in the image as
// the serialiser lays it out (-1 and 0 if the serialiser did not write it).
struct StateCheckField {
  const char* name;
  int offset;
  int width;
};
int statecheck_fieldCount();
bool statecheck_field(int index, StateCheckField* out);

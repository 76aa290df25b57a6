/*
 * Finds the image's offset from the file size alone, without examining contents.
 */
#include "romimage.h"

long romImage_start(size_t size) {
  if (size == romImageSize) return 0;
  if (size == romImageSize + romCopierHeader) return (long)romCopierHeader;
  return -1;
}

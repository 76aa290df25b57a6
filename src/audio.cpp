#include "audio.h"

void rs_init(Resampler*, Vexa*, int) {}
int rs_pull(Resampler*, Vexa*, double, int16_t*, int) { return 0; }
void rs_initRing(Resampler*, uint16_t, int) {}
int rs_pullRing(Resampler*, const int16_t*, uint16_t, double, int16_t*, int) { return 0; }

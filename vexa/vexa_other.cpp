#include "vexa_other.h"

#include "vexa.h"

void readHeader(const uint8_t*, int, int, CartHeader*) {}
bool vexa_loadRom(Vexa*, const uint8_t*, int) { return false; }
void vexa_setButtonState(Vexa*, int, int, bool) {}
void vexa_setPixelFormat(Vexa*, int) {}
void vexa_setPixels(Vexa*, uint8_t*) {}
void vexa_setSamples(Vexa*, int16_t*, int) {}
int vexa_saveBattery(Vexa*, uint8_t*) { return 0; }
bool vexa_loadBattery(Vexa*, const uint8_t*, int) { return false; }
int vexa_saveState(Vexa*, uint8_t*) { return 0; }
bool vexa_loadState(Vexa*, const uint8_t*, int) { return false; }

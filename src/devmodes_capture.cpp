// Developer modes, part 2: WAV capture and screenshots (the sound generator's interface is
// not in the console yet; these stand in until it is).
#include <cstdio>

#include "devmodes.h"

void wavHeaderRate(FILE*, uint32_t, uint32_t) {}
void wavHeader(FILE*, uint32_t) {}
void saveShot(Vexa*, unsigned) {}
int modeWav(unsigned) { std::printf("wav: not available yet\n"); return 1; }
int modeSprites(unsigned) { std::printf("sprites: not available yet\n"); return 1; }

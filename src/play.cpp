// Play mode: window, audio queue, frame loop and pacing, battery file.
#include "main.h"

int modePlay(bool, bool) { return 1; }
void batteryLoad(Vexa*) {}
bool batterySave(Vexa*) { return false; }

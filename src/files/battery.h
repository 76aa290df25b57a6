// The battery file "bwk2.srm": the cartridge's battery RAM, loaded at the start of play and
// saved at its end.
#pragma once

struct Vexa;

// Loads the program folder's battery file into the console's battery RAM. A file that
// cannot be used (unreadable, wrong size) is reported in one line and kept aside under a
// new name before the next save writes over it.
void batteryLoad(Vexa* vexa);
// Writes the battery RAM (nothing for a cartridge without). False (after one line) when the
// file could not be written.
bool batterySave(Vexa* vexa);

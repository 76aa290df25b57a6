// The battery file "bwk2.srm": the cartridge's battery RAM, loaded at the start of play and
// saved at its end.
#pragma once

struct Vexa;

// Loads the program folder's battery file into the console's battery RAM. A file that
// cannot be used (unreadable, not a regular file, wrong size) is reported in one line and
// kept aside under a new name before the next save writes over it. Temporaries left by a
// save that was killed are removed first.
void batteryLoad(Vexa* vexa);
// Writes the battery RAM (nothing for a cartridge without), replacing the file in one step;
// the new file keeps the old one's mode, owner and group. False (after one line) when the
// file could not be written, also when it is read-only to this process or its mode lets
// nobody write it (even when root runs the program): such a file is left as it is. The line
// also goes to standard error when that is not the same file as standard output.
bool batterySave(Vexa* vexa);

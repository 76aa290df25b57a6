// Program start: the program folder, the command line, where printed output goes, the
// settings, the ROM image, the coverage bitmap, and the hand-over to exactly one mode.
#pragma once

struct StartOptions;

// The program: start-up in order, then exactly one mode; returns the exit code.
int appMain(int argc, char** argv);

// Finds and checks the image at start: the "--rom" path, else the fixed name in the program
// folder and then in its parent; in the play modes (not the hidden-window test) the file
// chooser is offered until a file is accepted. False: no image, the process ends with code 1.
bool locateRom(const StartOptions& o);

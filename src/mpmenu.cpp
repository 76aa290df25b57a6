/*
 * Output stays where it is, and every question gets 0.
 */
#include "mpmenu.h"

void mp_logfile(const char*) {}
void mp_console() {}
bool mp_hasStdout() { return false; }
int mp_message(SDL_Window*, const char*) { return 0; }
int mp_ask_rom(char*, int) { return 0; }

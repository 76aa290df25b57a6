// Services around play: where printed output goes, message boxes and the ROM file chooser.
#pragma once

struct SDL_Window;

// Sends standard output to `path` (truncated, unbuffered) unless it already goes to a file,
// a pipe or a terminal.
void mp_logfile(const char* path);
// When standard output is not open at all, sends it and standard error to the controlling
// terminal, if there is one.
void mp_console();
// True when standard output already goes to a regular file, a pipe or a terminal.
bool mp_hasStdout();
// A warning box titled "Bramblewick 2 - online co-op"; returns 1 when it was shown.
int mp_message(SDL_Window* owner, const char* text);
// Explains that the game needs the user's ROM and asks for the file; 1 with the full path in
// `out` (of `n` bytes), 0 when the user declined or cancelled or no chooser could be shown.
int mp_ask_rom(char* out, int n);

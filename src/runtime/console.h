// The two functions through which every mode creates and runs a console, and the work-RAM
// hash that compares two consoles.
#pragma once

#include <cstdint>

struct Vexa;
struct Cpu;

// A new console with the accepted image (g_rom) loaded and pixel format 1; exits with code 1
// when the console refuses the image.
Vexa* newVexa();

// Runs one emulated frame with `hook` installed as the CPU's execution hook (null = pure
// interpreter); the hook is removed again afterwards.
void runFrame(Vexa* vexa, bool (*hook)(Cpu*));

// FNV-1a of the console's 128 KiB work RAM.
uint32_t ramHash(Vexa* vexa);

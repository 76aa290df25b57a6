/*
 * Draws on the lower layer, generated code and SDL.
 */
#include <SDL.h>

#include <vector>

#include "high.h"
#include "low.h"
#include "shared.h"

int gen_value();
int high_value() { return low_value() + gen_value(); }

// Braces make one element, whatever its value.
int main() { return std::vector<int>{high_value()}.size() == 1 && SDL_GetTicks() >= 0 ? 0 : 1; }

// A controller port with a standard pad: the host sets currentState, the console latches
// it into a shift register and reads it one bit at a time (bit 0 first).
#pragma once

#include <cstdint>

struct Vexa;
struct StateHandler;

struct Input {
  Vexa* vexa;
  uint8_t type;  // 1: standard pad
  bool latchLine;
  uint16_t currentState;  // buttons held: bit i = button i (B 0 ... R 11)
  uint16_t latchedState;  // shift register, bit 0 next out
};

Input* input_init(Vexa* vexa);
void input_free(Input* input);
void input_reset(Input* input);
void input_latch(Input* input, bool value);
uint8_t input_read(Input* input);
void input_handleState(Input* input, StateHandler* sh);

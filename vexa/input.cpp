/*
 * Keeps one pad's button word and shifts its latched copy out one bit per read, so a change the
 * host makes to currentState is seen only as the latch rises or while it is high.
 */
#include "input.h"

#include <cstdlib>

#include "statehandler.h"

Input* input_init(Vexa* vexa) {
  Input* input = static_cast<Input*>(calloc(1, sizeof(Input)));
  input->vexa = vexa;
  input->type = 1;
  input->currentState = 0;
  return input;
}

void input_free(Input* input) { free(input); }

void input_reset(Input* input) {
  // Held buttons stay held over a reset.
  input->latchLine = false;
  input->latchedState = 0;
}

void input_latch(Input* input, bool value) {
  input->latchLine = value;
  if (value) input->latchedState = input->currentState;
}

uint8_t input_read(Input* input) {
  // While the latch is high the register reloads continuously.
  if (input->latchLine) input->latchedState = input->currentState;
  uint8_t ret = input->latchedState & 1;
  // Ones enter at the top, so after sixteen reads with the latch low, further reads return 1.
  input->latchedState = static_cast<uint16_t>((input->latchedState >> 1) | 0x8000);
  return ret;
}

void input_handleState(Input* input, StateHandler* sh) {
  sh_handleBytes(sh, &input->type, nullptr);
  sh_handleBools(sh, &input->latchLine, nullptr);
  sh_handleWords(sh, &input->currentState, &input->latchedState, nullptr);
}

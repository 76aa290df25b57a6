// The controller port's shift register and the host's button interface.
#include <gtest/gtest.h>

#include "input.h"
#include "statehandler.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

namespace {
// Collects one full serial report, least significant bit first: read i supplies bit i, so 0x0800
// shows up as a single 1 on the twelfth read. The latch must have been pulsed high then low
// beforehand, because a high latch would repeat bit 0 sixteen times. It uses up exactly sixteen
// shifts, leaving the caller at read 17.
uint16_t readSixteen(Input* input) {
  uint16_t word = 0;
  for (int i = 0; i < 16; i++) word |= static_cast<uint16_t>(input_read(input) << i);
  return word;
}
}  // namespace

TEST(InputPort, SerialReadAfterALatchPulse) {
  Input* input = input_init(nullptr);
  EXPECT_EQ(input->type, 1);
  const uint16_t states[] = {0x0000, 0x0001, 0x0800, 0x0FFF, 0x0A5A};
  for (uint16_t state : states) {
    input->currentState = state;
    input_latch(input, true);
    input_latch(input, false);
    EXPECT_EQ(readSixteen(input), state);
    // The 17th and every later read return 1: each shift feeds a 1 in at bit 15.
    for (int i = 0; i < 20; i++) EXPECT_EQ(input_read(input), 1) << "read " << 17 + i;
  }
  input_free(input);
}

// While the latch line is high, a read reflects bit 0 of the live currentState, so changing it
// from 1 to 2 turns the next read into 0 without another latch call.
TEST(InputPort, LatchHighReloadsContinuously) {
  Input* input = input_init(nullptr);
  input->currentState = 0x0001;  // B
  input_latch(input, true);
  for (int i = 0; i < 5; i++) EXPECT_EQ(input_read(input), 1);  // B every time, no advance
  input->currentState = 0x0002;
  EXPECT_EQ(input_read(input), 0);
  input_free(input);
}

// The pulse captures the buttons, so a press made after it stays invisible until a second pulse
// copies currentState again.
TEST(InputPort, ButtonsAfterTheLatchWaitForTheNextOne) {
  Input* input = input_init(nullptr);
  input_latch(input, true);
  input_latch(input, false);
  input->currentState = 0x0001;
  EXPECT_EQ(input_read(input), 0);
  input_latch(input, true);
  input_latch(input, false);
  EXPECT_EQ(input_read(input), 1);
  input_free(input);
}

// currentState belongs to the host, which reports changes only; clearing it on reset would lose a
// button that is still held down.
TEST(InputPort, ResetKeepsHeldButtons) {
  Input* input = input_init(nullptr);
  input->currentState = 0x0123;
  input_latch(input, true);
  input_reset(input);
  EXPECT_FALSE(input->latchLine);
  EXPECT_EQ(input->latchedState, 0);
  EXPECT_EQ(input->currentState, 0x0123);
  input_free(input);
}

TEST(InputPort, StateLayout) {
  Input* input = input_init(nullptr);
  input->latchLine = true;
  input->currentState = 0x1234;
  input->latchedState = 0xABCD;
  StateHandler* sh = sh_init(true, nullptr, 0);
  input_handleState(input, sh);
  ASSERT_EQ(sh->offset, 6);
  // Order is type, latch line, currentState, latchedState, with each word stored low byte first:
  // 0x1234 becomes 0x34, 0x12.
  const uint8_t expected[6] = {1, 1, 0x34, 0x12, 0xCD, 0xAB};
  for (int i = 0; i < 6; i++) EXPECT_EQ(sh->data[i], expected[i]) << i;
  sh_free(sh);
  input_free(input);
}

TEST(InputPort, HostButtonStatePerPlayer) {
  Vexa* vexa = tc_newConsole();
  struct Case {
    int player;
    bool port1;
  };
  // Only player 1 selects the first port; the other numbers tried here, even 0 and -1, land on the
  // second.
  const Case cases[] = {{1, true}, {2, false}, {0, false}, {3, false}, {-1, false}};
  for (const Case& c : cases) {
    vexa->input1->currentState = 0;
    vexa->input2->currentState = 0;
    // Button numbers are bit positions: 11 sets 1 << 11, which is 0x0800.
    vexa_setButtonState(vexa, c.player, 11, true);
    EXPECT_EQ(vexa->input1->currentState, c.port1 ? 0x0800 : 0) << "player " << c.player;
    EXPECT_EQ(vexa->input2->currentState, c.port1 ? 0 : 0x0800) << "player " << c.player;
  }
  vexa_setButtonState(vexa, 2, 11, false);
  EXPECT_EQ(vexa->input2->currentState, 0);
  vexa_setButtonState(vexa, 1, 15, true);
  EXPECT_EQ(vexa->input1->currentState, 0x8000);
  // Button numbers outside the 16-bit register change nothing.
  vexa_setButtonState(vexa, 1, 16, true);
  vexa_setButtonState(vexa, 1, -1, true);
  EXPECT_EQ(vexa->input1->currentState, 0x8000);
  vexa_free(vexa);
}

TEST(InputPort, AutomaticReadWordLayout) {
  Vexa* vexa = tc_newConsole();
  vexa->input1->currentState = 0x0001;  // B: the first bit out lands in bit 15
  vexa->input2->currentState = 0x0801;  // R and B
  vexa_doAutoJoypad(vexa);
  EXPECT_EQ(vexa->portAutoRead[0], 0x8000);
  // Bit n of the pad state ends up in bit 15 - n, so bits 0 and 11 of 0x0801 become bits 15 and 4,
  // giving 0x8010.
  EXPECT_EQ(vexa->portAutoRead[1], 0x8010);
  EXPECT_EQ(vexa->portAutoRead[2], 0);  // a standard pad drives only data line 0
  EXPECT_EQ(vexa->portAutoRead[3], 0);
  EXPECT_EQ(vexa->autoJoyTimer, 4224);
  // The busy flag reads 1 for the next 4224 master cycles.
  uint64_t start = vexa->cycles;
  while (vexa_rread(vexa, 0x004212) & 1) vexa_runCycle(vexa);
  EXPECT_EQ(vexa->cycles - start, 4224u);
  vexa_free(vexa);
}

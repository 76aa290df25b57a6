// The scripted bot: a fixed schedule through the title screen and menus, then random held
// actions from a linear congruential generator, deterministic from its state.
#include "controls.h"
#include "devmodes.h"

uint32_t g_rng = 12345;

static uint16_t botHeld;   // the held action of the current stretch
static unsigned botUntil;  // first frame at which a new held action is drawn

uint32_t rnd() {
  g_rng = g_rng * 1103515245u + 12345u;
  return g_rng >> 16;
}

uint16_t botButtons(unsigned f) {
  const uint16_t B = 1u << BTN_B, Y = 1u << BTN_Y, START = 1u << BTN_START;
  const uint16_t UP = 1u << BTN_UP, DOWN = 1u << BTN_DOWN, LEFT = 1u << BTN_LEFT;
  const uint16_t RIGHT = 1u << BTN_RIGHT, A = 1u << BTN_A;

  // Title screen and menus: wait, then tap Start / B on a fixed schedule.
  if (f < 600) return 0;
  if (f < 1500) {
    if (f % 60 < 2) return ((f / 60) % 2 == 0) ? START : B;
    return 0;
  }
  if (f < 1700) return (f % 60 < 2) ? B : 0;

  // In play: a burst of A / B taps at the start of every 1500-frame phase, and a pause
  // (Start twice) every 3000 frames; none of these touch the random stream.
  unsigned ph = f % 1500;
  if (ph < 120) {
    if (ph % 16 == 0 || ph % 16 == 1) return (ph & 16) ? A : B;
    return 0;
  }
  if (f % 3000 == 1400 || f % 3000 == 1440) return START;

  // Otherwise hold a random action (mostly running right with Y) for 8-47 frames.
  if (f >= botUntil) {
    uint32_t r = rnd() % 100;
    if (r < 72) botHeld = RIGHT | Y;
    else if (r < 82) botHeld = LEFT | Y;
    else if (r < 89) botHeld = UP | Y;
    else if (r < 95) botHeld = DOWN | Y;
    else botHeld = Y;
    if (rnd() % 3 == 0) botHeld |= B;
    if (rnd() % 12 == 0) botHeld |= A;
    botUntil = f + 8 + rnd() % 40;
  }
  // B is let go briefly every 24 frames so that held jumps are retriggered.
  if (f % 24 < 4) return botHeld & ~B;
  return botHeld;
}

void applyBot(Vexa* v, unsigned f) {
  ButtonMask m = botButtons(f);
  applyButtons(v, 1, m);
  applyButtons(v, 2, m);
}

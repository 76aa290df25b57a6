// Controls with SDL virtual game controllers: slots and hot-plug, which device drives which
// player, the controller and keyboard maps, opposite directions, the settings text form.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls.h"
#include "devmodes.h"
#include "input.h"
#include "vexa.h"
#include "virtual_pads.h"

namespace {

const ButtonMask B = 1u << BTN_B, A = 1u << BTN_A, LEFT = 1u << BTN_LEFT, RIGHT = 1u << BTN_RIGHT,
                 UP = 1u << BTN_UP, DOWN = 1u << BTN_DOWN;

// Two numberings meet here: pads[] comes from VirtualPads and shifts down when a pad is unplugged,
// while the slots reported by the controls code stay put. Tests that unplug must keep them apart.
class Controls : public testing::Test, protected VirtualPads {
 protected:
  void SetUp() override {
    // Lets pad input through while no window of the program has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    onlyVirtualPads();
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // The choices are globals that outlive a test, so each test puts both players back to
    // automatic.
    g_playerInput[0] = g_playerInput[1] = InputSource{SRC_AUTO, 0};
  }
  // SDL_Quit comes last because closing the opened controllers and removing the virtual ones both
  // need a running SDL.
  void TearDown() override {
    controls_shutdown();
    unplugAll();
    SDL_Quit();
  }
  // Only `button` (or none for -1) held on pad `which`, all axes centred.
  void press(size_t which, int button, int axis = -1, int value = 0) {
    // Every button is written, not just the pressed one, so a call replaces whatever an earlier
    // call held down. With -1 no index matches and all are released.
    for (int b = 0; b < 21; b++) SDL_JoystickSetVirtualButton(pads[which], b, b == button);
    for (int a = 0; a < 6; a++) SDL_JoystickSetVirtualAxis(pads[which], a, a == axis ? value : 0);
    // Virtual state takes effect at the next update, so without this call the following read would
    // still see the old buttons.
    SDL_GameControllerUpdate();
  }
};

TEST_F(Controls, OnePadBothAutomatic) {
  plug();
  press(0, SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(controls_player(0), B);
  EXPECT_EQ(controls_player(1), 0);
  // An automatic player 1 gets the keyboard together with the first pad. Player 2 gets neither,
  // shown as slot -1.
  bool kb;
  int slot;
  controls_resolve(0, &kb, &slot);
  EXPECT_TRUE(kb);
  EXPECT_EQ(slot, 0);
  controls_resolve(1, &kb, &slot);
  EXPECT_FALSE(kb);
  EXPECT_EQ(slot, -1);
  controls_resolve(1, nullptr, nullptr);  // outputs may be omitted
}

TEST_F(Controls, DeviceResolution) {
  plug();
  plug();
  press(0, SDL_CONTROLLER_BUTTON_A);  // pad 1 gives B
  press(1, SDL_CONTROLLER_BUTTON_B);  // pad 2 gives A
  // Steps build on each other: each row changes one player's choice and lists the devices and
  // buttons both players should then have. In step 3 player 2 picks the pad that player 1 chose,
  // which sends player 1 back to automatic: keyboard plus slot 0. In step 5 player 2 takes the
  // keyboard from player 1, who then keeps just a pad.
  struct Step {
    const char* what;
    int player;  // -1: no change
    InputKind kind;
    int slot;
    ButtonMask p1, p2;
    bool kb1;
    int slot1;
    bool kb2;
    int slot2;
  } steps[] = {
      {"both automatic", -1, SRC_AUTO, 0, B, A, true, 0, false, 1},
      {"player 1 picks controller 2", 0, SRC_PAD, 1, A, B, false, 1, false, 0},
      {"player 2 picks controller 2 too", 1, SRC_PAD, 1, B, A, true, 0, false, 1},
      {"player 1 keyboard only", 0, SRC_KEYBOARD, 0, 0, A, true, -1, false, 1},
      {"player 2 takes the keyboard", 1, SRC_KEYBOARD, 0, B, 0, false, 0, true, -1},
      {"player 2 picks an empty slot", 1, SRC_PAD, 5, B, 0, true, 0, false, 5},
  };
  for (const Step& s : steps) {
    // The last row shows that an empty slot may be chosen: player 2 keeps slot 5 and reads 0, and
    // player 1, being automatic, regains the keyboard.
    if (s.player >= 0) controls_choose(s.player, s.kind, s.slot);
    EXPECT_EQ(controls_player(0), s.p1) << s.what;
    EXPECT_EQ(controls_player(1), s.p2) << s.what;
    bool kb;
    int slot;
    controls_resolve(0, &kb, &slot);
    EXPECT_EQ(kb, s.kb1) << s.what;
    EXPECT_EQ(slot, s.slot1) << s.what;
    controls_resolve(1, &kb, &slot);
    EXPECT_EQ(kb, s.kb2) << s.what;
    EXPECT_EQ(slot, s.slot2) << s.what;
  }
  // Online both chosen devices drive this copy's player.
  controls_choose(0, SRC_PAD, 0);
  controls_choose(1, SRC_PAD, 1);
  // Pad 1 still holds the button for B and pad 2 the one for A, so the combined mask has both.
  EXPECT_EQ(controls_everything(), B | A);
}

TEST_F(Controls, HotPlug) {
  EXPECT_EQ(controls_padCount(), 0);
  // Connection messages go to standard output, so they are captured around the plugging and then
  // searched.
  testing::internal::CaptureStdout();
  plug();
  plug();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("controller 1 connected: "), std::string::npos) << out;
  EXPECT_NE(out.find("controller 2 connected: "), std::string::npos) << out;
  // Reading the flag also clears it, so the second call returns false until another device event.
  EXPECT_TRUE(controls_takeChanged());
  EXPECT_FALSE(controls_takeChanged());
  EXPECT_EQ(controls_padCount(), 2);
  // Names are looked up by slot from 0, while messages count from 1, so slot 1 is "controller 2".
  // Empty slots and indexes outside 0 to 7 give null.
  ASSERT_NE(controls_padName(1), nullptr);
  EXPECT_EQ(controls_padName(2), nullptr);
  EXPECT_EQ(controls_padName(-1), nullptr);
  EXPECT_EQ(controls_padName(8), nullptr);
  controls_init();  // opening the same devices again changes nothing
  EXPECT_EQ(controls_padCount(), 2);
  EXPECT_FALSE(controls_takeChanged());

  // Unplugging the controller that player 1 chose leaves player 1 idle; player 2 keeps
  // its choice (automatic: the other controller).
  controls_choose(0, SRC_PAD, 0);
  // Holds a button on the pad that will remain, so that player 2's input after the unplugging
  // proves which device drives it.
  press(1, SDL_CONTROLLER_BUTTON_B);
  testing::internal::CaptureStdout();
  unplug(0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "controller 1 disconnected\n");
  EXPECT_TRUE(controls_takeChanged());
  EXPECT_EQ(controls_padName(0), nullptr);
  // The choice still names slot 0, which is now empty, so player 1 reads nothing and does not fall
  // over to the other pad.
  EXPECT_EQ(controls_player(0), 0);
  EXPECT_EQ(controls_player(1), A);
  EXPECT_EQ(g_playerInput[0].kind, SRC_PAD);
  EXPECT_EQ(g_playerInput[1].kind, SRC_AUTO);

  // Slots are not compacted: the next controller takes the empty slot 0 and player 1's choice.
  testing::internal::CaptureStdout();
  plug();
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("controller 1 connected"), std::string::npos) << out;
  press(1, SDL_CONTROLLER_BUTTON_A);  // the new pad is pads[1] now, in slot 0
  EXPECT_EQ(controls_player(0), B);

  testing::internal::CaptureStdout();
  unplugAll();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(controls_padCount(), 0);
  EXPECT_EQ(controls_player(0), 0);
  EXPECT_EQ(controls_player(1), 0);
}

TEST_F(Controls, PadMap) {
  plug();
  // The face buttons map by position, so SDL's A gives B and SDL's X gives Y. The left stick
  // counts as a direction strictly beyond 16000: 16000 gives nothing and 16001 gives right.
  // Negative Y is up. The guide button, stick click and right stick give nothing.
  struct Case {
    int button, axis, value;
    ButtonMask want;
  } cases[] = {
      {SDL_CONTROLLER_BUTTON_A, -1, 0, B},
      {SDL_CONTROLLER_BUTTON_B, -1, 0, A},
      {SDL_CONTROLLER_BUTTON_X, -1, 0, 1u << BTN_Y},
      {SDL_CONTROLLER_BUTTON_Y, -1, 0, 1u << BTN_X},
      {SDL_CONTROLLER_BUTTON_BACK, -1, 0, 1u << BTN_SELECT},
      {SDL_CONTROLLER_BUTTON_GUIDE, -1, 0, 0},
      {SDL_CONTROLLER_BUTTON_START, -1, 0, 1u << BTN_START},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, -1, 0, 0},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, -1, 0, 1u << BTN_L},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, -1, 0, 1u << BTN_R},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, -1, 0, UP},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, -1, 0, DOWN},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, -1, 0, LEFT},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, -1, 0, RIGHT},
      {-1, SDL_CONTROLLER_AXIS_LEFTX, -32768, LEFT},
      {-1, SDL_CONTROLLER_AXIS_LEFTX, -16001, LEFT},
      {-1, SDL_CONTROLLER_AXIS_LEFTX, -16000, 0},
      {-1, SDL_CONTROLLER_AXIS_LEFTX, 16000, 0},
      {-1, SDL_CONTROLLER_AXIS_LEFTX, 16001, RIGHT},
      {-1, SDL_CONTROLLER_AXIS_LEFTY, -16001, UP},
      {-1, SDL_CONTROLLER_AXIS_LEFTY, 16000, 0},
      {-1, SDL_CONTROLLER_AXIS_LEFTY, 32767, DOWN},
      {-1, SDL_CONTROLLER_AXIS_RIGHTX, 32767, 0},
  };
  for (const Case& c : cases) {
    press(0, c.button, c.axis, c.value);
    EXPECT_EQ(controls_player(0), c.want)
        << "button " << c.button << " axis " << c.axis << "=" << c.value;
  }
}

TEST_F(Controls, OppositeDirectionsCancel) {
  plug();
  plug();
  // D-pad left on pad 1 with the stick pushed right: both directions, so neither.
  for (int b = 0; b < 21; b++) SDL_JoystickSetVirtualButton(pads[0], b, 0);
  // Set directly because press() can hold just one button, and this case needs the D-pad and a
  // face button together.
  SDL_JoystickSetVirtualButton(pads[0], SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_JoystickSetVirtualButton(pads[0], SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(pads[0], SDL_CONTROLLER_AXIS_LEFTX, 30000);
  SDL_GameControllerUpdate();
  // Just the opposing pair drops out; the face button held with it still counts.
  EXPECT_EQ(controls_player(0), B);
  // D-pad up and down together.
  press(0, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_AXIS_LEFTY, 30000);
  EXPECT_EQ(controls_player(0), 0);
  // Two devices in the online OR: left from one, right from the other.
  press(0, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  press(1, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  // Each player alone has a single direction, so nothing cancels. The combined mask is cleaned
  // after the two are joined, so there left meets right and both go.
  EXPECT_EQ(controls_player(0), LEFT);
  EXPECT_EQ(controls_player(1), RIGHT);
  EXPECT_EQ(controls_everything(), 0);

  // Each axis is judged alone: left with right disappears while up and the button stay.
  EXPECT_EQ(controls_clean(LEFT | RIGHT | UP | A), UP | A);
  EXPECT_EQ(controls_clean(UP | DOWN | LEFT), LEFT);
  EXPECT_EQ(controls_clean(LEFT | RIGHT | UP | DOWN), 0);
}

TEST(ControlsKeyboard, KeyMap) {
  struct Case {
    int scancode;
    ButtonMask want;
  } cases[] = {
      {SDL_SCANCODE_Z, B},
      {SDL_SCANCODE_X, A},
      {SDL_SCANCODE_A, 1u << BTN_Y},
      {SDL_SCANCODE_S, 1u << BTN_X},
      {SDL_SCANCODE_D, 1u << BTN_L},
      {SDL_SCANCODE_C, 1u << BTN_R},
      {SDL_SCANCODE_RSHIFT, 1u << BTN_SELECT},
      {SDL_SCANCODE_LSHIFT, 0},
      {SDL_SCANCODE_RETURN, 1u << BTN_START},
      {SDL_SCANCODE_UP, UP},
      {SDL_SCANCODE_DOWN, DOWN},
      {SDL_SCANCODE_LEFT, LEFT},
      {SDL_SCANCODE_RIGHT, RIGHT},
      {SDL_SCANCODE_SPACE, 0},
  };
  for (const Case& c : cases) {
    // A new zeroed array per row, so exactly one key is down. No SDL start is needed because the
    // function reads the array it is given.
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    keys[c.scancode] = 1;
    EXPECT_EQ(controls_keyboardMask(keys, SDL_NUM_SCANCODES), c.want) << c.scancode;
  }
  // Return with either Alt key held is the fullscreen command, not Start.
  for (int alt : {SDL_SCANCODE_LALT, SDL_SCANCODE_RALT}) {
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    // Alt removes Start alone; Z, held at the same time, still gives B.
    keys[SDL_SCANCODE_RETURN] = keys[alt] = keys[SDL_SCANCODE_Z] = 1;
    EXPECT_EQ(controls_keyboardMask(keys, SDL_NUM_SCANCODES), B);
  }
  // Arrow keys left and right together, after cleaning: neither.
  uint8_t keys[SDL_NUM_SCANCODES] = {};
  keys[SDL_SCANCODE_LEFT] = keys[SDL_SCANCODE_RIGHT] = keys[SDL_SCANCODE_UP] = 1;
  EXPECT_EQ(controls_clean(controls_keyboardMask(keys, SDL_NUM_SCANCODES)), UP);
  // A state array shorter than the table reads only what it holds.
  uint8_t shortKeys[30] = {};
  // SDL's scancode for Z is 29, the last index of this array. Return and the arrow keys lie beyond
  // its end.
  shortKeys[SDL_SCANCODE_Z] = 1;
  EXPECT_EQ(controls_keyboardMask(shortKeys, 30), B);
}

TEST(ControlsText, ReadAndWrite) {
  struct Case {
    const char* text;
    InputKind kind;
    int pad;
  } cases[] = {
      {"keyboard", SRC_KEYBOARD, 0},   {"keyboard      ; a comment", SRC_KEYBOARD, 0},
      {" \tcontroller 3", SRC_PAD, 2}, {"controller8", SRC_PAD, 7},
      {"controller 9", SRC_AUTO, 0},  // unchanged
      {"controller 0", SRC_AUTO, 0},   {"controller", SRC_AUTO, 0},
      {"controllers", SRC_AUTO, 0},    {"controller 99999999999999999999", SRC_AUTO, 0},
      {"joystick", SRC_AUTO, 0},       {"Keyboard", SRC_AUTO, 0},
  };
  for (const Case& c : cases) {
    // Starting from automatic with slot 0, a row that expects exactly this shows that the text was
    // refused. Numbers run from 1 to 8 and are stored as slots 0 to 7; the word must match in
    // lower case, and the space before the number is optional.
    g_playerInput[0] = g_playerInput[1] = InputSource{SRC_AUTO, 0};
    controls_fromText(0, c.text);
    EXPECT_EQ(g_playerInput[0].kind, c.kind) << c.text;
    EXPECT_EQ(g_playerInput[0].pad, c.pad) << c.text;
  }
  // Starts from the keyboard so that reading "auto" makes a visible change; the trailing blanks
  // must be accepted.
  g_playerInput[0] = InputSource{SRC_KEYBOARD, 0};
  controls_fromText(0, "auto   ");
  EXPECT_EQ(g_playerInput[0].kind, SRC_AUTO);
  controls_fromText(2, "keyboard");  // no player 3
  controls_fromText(-1, "keyboard");
  EXPECT_EQ(g_playerInput[0].kind, SRC_AUTO);
  EXPECT_EQ(g_playerInput[1].kind, SRC_AUTO);

  // Round trip, controller 1 and 2 as slots 0 and 1.
  controls_choose(0, SRC_PAD, 0);
  controls_choose(1, SRC_PAD, 1);
  char t1[32], t2[32];
  controls_toText(0, t1, sizeof t1);
  // Writing wraps the index, so 3 means player index 1, unlike reading, where index 2 is ignored.
  controls_toText(3, t2, sizeof t2);  // index taken modulo 2
  EXPECT_STREQ(t1, "controller 1");
  EXPECT_STREQ(t2, "controller 2");
  // Cleared so that the values checked next can come from the text alone.
  g_playerInput[0] = g_playerInput[1] = InputSource{SRC_AUTO, 0};
  controls_fromText(0, t1);
  controls_fromText(1, t2);
  EXPECT_EQ(g_playerInput[0].pad, 0);
  EXPECT_EQ(g_playerInput[1].pad, 1);
  controls_choose(0, SRC_KEYBOARD, 0);
  controls_toText(0, t1, sizeof t1);
  EXPECT_STREQ(t1, "keyboard");
  controls_choose(0, SRC_AUTO, 0);
  controls_toText(0, t1, sizeof t1);
  EXPECT_STREQ(t1, "auto");
  // Room for three characters and the terminator, so "controller 2" is cut to "con".
  char tiny[4];
  controls_toText(1, tiny, sizeof tiny);  // cut, never overrun
  EXPECT_STREQ(tiny, "con");
}

// Slots run from 0 to 7, so 8 and -1 are refused, as are player indexes 2 and -1. A refused choice
// leaves both players as they were.
TEST(ControlsChoose, InvalidChoicesAreIgnored) {
  g_playerInput[0] = g_playerInput[1] = InputSource{SRC_AUTO, 0};
  controls_choose(2, SRC_KEYBOARD, 0);
  controls_choose(-1, SRC_KEYBOARD, 0);
  controls_choose(0, SRC_PAD, 8);
  controls_choose(0, SRC_PAD, -1);
  EXPECT_EQ(g_playerInput[0].kind, SRC_AUTO);
  EXPECT_EQ(g_playerInput[1].kind, SRC_AUTO);
  controls_choose(0, SRC_KEYBOARD, 5);  // the slot is kept only for a controller
  EXPECT_EQ(g_playerInput[0].pad, 0);
}

TEST(ControlsApply, ButtonsReachTheirPort) {
  Vexa* v = vexa_init();
  // Ports count from 1 here, unlike the player indexes of the other functions.
  applyButtons(v, 1, 0x0A5);
  EXPECT_EQ(v->input1->currentState, 0x0A5);
  EXPECT_EQ(v->input2->currentState, 0);
  applyButtons(v, 2, 0xFFF);
  EXPECT_EQ(v->input2->currentState, 0xFFF);
  // The new mask replaces the old: $0A5 followed by $100 leaves $100, so buttons missing from the
  // new mask are released.
  applyButtons(v, 1, 0x100);
  EXPECT_EQ(v->input1->currentState, 0x100);
  vexa_free(v);
}

}  // namespace

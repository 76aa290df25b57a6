// The host and join dialogs driven through the window-system model, with a discovery of our
// own in place of the network: what the fields show, the port and delay rules, the address
// checks, the game list and its timer, the "edited" rule, double clicks, and the self-test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lan.h"
#include "mpmenu.h"
#include "ui.h"

namespace {

// The discovery the dialogs see.
struct FakeLan {
  // Tests change these values between timer ticks to play games coming and going. The counters
  // record how often a dialog called the discovery.
  std::string address = "192.168.1.20";
  int radmin = 0;
  int listenResult = 0;
  std::vector<lan_game> games;
  int listens = 0, polls = 0, stops = 0;
};
// The discovery table holds plain function pointers, which carry no state, so the fakes reach the
// running test's data through this pointer.
FakeLan* fake;

// Always reports success, and leaves out the flag when the caller passes no place for it.
int fakeBest(char* out, int n, int* radmin) {
  snprintf(out, (size_t)n, "%s", fake->address.c_str());
  if (radmin) *radmin = fake->radmin;
  return 1;
}
int fakeListen() {
  fake->listens++;
  return fake->listenResult;
}
// Hands the games over in the test's own order, at most max of them, so a row in the list box has
// the same index as in lan.games.
int fakePoll(lan_game* out, int max) {
  fake->polls++;
  int n = 0;
  for (const lan_game& g : fake->games)
    if (n < max) out[n++] = g;
  return n;
}
void fakeStop() { fake->stops++; }

// The total is always 2. Text too long for a field is cut.
lan_game game(const char* addr, const char* name, int port, int joined, int radmin = 0) {
  lan_game g{};
  snprintf(g.addr, sizeof g.addr, "%s", addr);
  snprintf(g.name, sizeof g.name, "%s", name);
  g.port = port;
  g.total = 2;
  g.joined = joined;
  g.radmin = radmin;
  return g;
}

struct Box {
  std::string title, text;
};
std::vector<Box>* boxes;
// Answers OK at once, so a test never waits on a message box. The title comes second in the call
// but first in Box.
int recordBox(const char* text, const char* title, unsigned) {
  boxes->push_back(Box{title, text});
  return UI_IDOK;
}

// Each test gets a fresh FakeLan and box list. The discovery table and the message box hook are
// globals, so they are swapped in before a test and put back after it.
class Dialogs : public testing::Test {
 protected:
  void SetUp() override {
    // Must be set before a dialog opens, because the join dialog starts listening as it is
    // created.
    fake = &lan;
    saved = mp_discovery;
    mp_discovery = MpDiscovery{fakeBest, fakeListen, fakePoll, fakeStop};
    boxes = &shown;
    ui_messageBoxHook = recordBox;
  }
  void TearDown() override {
    // The dialog goes first, while the fakes are still in place for any call it makes on the way
    // out. Tests that open no dialog leave the pointer null.
    if (dlg) ui_dialogDestroy(dlg);
    mp_discovery = saved;
    ui_messageBoxHook = nullptr;
  }
  // May be called repeatedly in one test; it replaces the previous dialog. mp_prepare has to run
  // before the dialog is created, since the fields are filled from its values on opening. Each
  // opening also starts with no choice made, which the refused cases rely on after an accepted
  // one.
  void open(int resource, int port = 7845, int delay = 3, const char* lasthost = nullptr) {
    if (dlg) ui_dialogDestroy(dlg);
    mp_prepare(port, delay, lasthost);
    dlg = ui_dialogCreate(mp_template(resource), nullptr,
                          resource == mp_joinDialog ? join_proc : host_proc);
    ASSERT_NE(dlg, nullptr) << ui_lastError();
  }
  std::string text(int id) {
    char buf[300];
    ui_getItemText(dlg, id, buf, sizeof buf);
    return buf;
  }
  // Reads the list box as shown, which can lag behind lan.games until the next tick.
  std::vector<std::string> lines() {
    std::vector<std::string> v;
    for (int i = 0; i < ui_listCount(dlg, MP_IDC_GAMES); i++) {
      char buf[200];
      ui_listText(dlg, MP_IDC_GAMES, i, buf, sizeof buf);
      v.push_back(buf);
    }
    return v;
  }
  // Sends the timer message directly, so these tests do not depend on the clock.
  void tick() { ui_send(dlg, UI_TIMER, mp_listTimer, 0); }
  FakeLan lan;
  MpDiscovery saved{};
  std::vector<Box> shown;
  UiDialog* dlg = nullptr;
};

TEST_F(Dialogs, TemplatesHoldEveryItem) {
  // The ids are compared in template order, so moving an item fails the test as well as losing
  // one. Items of id -1 cannot be told apart by it.
  struct Want {
    int resource;
    const char* caption;
    int w, h;
    std::vector<int> ids;
  };
  const Want wants[] = {
      {100,
       "Multiplayer - Host a game",
       260,
       150,
       {-1, -1, 1003, 1007, 1006, -1, 1004, -1, 1005, 1, 2}},
      {101, "Multiplayer - Join a game", 260, 168, {1009, 1008, -1, 1003, -1, 1004, 1, 2}},
  };
  for (const Want& w : wants) {
    const UiDialogTemplate* t = mp_template(w.resource);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->caption, w.caption);
    EXPECT_EQ(t->w, w.w);
    EXPECT_EQ(t->h, w.h);
    std::vector<int> ids;
    for (int i = 0; i < t->count; i++) ids.push_back(t->items[i].id);
    EXPECT_EQ(ids, w.ids) << w.resource;
    // The last two items are OK and Cancel, with ids 1 and 2. OK needs the default style, because
    // Enter presses the default button.
    const UiItemTemplate& ok = t->items[t->count - 2];
    EXPECT_TRUE(ok.style & UI_BS_DEFPUSHBUTTON);
    EXPECT_STREQ(ok.text, w.resource == 100 ? "Host" : "Join");
  }
  EXPECT_EQ(mp_template(102), nullptr);
  // An unknown resource gives a null template, and creating a dialog from it must fail with an
  // error text instead of crashing.
  EXPECT_EQ(ui_dialogCreate(mp_template(102), nullptr, host_proc), nullptr);
  EXPECT_EQ(ui_lastError(), ui_errNoTemplate);
}

TEST_F(Dialogs, HostDialogShowsAddressNoteAndNumbers) {
  struct Case {
    const char* address;
    int radmin;
    const char* note;
  };
  const Case cases[] = {
      {"192.168.1.20", 0,
       "No Radmin VPN found: this is your network address. A partner on another network needs "
       "Radmin VPN or a forwarded TCP port."},
      {"26.10.20.30", 1, "Radmin VPN found: your partner will see this game in the Join list."},
  };
  for (const Case& c : cases) {
    // Set before opening, as the dialog asks for the address while it is being created.
    lan.address = c.address;
    lan.radmin = c.radmin;
    open(mp_hostDialog, 7845, 3);
    EXPECT_EQ(text(MP_IDC_ADDRESS), c.address);
    EXPECT_EQ(text(MP_IDC_NOTE), c.note);
    EXPECT_EQ(text(MP_IDC_PORT), "7845");
    EXPECT_EQ(text(MP_IDC_DELAY), "3");
    EXPECT_EQ(ui_getFocus(dlg), MP_IDC_ADDRESS);  // the first tab stop
    EXPECT_FALSE(dlg->visible);
  }
  ui_userPress(dlg, MP_IDC_COPY);
  // The dialog still open is the one from the last case, hence the 26.x address.
  EXPECT_EQ(ui_clipboard(), "26.10.20.30");
  EXPECT_FALSE(dlg->ended);
}

TEST_F(Dialogs, HostPortAndDelayRules) {
  struct Case {
    const char* port;
    const char* delay;
    bool closes;
    int wantPort, wantDelay;
  };
  // The two fields follow different rules: a bad port keeps the dialog open with a message, while
  // a bad delay is moved into 1 to 30. So "99" becomes 30, and an empty field becomes 1.
  // 2147483648 turns negative as a signed 32-bit number and ends up as 1.
  const Case cases[] = {
      {"7845", "3", true, 7845, 3},
      {"1", "1", true, 1, 1},
      {"65535", "30", true, 65535, 30},
      {"7845", "0", true, 7845, 1},
      {"7845", "99", true, 7845, 30},
      {"7845", "", true, 7845, 1},
      {"7845", "4294967295", true, 7845, 1},  // -1 as a signed number
      {"7845", "2147483648", true, 7845, 1},
      {"0", "3", false, 0, 0},
      {"70000", "3", false, 0, 0},
      {"", "3", false, 0, 0},
      {"12a", "3", false, 0, 0},
      {"99999999999", "3", false, 0, 0},
  };
  for (const Case& c : cases) {
    // No case expects 1000 or 5, so a result taken from the starting values instead of the fields
    // would be noticed.
    open(mp_hostDialog, 1000, 5);
    shown.clear();
    // Setting the text directly gets round the digits-only rule for typing, which is how "12a" can
    // reach the port check.
    ui_setItemText(dlg, MP_IDC_PORT, c.port);
    ui_setItemText(dlg, MP_IDC_DELAY, c.delay);
    ui_userEnter(dlg);  // Enter presses Host, the default button
    const mp_choice* ch = mp_current_choice();
    std::string what = std::string(c.port) + " / " + c.delay;
    EXPECT_EQ(dlg->ended, c.closes) << what;
    if (c.closes) {
      EXPECT_EQ(dlg->result, UI_IDOK) << what;
      EXPECT_EQ(ch->mode, MP_HOST) << what;
      EXPECT_EQ(ch->port, c.wantPort) << what;
      EXPECT_EQ(ch->delay, c.wantDelay) << what;
      EXPECT_TRUE(shown.empty()) << what;
    } else {
      EXPECT_EQ(ch->mode, MP_NONE) << what;
      // Stops here when no box was shown, since the next lines read the first one.
      ASSERT_EQ(shown.size(), 1u) << what;
      EXPECT_EQ(shown[0].title, "Host a game");
      EXPECT_EQ(shown[0].text, "The port must be between 1 and 65535.");
    }
  }
  open(mp_hostDialog);
  ui_userEscape(dlg);
  EXPECT_TRUE(dlg->ended);
  // Cancelling gives 0, not UI_IDOK, and records no choice.
  EXPECT_EQ(dlg->result, 0);
  EXPECT_EQ(mp_current_choice()->mode, MP_NONE);
}

TEST_F(Dialogs, NumberFieldsTakeDigitsOnly) {
  open(mp_hostDialog);
  // Typing replaces the old content and drops the letter, the dash and the space, leaving 7846.
  ui_userType(dlg, MP_IDC_PORT, "7a8-4 6");
  EXPECT_EQ(text(MP_IDC_PORT), "7846");
  EXPECT_EQ(ui_getFocus(dlg), MP_IDC_PORT);
  ui_userType(dlg, MP_IDC_ADDRESS, "host name");  // the address field takes any text
  EXPECT_EQ(text(MP_IDC_ADDRESS), "host name");
}

TEST_F(Dialogs, JoinDialogOpens) {
  open(mp_joinDialog, 7850, 3, "myfriend.example");
  EXPECT_EQ(text(MP_IDC_ADDRESS), "myfriend.example");
  EXPECT_EQ(text(MP_IDC_PORT), "7850");
  EXPECT_EQ(text(MP_IDC_GAMES_CAPTION), "Games found on your network and Radmin VPN:");
  EXPECT_EQ(lan.listens, 1);
  EXPECT_EQ(ui_timerPeriod(dlg, mp_listTimer), 300u);
  // The list has the focus, not the address field, so that changes made by the timer are not taken
  // for the user's typing.
  EXPECT_EQ(ui_getFocus(dlg), MP_IDC_GAMES);

  // Another copy searching already: the caption says so, and a typed address still joins.
  lan.listenResult = -1;
  open(mp_joinDialog, 7845, 3, nullptr);
  EXPECT_EQ(text(MP_IDC_GAMES_CAPTION),
            "Games found: (search not available - another copy is already searching)");
  EXPECT_EQ(text(MP_IDC_ADDRESS), "");
  ui_userType(dlg, MP_IDC_ADDRESS, "10.0.0.7");
  ui_userPress(dlg, UI_IDOK);
  EXPECT_TRUE(dlg->ended);
  EXPECT_STREQ(mp_current_choice()->addr, "10.0.0.7");
  EXPECT_EQ(mp_current_choice()->mode, MP_JOIN);
  EXPECT_EQ(mp_current_choice()->port, 7845);
  EXPECT_EQ(mp_current_choice()->delay, 3);  // left as given
  EXPECT_EQ(lan.stops, 1);
  // A period of 0 means the timer is gone.
  EXPECT_EQ(ui_timerPeriod(dlg, mp_listTimer), 0u);
}

TEST_F(Dialogs, GameListLinesAndTheFirstFill) {
  // Opens with a remembered host and no games, so the first tick has something to replace.
  open(mp_joinDialog, 7845, 3, "old.host");
  lan.games = {game("26.1.2.3", "GAMING-PC", 7845, 1, 1), game("192.168.1.5", "DESK", 7900, 1),
               game("10.0.0.9", "odd\x01name\x7f%s%n", 7845, 2)};
  tick();
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "GAMING-PC  -  26.1.2.3 (Radmin)  -  1 of 2 players",
                         "DESK  -  192.168.1.5  -  1 of 2 players",
                         "odd?name?%s%n  -  10.0.0.9  -  2 of 2 players",
                     }));
  // The first game found is selected by itself, and its address replaces "old.host" because the
  // user has not typed anything.
  EXPECT_EQ(ui_listGetSel(dlg, MP_IDC_GAMES), 0);
  EXPECT_EQ(text(MP_IDC_ADDRESS), "26.1.2.3");
  EXPECT_EQ(text(MP_IDC_PORT), "7845");

  // A list that only changes names, totals or VPN flags is not shown again.
  lan.games[1] = game("192.168.1.5", "RENAMED", 7900, 1, 1);
  tick();
  // Address, port and joined count are unchanged, so the row keeps both the old name and the
  // missing "(Radmin)" mark.
  EXPECT_EQ(lines()[1], "DESK  -  192.168.1.5  -  1 of 2 players");

  // A list that drops to nothing empties the box and leaves the fields.
  lan.games.clear();
  tick();
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(ui_listGetSel(dlg, MP_IDC_GAMES), -1);
  EXPECT_EQ(text(MP_IDC_ADDRESS), "26.1.2.3");
}

TEST_F(Dialogs, TypingStopsTheFillsUntilAGameIsChosen) {
  open(mp_joinDialog);
  lan.games = {game("192.168.1.5", "A", 7845, 1), game("192.168.1.6", "B", 7846, 1)};
  tick();
  EXPECT_EQ(text(MP_IDC_ADDRESS), "192.168.1.5");

  // A change that the timer fills in while the list has the focus is not the user's.
  lan.games[0].port = 7847;
  tick();
  // The selected game's new port reaches the field because nothing has been typed yet.
  EXPECT_EQ(text(MP_IDC_PORT), "7847");

  ui_userType(dlg, MP_IDC_ADDRESS, "my.own.host");
  // A different joined count is a change that redraws the list, so this tick would also refill the
  // fields if typing had not stopped it.
  lan.games[0].joined = 2;
  tick();
  EXPECT_EQ(lines()[0], "A  -  192.168.1.5  -  2 of 2 players");  // the list follows
  EXPECT_EQ(text(MP_IDC_ADDRESS), "my.own.host");                 // the fields do not
  EXPECT_EQ(text(MP_IDC_PORT), "7847");

  // Choosing a game fills the fields and lets the timer fill them again.
  ui_userSelect(dlg, MP_IDC_GAMES, 1);
  EXPECT_EQ(text(MP_IDC_ADDRESS), "192.168.1.6");
  EXPECT_EQ(text(MP_IDC_PORT), "7846");
  // Changes the selected second game. The refill shows that the choice cleared the "edited" state,
  // and 7999 shows that it used row 1, not the first row.
  lan.games[1].port = 7999;
  tick();
  EXPECT_EQ(ui_listGetSel(dlg, MP_IDC_GAMES), 1);  // the selection is kept
  EXPECT_EQ(text(MP_IDC_PORT), "7999");

  // A selection the new list no longer has falls back to the first game.
  lan.games.pop_back();
  // Row 1 no longer exists in a list of one, so the selection moves to row 0 and the fields follow
  // it.
  tick();
  EXPECT_EQ(ui_listGetSel(dlg, MP_IDC_GAMES), 0);
  EXPECT_EQ(text(MP_IDC_ADDRESS), "192.168.1.5");
}

TEST_F(Dialogs, DoubleClickJoins) {
  open(mp_joinDialog);
  lan.games = {game("192.168.1.5", "A", 7845, 1), game("192.168.1.6", "B", 7846, 1)};
  tick();
  ui_userDoubleClick(dlg, MP_IDC_GAMES, 1);
  EXPECT_FALSE(dlg->ended);  // the join is posted, as a double click's command is
  // One posted message is waiting, and handling it does the join.
  EXPECT_EQ(ui_dispatchPosted(dlg), 1);
  EXPECT_TRUE(dlg->ended);
  EXPECT_EQ(dlg->result, UI_IDOK);
  EXPECT_EQ(mp_current_choice()->mode, MP_JOIN);
  // The second game is joined although the first tick had selected the first one.
  EXPECT_STREQ(mp_current_choice()->addr, "192.168.1.6");
  EXPECT_EQ(mp_current_choice()->port, 7846);
  EXPECT_EQ(lan.stops, 1);
  EXPECT_EQ(ui_timerPeriod(dlg, mp_listTimer), 0u);
}

TEST_F(Dialogs, JoinAddressAndPortChecks) {
  struct Case {
    const char* addr;
    const char* port;
    const char* box;  // null: the dialog closes
  };
  const char* addrBox = "Type the host's address, or wait for the game to appear in the list.";
  const char* portBox = "The port must be between 1 and 65535.";
  // An address must be non-empty and free of spaces and quotes. A port written after a colon is
  // held to the same range as the field, and neither makes up for a bad value in the other.
  const Case cases[] = {
      {"", "7845", addrBox},
      {"my host", "7845", addrBox},
      {"my\"host", "7845", addrBox},
      {"host.example", "0", portBox},
      {"host.example:7900", "", portBox},  // its own port, but the field must still be valid
      {"host.example", "70000", portBox},
      {"host.example", "7845", nullptr},
      {"host.example:7900", "7845", nullptr},
      // Its own port must be one too.
      {"127.0.0.1:99999", "7845", portBox},
      {"127.0.0.1:0", "7845", portBox},
      {"127.0.0.1:abc", "7845", portBox},
      {"127.0.0.1:", "7845", portBox},
  };
  for (const Case& c : cases) {
    open(mp_joinDialog);
    // Drops the boxes of the case before, so that the count below belongs to this one.
    shown.clear();
    ui_userType(dlg, MP_IDC_ADDRESS, c.addr);
    ui_setItemText(dlg, MP_IDC_PORT, c.port);
    ui_userPress(dlg, UI_IDOK);
    std::string what = std::string(c.addr) + " / " + c.port;
    if (c.box) {
      EXPECT_FALSE(dlg->ended) << what;
      ASSERT_EQ(shown.size(), 1u) << what;
      EXPECT_EQ(shown[0].title, "Join a game");
      EXPECT_EQ(shown[0].text, c.box) << what;
      // A refused join leaves the timer running, so the list goes on updating while the user
      // corrects the fields.
      EXPECT_EQ(ui_timerPeriod(dlg, mp_listTimer), 300u) << what;
    } else {
      EXPECT_TRUE(dlg->ended) << what;
      // The address is kept as typed: "host.example:7900" is not split here.
      EXPECT_STREQ(mp_current_choice()->addr, c.addr);
    }
  }
  // An address longer than the field is cut to 63 characters.
  open(mp_joinDialog);
  // The 63 characters leave room for a terminator in 64 bytes, and the shortened address is still
  // accepted.
  ui_userType(dlg, MP_IDC_ADDRESS, std::string(80, 'a').c_str());
  ui_userPress(dlg, UI_IDOK);
  EXPECT_EQ(strlen(mp_current_choice()->addr), 63u);

  open(mp_joinDialog);
  ui_userEscape(dlg);
  EXPECT_TRUE(dlg->ended);
  EXPECT_EQ(dlg->result, 0);
  EXPECT_EQ(ui_timerPeriod(dlg, mp_listTimer), 0u);
}

TEST_F(Dialogs, TimerPollsEveryPeriod) {
  open(mp_joinDialog);
  // The due time is read from the dialog, so the checks can step around it exactly without
  // waiting.
  uint32_t due = dlg->timers.at(0).due;
  ui_runTimers(dlg, due - 1);
  EXPECT_EQ(lan.polls, 0);
  ui_runTimers(dlg, due);
  EXPECT_EQ(lan.polls, 1);
  // The next call is due 300 ms after the last: nothing at 299, a second poll at 300.
  ui_runTimers(dlg, due + 299);
  EXPECT_EQ(lan.polls, 1);
  ui_runTimers(dlg, due + 300);
  EXPECT_EQ(lan.polls, 2);
  ui_userEscape(dlg);
  // Long past several periods, yet the count stays at 2, because closing the dialog removed its
  // timer.
  ui_runTimers(dlg, due + 10000);
  EXPECT_EQ(lan.polls, 2);
}

TEST_F(Dialogs, SelfTest) {
  // A game is announced: the host check passes and the join dialog joins it.
  lan.address = "127.0.0.1";
  // The game's port differs from the 7845 passed in, so the output shows which of the two the join
  // used.
  lan.games = {game("127.0.0.1", "PEER", 7861, 1)};
  testing::internal::CaptureStdout();
  // mp_selftest creates and closes its own dialogs; the fixture only supplies the discovery.
  int rc = mp_selftest(7845, 3);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out,
            "host dialog: address 127.0.0.1, port 7845, delay 3\n"
            "  note: No Radmin VPN found: this is your network address. A partner on another "
            "network needs Radmin VPN or a forwarded TCP port.\n"
            "  Host pressed: mode 1 (1 = host), port 7845, delay 3\n"
            "join dialog: 1 game(s) in the list\n"
            "  PEER  -  127.0.0.1  -  1 of 2 players\n"
            "  address field: \"127.0.0.1\", port field: 7861\n"
            "  Join pressed: mode 2 (2 = join), address 127.0.0.1, port 7861\n");
  // All ten polls are made, although the game is there from the first one.
  EXPECT_EQ(lan.polls, 10);
  EXPECT_GE(lan.stops, 1);

  // A delay outside 1 to 30 fails the host check (the dialog clamps it); with no game the
  // join dialog is cancelled.
  lan.games.clear();
  testing::internal::CaptureStdout();
  // 99 comes back from the dialog as 30, and this mismatch is what makes the result 1.
  rc = mp_selftest(7845, 99);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 1) << out;
  EXPECT_NE(out.find("  Host pressed: mode 1 (1 = host), port 7845, delay 30\n"), std::string::npos)
      << out;
  // With nothing found and no remembered host, the address stays empty and the port field keeps
  // the number passed in.
  EXPECT_NE(out.find("join dialog: 0 game(s) in the list\n  address field: \"\", port field: "
                     "7845\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Join pressed"), std::string::npos) << out;
}

}  // namespace

// The game inventory of the boot and frame core (gen/inventory/game_boot_and_frame_core.inv
// and symbols.txt): the files load with the translator's parser, the translator's dry run accepts
// them, and they hold the entries, modes, counts, holes and bank copies that the translation of
// these routines depends on. Nothing here needs a ROM.
#include <gtest/gtest.h>

#include "inventory.h"
#include "translate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// gen/inventory of the source tree.
const std::string kInvDir = (std::filesystem::path(BWK2_SOURCE_DIR) / "gen" / "inventory").string();

struct Hole {
  int bank, first, last;
};

struct Count {
  int total;
  std::vector<std::string> names;
};

// The run lines (through the translator's parser) and the "#hole" and "#count" comment lines.
struct Inv {
  Inventory parsed{};
  std::vector<InvRun> runs;  // parsed.runs, all files
  std::vector<Hole> holes;
  std::vector<Count> counts;
  std::vector<std::string> errors;
};

bool hex(const std::string& s, size_t digits, int* out) {
  if (s.size() != digits) return false;
  int v = 0;
  for (char c : s) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) return false;  // the files use lower-case hex throughout
    v = v * 16 + d;
  }
  *out = v;
  return true;
}

// "bb:aaaa" or "bb:aaaa-aaaa".
bool range(const std::string& s, int* bank, int* first, int* last) {
  size_t colon = s.find(':');
  if (colon == std::string::npos || !hex(s.substr(0, colon), 2, bank)) return false;
  std::string rest = s.substr(colon + 1);
  size_t dash = rest.find('-');
  if (dash == std::string::npos) {
    if (!hex(rest, 4, first)) return false;
    *last = *first;
    return true;
  }
  return hex(rest.substr(0, dash), 4, first) && hex(rest.substr(dash + 1), 4, last) &&
         *last >= *first;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  std::string s;
  while (in >> s) w.push_back(s);
  return w;
}

std::string where(const InvRun& r) { return r.file + ":" + std::to_string(r.line); }

// The comment lines of one file that the parser skips.
void readComments(const std::string& path, Inv* inv) {
  std::ifstream in(path);
  std::string line;
  int n = 0;
  std::string file = std::filesystem::path(path).filename().string();
  while (std::getline(in, line)) {
    n++;
    std::string at = file + ":" + std::to_string(n);
    if (line.rfind("#hole ", 0) == 0) {
      std::vector<std::string> w = words(line.substr(6));
      Hole h{};
      if (w.size() < 2 || !range(w[0], &h.bank, &h.first, &h.last))
        inv->errors.push_back(at + ": bad #hole line");
      else inv->holes.push_back(h);
    } else if (line.rfind("#count ", 0) == 0) {
      std::vector<std::string> w = words(line.substr(7));
      Count c{};
      if (w.size() < 2 || (c.total = std::atoi(w[0].c_str())) <= 0)
        inv->errors.push_back(at + ": bad #count line");
      else c.names.assign(w.begin() + 1, w.end());
      inv->counts.push_back(c);
    }
  }
}

const Inv& gameInv() {
  static Inv inv = [] {
    Inv v;
    v.parsed.complete = false;
    const std::vector<std::string> files = {kInvDir + "/game_boot_and_frame_core.inv"};
    for (const auto& f : files) {
      std::string error;
      if (!inv_parseFile(f, &v.parsed, &error)) v.errors.push_back(error);
      readComments(f, &v);
    }
    v.runs = v.parsed.runs;
    return v;
  }();
  return inv;
}

std::vector<const InvRun*> runsOf(const std::string& name) {
  std::vector<const InvRun*> out;
  for (const InvRun& r : gameInv().runs)
    if (r.name == name) out.push_back(&r);
  return out;
}

const InvRun* runAt(int bank, int pc, int mode) {
  for (const InvRun& r : gameInv().runs)
    if (r.bank == bank && r.first == pc && r.mode == mode) return &r;
  return nullptr;
}

// Modes of the runs whose range holds bank:pc.
std::set<int> modesAt(int bank, int pc) {
  std::set<int> modes;
  for (const InvRun& r : gameInv().runs)
    if (r.bank == bank && r.first <= pc && pc <= r.last) modes.insert(r.mode);
  return modes;
}

// The chunk slots the game's translation fills, per bank.
const std::map<int, std::set<int>>& gameSlots() {
  static std::map<int, std::set<int>> slots = [] {
    auto span = [](std::set<int>* s, int a, int b) {
      for (int i = a; i <= b; i++) s->insert(i);
    };
    std::map<int, std::set<int>> m;
    m[0x00] = {32, 33, 35, 60, 62};
    m[0x04] = {32};
    span(&m[0x80], 33, 39);
    span(&m[0x80], 41, 60);
    m[0x80].insert(62);
    return m;
  }();
  return slots;
}

std::string chunkName(int bank, int pc) {
  char buf[32];
  snprintf(buf, sizeof buf, "rc_chunk_%04x", (bank << 6) | (pc >> 10));
  return buf;
}

TEST(InventoryBootCore, FilesLoadWithoutErrors) {
  const Inv& inv = gameInv();
  for (const std::string& e : inv.errors) ADD_FAILURE() << e;
  std::set<int> banks;
  for (const InvRun& r : inv.runs) banks.insert(r.bank);
  EXPECT_TRUE(banks.count(0x00) && banks.count(0x04) && banks.count(0x80));
}

// The translator's dry run without a ROM: runs per bank and mode, none outside the game's chunk
// slots, no two runs of one mode overlapping.
TEST(InventoryBootCore, DryRunAcceptsTheInventory) {
  const Inv& inv = gameInv();
  ASSERT_TRUE(inv.errors.empty());
  TrGameData game{};
  std::string error;
  ASSERT_TRUE(tr_loadGameData(kInvDir + "/game_chunks.txt", &game, &error)) << error;
  TrOptions opt{};
  opt.game = &game;
  bool ok = false;
  std::string report = tr_dryRun(nullptr, inv.parsed, opt, &ok);
  EXPECT_TRUE(ok) << report;
  EXPECT_EQ(report.find("outside"), std::string::npos) << report;
  EXPECT_EQ(report.find("overlaps"), std::string::npos) << report;
  // Marked complete: the one chunk of bank $00 that it does not transcribe is stated so in the
  // chunk file, which the build then compares with that chunk left out.
  EXPECT_NE(report.find("marked complete"), std::string::npos) << report;
  ASSERT_EQ(game.untranscribed.size(), 1u);
  EXPECT_EQ(chunkName(game.untranscribed[0].range.bank, game.untranscribed[0].range.first),
            "rc_chunk_003e");
  EXPECT_EQ(game.untranscribed[0].range.last, 0xf85b);
  // Its table of runs per bank and mode agrees with the files.
  std::map<int, std::array<int, 4>> perBank;
  for (const InvRun& r : inv.runs) perBank[r.bank][r.mode]++;
  for (const auto& [bank, n] : perBank) {
    char row[96];
    snprintf(row, sizeof row, " $%02x        %6d  %6d  %6d  %6d\n", bank, n[0], n[1], n[2], n[3]);
    EXPECT_NE(report.find(row), std::string::npos) << "no row '" << row << "' in\n" << report;
  }
  EXPECT_EQ(perBank.size(), 3u);
  // A run put into a slot the game leaves empty is reported.
  Inventory moved = inv.parsed;
  moved.runs[0].first = 0x8800;  // 00:8800, slot 34, between two of bank $00's chunks
  moved.runs[0].last = 0x8800;
  tr_dryRun(nullptr, moved, opt, &ok);
  EXPECT_FALSE(ok);
}

// Every routine of the boot and frame core starts a run at its entry in its entry mode, or is
// named by an entry line inside a run in that mode.
TEST(InventoryBootCore, EntriesStartRunsInTheirModes) {
  struct Entry {
    int bank, pc, mode;
    const char* name;
  };
  const Entry entries[] = {
      {0x00, 0x83f7, 3, "reset_entry"},
      {0x00, 0x8402, 3, "boot_init"},
      {0x00, 0x84f8, 0, "init_ppu_registers"},
      {0x00, 0x8591, 0, "clear_vram"},
      {0x00, 0x85b9, 0, "boot_init"},  // reached by the return address pushed at 00:84f2
      {0x00, 0x8eae, 0, "boot_clear_work_ram"},
      {0x00, 0xf3bd, 0, "nmi_vector_stub"},
      {0x00, 0xf3f9, 0, "interrupt_return_stub"},
      {0x80, 0x84f8, 0, "init_ppu_registers"},
      {0x80, 0x858b, 0, "init_ppu_registers_long"},
      {0x80, 0x8591, 0, "clear_vram"},
      {0x80, 0x85b5, 0, "clear_vram_long"},
      {0x80, 0x85e4, 0, "restart_game"},
      {0x80, 0x85ef, 0, "start_fixed_scene"},
      {0x80, 0x8608, 0, "run_logic_after_stack_reset"},
      {0x80, 0x862a, 0, "install_default_nmi_and_idle"},
      {0x80, 0x87d9, 0, "restart_current_scene"},
      {0x80, 0x87e1, 0, "begin_level"},
      {0x80, 0x8819, 0, "run_level_frame"},
      {0x80, 0x8837, 0, "set_pair_order_long"},
      {0x80, 0x883b, 0, "set_pair_order"},
      {0x80, 0x8889, 0, "set_pair_field_30"},
      {0x80, 0x889c, 0, "swap_pair_order_long"},
      {0x80, 0x88a0, 0, "swap_pair_order"},
      {0x80, 0x88a8, 0, "get_level_number_long"},
      {0x80, 0x88ab, 0, "hide_all_sprites_long"},
      {0x80, 0x88ba, 0, "hide_unused_sprites"},
      {0x80, 0x88d2, 0, "clear_ram_ranges"},
      {0x80, 0x895f, 0, "dma_to_vram_long"},
      {0x80, 0x8963, 0, "dma_to_vram"},
      {0x80, 0x897c, 0, "read_joypads_long"},
      {0x80, 0x8988, 0, "read_joypads"},
      {0x80, 0x8b19, 0, "check_pause_exit_sequence"},
      {0x80, 0x8b6f, 0, "busy_wait_step"},
      {0x80, 0x8bb0, 0, "check_pads_present"},
      {0x80, 0x8c13, 0, "return_long"},
      {0x80, 0x8c2e, 0, "set_brightness_long"},
      {0x80, 0x8c32, 0, "set_brightness"},
      {0x80, 0x8c39, 0, "step_fade_long"},
      {0x80, 0x8c3d, 0, "step_fade"},
      {0x80, 0x8c80, 0, "install_nmi_routine_and_idle"},
      {0x80, 0x8c84, 0, "enable_nmi_and_idle"},
      {0x80, 0x8c9e, 0, "start_frame_loop"},
      {0x80, 0x8ca2, 0, "enter_frame_loop"},
      {0x80, 0x8ca8, 0, "preset_dma0_long"},
      {0x80, 0x8cac, 0, "preset_dma0"},
      {0x80, 0x8cc9, 0, "logic_frame_bank_ba"},
      {0x80, 0x8ce9, 0, "run_scene_frame_stub"},
      {0x80, 0x8cf1, 0, "scene_video_update_stub"},
      {0x80, 0x8d05, 0, "logic_frame_bank_b4"},
      {0x80, 0x8d8a, 0, "setup_pair_objects"},
      {0x80, 0x8dfb, 0, "nop_routine_8dfb"},
      {0x80, 0x8e29, 0, "spawn_first_lead_object"},
      {0x80, 0x8e4f, 0, "random_next_long"},
      {0x80, 0x8e53, 0, "random_next"},
      {0x80, 0x8e6a, 0, "clear_work_ram_areas"},
      {0x80, 0x8eae, 0, "boot_clear_work_ram"},
      {0x80, 0x8eea, 0, "launch_new_game"},
      {0x80, 0x8f04, 0, "resume_saved_game"},
      {0x80, 0x8f4a, 0, "start_new_game"},
      {0x80, 0x8f68, 0, "init_game_state_long"},
      {0x80, 0x8f6c, 0, "init_game_state"},
      {0x80, 0x8fdc, 0, "seed_random"},
      {0x80, 0x8ffb, 0, "nop_routine_8ffb"},
      {0x80, 0x9025, 0, "play_demo_input"},
      {0x80, 0x90b1, 0, "end_demo_playback"},
      {0x80, 0x90bb, 0, "switch_screen_set_0689"},
      {0x80, 0x90cd, 0, "reset_pad_assignment"},
      {0x80, 0x90da, 0, "boot_main"},
      {0x80, 0x93b8, 0, "boot_screen_frame"},
      {0x80, 0xf001, 0, "update_line_band_tables"},  // its tail, entered by falling in
      {0x80, 0xf157, 0, "update_camera_x_effect_values"},
      {0x80, 0xf264, 0, "darken_colours_by_camera"},
      {0x80, 0xf2c7, 0, "darken_colour"},
      {0x80, 0xf324, 0, "upload_next_palette_entry"},
      {0x80, 0xf35b, 0, "build_oam_frame"},
      {0x80, 0xf3c1, 0, "nmi_entry"},
      {0x80, 0xf3e6, 0, "nmi_exit"},
  };
  for (const Entry& e : entries) {
    const InvRun* r = runAt(e.bank, e.pc, e.mode);
    if (r != nullptr) {
      EXPECT_EQ(r->name, e.name) << where(*r);
      continue;
    }
    // An entry inside a run of its routine group carries its name on an entry line.
    const auto& named = gameInv().parsed.entries;
    bool found = std::any_of(named.begin(), named.end(), [&](const InvEntry& n) {
      return n.bank == e.bank && n.adr == e.pc && n.name == e.name;
    });
    EXPECT_TRUE(found) << e.name << " at " << std::hex << e.bank << ":" << e.pc;
    EXPECT_TRUE(modesAt(e.bank, e.pc).count(e.mode)) << e.name;
  }
  // start_fixed_scene jumps to the second instruction of install_nmi_routine_and_idle.
  EXPECT_EQ(modesAt(0x80, 0x8c82), std::set<int>{0});
}

TEST(InventoryBootCore, InterruptStubsInEveryModeResetEntryInModeThreeOnly) {
  const std::set<int> all{0, 1, 2, 3};
  EXPECT_EQ(modesAt(0x00, 0xf3bd), all);
  EXPECT_EQ(modesAt(0x00, 0xf3f9), all);
  EXPECT_EQ(modesAt(0x00, 0xf3fa), all);
  EXPECT_EQ(modesAt(0x80, 0xf3c1), all);  // the first instruction of nmi_entry
  EXPECT_EQ(modesAt(0x80, 0xf3c3), std::set<int>{0});
  EXPECT_EQ(modesAt(0x00, 0x83f7), std::set<int>{3});
  EXPECT_EQ(modesAt(0x00, 0x8402), std::set<int>{3});
  EXPECT_TRUE(modesAt(0x80, 0x83f7).empty());  // the reset path runs in bank $00 only
  for (const InvRun& r : gameInv().runs) {
    // Nothing but the stubs and the first instruction of nmi_entry is translated in mode 2.
    if (r.mode != 2) continue;
    EXPECT_TRUE((r.bank == 0x00 && (r.first == 0xf3bd || r.first == 0xf3f9)) ||
                (r.bank == 0x80 && r.first == 0xf3c1))
        << where(r);
  }
}

// Register-width modes of the runs that change width part-way through a routine.
TEST(InventoryBootCore, RunsOfMixedWidthRoutines) {
  struct Piece {
    int bank, first, last, mode;
  };
  const Piece pieces[] = {
      {0x80, 0x84f8, 0x84f8, 0}, {0x80, 0x84fa, 0x8566, 3},
      {0x80, 0x8568, 0x8568, 0}, {0x80, 0x856a, 0x8588, 1},
      {0x80, 0x858a, 0x858a, 0},  // init_ppu_registers
      {0x80, 0x8963, 0x896f, 0}, {0x80, 0x8971, 0x8979, 3},
      {0x80, 0x897b, 0x897b, 0},  // dma_to_vram
      {0x80, 0x90da, 0x90fb, 0}, {0x80, 0x90fd, 0x910d, 1},
      {0x80, 0x910f, 0x914f, 0}, {0x80, 0x9151, 0x9168, 1},
      {0x80, 0x916a, 0x917f, 0}, {0x80, 0x9181, 0x9198, 1},
      {0x80, 0x919a, 0x9362, 0}, {0x80, 0x9364, 0x93ad, 1},
      {0x80, 0x93af, 0x93b5, 0},  // boot_main
      {0x80, 0x93b8, 0x93d1, 0}, {0x80, 0x93d3, 0x93e0, 1},
      {0x80, 0x93e2, 0x93fa, 0}, {0x80, 0x93fc, 0x93fe, 1},  // boot_screen_frame
      {0x80, 0x898c, 0x8993, 1}, {0x80, 0x8995, 0x8b18, 0},  // read_joypads
      {0x80, 0x8bbc, 0x8bc5, 1}, {0x80, 0x8bd1, 0x8bd4, 1},
      {0x80, 0x8beb, 0x8bf4, 1}, {0x80, 0x8c00, 0x8c03, 1},
      {0x80, 0x8c05, 0x8c12, 0},                             // check_pads_present
      {0x80, 0x8c3f, 0x8c7d, 1}, {0x80, 0x8c7f, 0x8c7f, 0},  // step_fade
      {0x80, 0xf3c3, 0xf3cc, 0}, {0x80, 0xf3ce, 0xf3d8, 1},
      {0x80, 0xf3da, 0xf3e3, 0},                             // nmi_entry
      {0x80, 0xf3e8, 0xf3f0, 1}, {0x80, 0xf3f2, 0xf3f8, 0},  // nmi_exit
      {0x80, 0xf2b0, 0xf2b3, 1}, {0x80, 0xf34c, 0xf358, 1},
      {0x80, 0x8822, 0x8825, 1}, {0x80, 0x87f8, 0x8802, 1},
      {0x80, 0x8cc3, 0x8cc6, 1}, {0x80, 0x8647, 0x8653, 1},
  };
  for (const Piece& p : pieces) {
    const InvRun* r = runAt(p.bank, p.first, p.mode);
    ASSERT_NE(r, nullptr) << std::hex << p.bank << ":" << p.first << " mode " << p.mode;
    EXPECT_EQ(r->last, p.last) << where(*r);
  }
}

// The stated instruction counts: per line where a line carries one, and per routine in the
// "#count" comments, which must agree with the line counts where every line has one.
TEST(InventoryBootCore, StatedCounts) {
  struct Stated {
    int total;
    std::vector<std::string> names;
  };
  const std::vector<Stated> stated = {
      {1, {"return_long"}},
      {5, {"set_brightness_long", "set_brightness"}},
      {27, {"step_fade_long", "step_fade"}},
      {15, {"random_next_long", "random_next"}},
      {12, {"seed_random"}},
      {17, {"begin_level"}},
      {14, {"run_level_frame"}},
      {31, {"set_pair_order_long", "set_pair_order"}},
      {9, {"set_pair_field_30"}},
      {5, {"swap_pair_order_long", "swap_pair_order"}},
      {2, {"get_level_number_long"}},
      {40, {"setup_pair_objects"}},
      {1, {"nop_routine_8dfb"}},
      {13, {"spawn_first_lead_object"}},
      {9, {"launch_new_game"}},
      {22, {"resume_saved_game"}},
      {11, {"start_new_game"}},
      {43, {"init_game_state_long", "init_game_state"}},
      {1, {"nop_routine_8ffb"}},
      {154, {"update_line_band_tables"}},
      {120, {"update_camera_x_effect_values"}},
      {51, {"darken_colours_by_camera"}},
      {27, {"darken_colour"}},
  };
  for (const Stated& s : stated) {
    int sum = 0;
    bool allCounted = true;
    size_t lines = 0;
    for (const std::string& n : s.names) {
      for (const InvRun* r : runsOf(n)) {
        lines++;
        if (r->count < 0) allCounted = false;
        else sum += r->count;
      }
    }
    ASSERT_GT(lines, 0u) << s.names[0];
    if (allCounted) {
      EXPECT_EQ(sum, s.total) << s.names[0];
    } else {
      // A routine whose lines cannot each be counted carries the total in a #count line.
      bool found =
          std::any_of(gameInv().counts.begin(), gameInv().counts.end(),
                      [&](const Count& c) { return c.total == s.total && c.names == s.names; });
      EXPECT_TRUE(found) << "no '#count " << s.total << "' for " << s.names[0];
    }
  }
  // Every #count agrees with the stated table.
  for (const Count& c : gameInv().counts) {
    bool known = std::any_of(stated.begin(), stated.end(), [&](const Stated& s) {
      return s.total == c.total && s.names == c.names;
    });
    EXPECT_TRUE(known) << "#count " << c.total << " " << c.names[0];
  }
  // A count must fit its range: instructions are 1 to 4 bytes long, and the last one starts
  // at or before the stated end.
  for (const InvRun& r : gameInv().runs) {
    if (r.count < 0) continue;
    int span = r.last - r.first;
    EXPECT_LE(r.count, span + 1) << where(r);
    EXPECT_GE(r.count * 4, span + 1) << where(r);
  }
}

// The addresses stated as not translated stay holes: no run's range reaches into them.
TEST(InventoryBootCore, HolesHoldNoRun) {
  struct H {
    int bank, first, last;
  };
  const H stated[] = {
      {0x80, 0x8635, 0x8635}, {0x80, 0x8808, 0x8818}, {0x80, 0x8c14, 0x8c2d},
      {0x80, 0x8d02, 0x8d04}, {0x80, 0x8dfc, 0x8e28}, {0x80, 0x8ffc, 0x8fff},
      {0x80, 0xf244, 0xf263}, {0x80, 0xf300, 0xf323},
  };
  for (const H& h : stated) {
    bool listed = std::any_of(gameInv().holes.begin(), gameInv().holes.end(), [&](const Hole& x) {
      return x.bank == h.bank && x.first == h.first && x.last == h.last;
    });
    EXPECT_TRUE(listed) << "hole " << std::hex << h.bank << ":" << h.first << " not marked";
  }
  for (const Hole& h : gameInv().holes)
    for (const InvRun& r : gameInv().runs)
      EXPECT_FALSE(r.bank == h.bank && r.first <= h.last && h.first <= r.last)
          << where(r) << " reaches into the hole at " << std::hex << h.first;
}

// The routines that the boot runs from bank $00 before it jumps to bank $80 have the same
// runs in both banks; nothing else of bank $80 is copied into bank $00.
TEST(InventoryBootCore, BankZeroCopiesMatchBankEighty) {
  const std::set<std::string> copied{"init_ppu_registers", "clear_vram", "boot_clear_work_ram"};
  int copies = 0;
  for (const InvRun& r : gameInv().runs) {
    if (r.bank != 0x00 || !copied.count(r.name)) continue;
    const InvRun* twin = runAt(0x80, r.first, r.mode);
    ASSERT_NE(twin, nullptr) << where(r);
    EXPECT_EQ(twin->last, r.last) << where(r);
    EXPECT_EQ(twin->name, r.name) << where(r);
    copies++;
  }
  EXPECT_EQ(copies, 9);  // five runs of init_ppu_registers, three of clear_vram, one fill
  for (const InvRun& r : gameInv().runs) {
    if (r.bank != 0x00 || r.first < 0x8591 || r.first >= 0xf000) continue;
    EXPECT_TRUE(copied.count(r.name) || r.name == "boot_init") << where(r);
  }
}

// Runs lie in the chunk slots the game fills; runs of one bank never overlap except for the
// same range in several modes; the chunk of a run is the one its first address selects.
TEST(InventoryBootCore, RunsLieInChunkSlotsAndDoNotOverlap) {
  const Inv& inv = gameInv();
  for (const InvRun& r : inv.runs) {
    auto slots = gameSlots().find(r.bank);
    ASSERT_NE(slots, gameSlots().end()) << where(r);
    EXPECT_TRUE(slots->second.count(r.first >> 10))
        << where(r) << " starts outside the chunk slots";
    EXPECT_TRUE(slots->second.count(r.last >> 10)) << where(r) << " ends outside the chunk slots";
  }
  for (size_t i = 0; i < inv.runs.size(); i++)
    for (size_t j = i + 1; j < inv.runs.size(); j++) {
      const InvRun& a = inv.runs[i];
      const InvRun& b = inv.runs[j];
      if (a.bank != b.bank || a.last < b.first || b.last < a.first) continue;
      EXPECT_TRUE(a.first == b.first && a.last == b.last && a.mode != b.mode)
          << where(a) << " overlaps " << where(b);
    }
  EXPECT_EQ(chunkName(0x00, 0xf3bd), "rc_chunk_003c");
  EXPECT_EQ(chunkName(0x80, 0xf3c1), "rc_chunk_203c");
  EXPECT_EQ(chunkName(0x80, 0x8bf6), "rc_chunk_2022");
  EXPECT_EQ(chunkName(0x80, 0x8c00), "rc_chunk_2023");  // check_pads_present's last runs
  EXPECT_EQ(chunkName(0x04, 0x8172), "rc_chunk_0120");
  EXPECT_EQ(modesAt(0x04, 0x8172), std::set<int>{0});
  EXPECT_EQ(modesAt(0x04, 0x81c9), std::set<int>{0});
}

// Work RAM as the bus sees it: low addresses and bank $7e are one area.
uint32_t ramIndex(const InvSymbol& s, uint32_t offset) {
  if (!s.isLong) return (s.adr + offset) & 0x1fff;
  return ((s.adr & 0x1ffff) + offset) & 0x1ffff;
}

TEST(InventoryBootCore, SymbolsNameEachAddressOnce) {
  Inventory parsed{};
  std::string error;
  ASSERT_TRUE(inv_parseSymbolFile(kInvDir + "/symbols.txt", &parsed, &error)) << error;
  const std::vector<InvSymbol>& syms = parsed.symbols;
  std::map<std::string, int> names;
  std::map<uint32_t, std::string> owner;
  for (const InvSymbol& s : syms) {
    EXPECT_EQ(names[s.name]++, 0) << s.name << " named twice";
    EXPECT_EQ(s.name.rfind("ram_", 0), 0u) << s.name;
    for (uint32_t i = 0; i < s.size; i++) {
      uint32_t at = ramIndex(s, i);
      auto it = owner.find(at);
      EXPECT_TRUE(it == owner.end()) << s.name << " overlaps " << it->second;
      owner[at] = s.name;
    }
  }
  // The frame core's variables, with the widths their routines give them.
  struct Want {
    const char* name;
    uint32_t adr;
    bool isLong;
    uint32_t size;
  };
  const Want want[] = {
      {"ram_nmi_vector", 0x0020, false, 2},
      {"ram_logic_vector", 0x0024, false, 2},
      {"ram_logic_frame_counter", 0x002a, false, 2},
      {"ram_nmi_counter", 0x002c, false, 2},
      {"ram_random_state", 0x002e, false, 4},
      {"ram_temp_32", 0x0032, false, 2},
      {"ram_oam_next_slot", 0x0070, false, 2},
      {"ram_vram_dma_queue_limit", 0x0078, false, 2},
      {"ram_frame_total", 0x00d5, false, 4},
      {"ram_oam_high_table", 0x0400, false, 32},
      {"ram_pad1_held", 0x0502, false, 2},
      {"ram_pad2_released", 0x050c, false, 2},
      {"ram_control_pressed", 0x0510, false, 2},
      {"ram_brightness", 0x0512, false, 1},
      {"ram_fade_control", 0x0513, false, 1},
      {"ram_fade_counter", 0x0514, false, 1},
      {"ram_pair_a_object", 0x0593, false, 2},
      {"ram_pair_b_ext", 0x0599, false, 2},
      {"ram_demo_active", 0x05fb, false, 2},
      {"ram_pad_assign_mode", 0x060d, false, 2},
      {"ram_active_record", 0x060f, false, 2},
      {"ram_pad_choice", 0x08a2, false, 2},
      {"ram_var_08a4", 0x08a4, false, 2},
      {"ram_flags_08c2", 0x08c2, false, 2},
      {"ram_palette_queue", 0x0b24, false, 64},
      {"ram_vram_dma_queue_len", 0x1730, false, 2},
      {"ram_camera_x", 0x17ba, false, 2},
      {"ram_pause_sequence_pos", 0x19d6, false, 2},
      {"ram_hdma_tables", 0x7e8012, true, 3094},
      {"ram_bank7f_buffer", 0x7f0000, true, 2},
  };
  for (const Want& w : want) {
    auto it = std::find_if(syms.begin(), syms.end(),
                           [&](const InvSymbol& s) { return s.name == w.name; });
    ASSERT_NE(it, syms.end()) << w.name;
    EXPECT_EQ(it->adr, w.adr) << w.name;
    EXPECT_EQ(it->isLong, w.isLong) << w.name;
    EXPECT_EQ(it->size, w.size) << w.name;
  }
}

}  // namespace

// Writes the seed corpora of the fuzz targets into <folder>/state (both state targets),
// <folder>/rom, <folder>/settings and <folder>/inventory. The seeds are made here, at run
// time, from our own test cartridges and test images and the files of the tree: the state
// seeds are small patch lists over the target's base states (fuzz_support.h), the ROM seeds
// the first 32 KiB of test cartridges and minimal generated images, the settings seeds
// settings texts, the inventory seeds the inventory and symbol files of the tree.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "testcart.h"

namespace {

namespace fs = std::filesystem;

// Image offsets of the fields the seeds set.
constexpr int kConsole = 21, kCpu = 131162, kDma = 131191, kPpu = 131362, kApu = 198662,
              kDsp = 264245;
// The image keeps these PPU flags as one byte each from the block's start, so a flag index is also
// a byte distance: kPpuBools + 29 is offset 131391. The byte-wide fields start 35 bytes in, at
// 131397.
constexpr int kPpuBools = kPpu, kPpuBytes = kPpu + 35;
// Voices lie one after another from here, 60 bytes apart in the seeds' arithmetic: kVoice + 60 * 2
// is 264318 + 120 = 264438, the start of voice 2 counting from 0.
constexpr int kVoice = kDsp + 73;

// Goes up only after a write of full length, so the total printed at the end leaves out nothing
// that failed, because a failure ends the program first.
int g_written = 0;

// The folder must exist already, since fopen creates only the file. An existing file of the same
// name is replaced, so seed names must be unique within a folder. Any failure exits with status 1,
// which keeps a half-written corpus from passing as a complete one.
void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
    exit(1);
  }
  fclose(f);
  g_written++;
}

// Appends four bytes, lowest first, whatever the host's byte order: 264938 (0x40AEA) becomes EA 0A
// 04 00.
void le(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A field write carries an integer, so a double has to travel as its bit pattern: 20000.0 becomes
// 0x40D3880000000000, where a plain conversion would store the number 20000. memcpy does this
// without breaking the aliasing rules.
uint64_t bitsOf(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  return bits;
}

void stateSeeds(const fs::path& dir) {
  for (size_t b = 0; b < kFuzzStateBases; b++) {
    // An empty write list gives each base state a seed of its own, with no field changed.
    writeFile(dir / ("base" + std::to_string(b)), fuzz_patchInput(static_cast<uint8_t>(b), 0, {}));
  }
  // Each write is an image offset, a width in bytes and a value; the name becomes the file name.
  struct Seed {
    const char* name;
    uint8_t base;
    std::vector<FuzzFieldWrite> writes;
  };
  // Offsets count from the start of the whole image, so {kConsole + 13, 2, 1362} sets the two
  // bytes at 34 and 35. The base is chosen per seed, and the fields not listed keep that base's
  // values.
  const std::vector<Seed> seeds = {
      {"pal-interlace",
       0,
       {{kConsole, 1, 1}, {kPpuBools + 29, 1, 1}, {kPpuBools + 30, 1, 1}, {kPpuBools + 8, 1, 1}}},
      {"line-end",
       1,
       {{kConsole + 13, 2, 1362},
        {kConsole + 15, 2, 239},
        {kConsole + 29, 2, 4224},
        {kConsole + 61, 8, bitsOf(20000.0)}}},
      {"mode7",
       3,
       {{kPpuBytes + 22, 1, 7},
        {kPpu + 74, 2, 0x0100},
        {kPpu + 76, 2, 0x8000},
        {kPpu + 78, 2, 0x7FFF},
        {kPpu + 80, 2, 0x0100},
        {kPpu + 82, 2, 0x1FFF},
        {kPpuBools + 9, 1, 1},
        {kPpuBools + 10, 1, 1},
        {kPpuBools + 13, 1, 1},
        {kPpu + 146, 1, 1},
        {kPpu + 150, 1, 1}}},
      {"mosaic-hires",
       3,
       {{kPpuBytes + 22, 1, 6},
        {kPpuBytes + 9, 1, 16},
        {kPpu + 98 + 3, 1, 1},
        {kPpuBools + 26, 1, 1},
        {kPpuBools + 29, 1, 1},
        {kPpu + 147, 1, 1}}},
      {"offset-per-tile",
       3,
       {{kPpuBytes + 22, 1, 4}, {kPpu + 98 + 4, 2, 0x3FF}, {kPpu + 110 + 6, 2, 0x155}}},
      {"colour-math",
       3,
       {{kPpuBools + 14, 1, 1},
        {kPpuBools + 16, 1, 1},
        {kPpuBools + 17, 1, 1},
        {kPpuBools + 22, 1, 1},
        {kPpuBytes + 16, 1, 2},
        {kPpuBytes + 17, 1, 1},
        {kPpu + 166, 1, 1}}},
      {"dma",
       2,
       {{kDma + 2, 1, 1},
        {kDma + 3, 1, 1},
        {kDma + 3 + 9, 1, 0x18},
        {kDma + 3 + 10, 1, 0x7E},
        {kDma + 3 + 14, 1, 1},
        {kDma + 3 + 17, 2, 0x0800}}},
      {"hdma-indirect",
       2,
       {{kDma, 1, 1},
        {kDma + 3 + 63 + 1, 1, 1},
        {kDma + 3 + 63 + 4, 1, 1},
        {kDma + 3 + 63 + 14, 1, 4},
        {kDma + 3 + 63 + 15, 2, 0x1000}}},
      {"echo-ring-end",
       4,
       {{kDsp + 3, 1, 1}, {kDsp + 25, 2, 7680}, {kDsp + 27, 2, 30720}, {kDsp + 29, 2, 30716}}},
      {"voice-key-on",
       4,
       {{kVoice + 60 * 2 + 4, 1, 1},
        {kVoice + 60 * 2 + 8, 1, 0xFF},
        {kVoice + 60 * 2 + 11, 1, 5},
        {kVoice + 60 * 2 + 7, 1, 8}}},
      {"cpu-waiting", 0, {{kCpu + 9, 1, 1}, {kCpu + 11, 1, 1}, {kCpu + 8, 1, 1}}},
      {"timers",
       4,
       {{kApu + 16, 1, 1},
        {kApu + 19, 1, 1},
        {kApu + 21, 1, 1},
        {kApu + 26, 1, 1},
        {kApu + 29, 1, 2}}},
      // Out of range: the refusal path.
      {"bad-mosaic", 3, {{kPpuBytes + 9, 1, 0}}},
      {"bad-voice-ring", 4, {{kVoice + 7, 1, 12}}},
      {"bad-catchup", 1, {{kConsole + 61, 8, 0x7FF8000000000000ull}}},
      {"bad-hpos", 0, {{kConsole + 13, 2, 1}}},
  };
  for (const Seed& s : seeds) writeFile(dir / s.name, fuzz_patchInput(s.base, 1, s.writes));

  // Patches into the register areas (odd area bytes).
  writeFile(dir / "register-areas",
            {1, 2, 1, 0x10, 0, 0, 0x55, 1, 0x20, 0x03, 0, 0xAA, 1, 0x40, 0x08, 0, 0x07});

  // Raw images: header only, header and identity, and a full-length claim without a body.
  std::vector<uint8_t> header = {0x80, 0, 'K', 'Q', 'Z', 'W'};
  // Completes the ten bytes the three raw seeds share. Each seed copies them before adding its own
  // length, so header itself must not grow after this.
  le(header, 2);
  std::vector<uint8_t> headerOnly = header;
  // The length counts from the four letters and leaves out the two bytes before them: 4 letters +
  // 4 + 4 for this length itself = 12.
  le(headerOnly, 12);
  writeFile(dir / "raw-header", headerOnly);
  std::vector<uint8_t> identity = header;
  // 12 header bytes plus the 1 + 4 + 4 appended below make 21, so this length is true as well.
  le(identity, 21);
  identity.push_back(1);
  le(identity, 0x400000);
  le(identity, 0);
  writeFile(dir / "raw-identity", identity);
  std::vector<uint8_t> claim = header;
  // Claims 264938 bytes although only 21 follow the two leading bytes, which tests that the length
  // is compared with the data really present.
  le(claim, 264938);
  claim.push_back(1);
  le(claim, 0x400000);
  le(claim, 0);
  writeFile(dir / "raw-claim", claim);
}

void romSeeds(const fs::path& dir) {
  for (const char* cart : {"boot_frames", "dev_modes", "hdma_log", "ppu_pattern"}) {
    std::vector<uint8_t> image = tc_readFile(tc_cartPath(cart));
    // This has to come before the resize, which would pad a short or empty result with zeros and
    // turn a missing cartridge into a plausible seed.
    if (image.size() < 0x8000) {
      fprintf(stderr, "fuzz_seeds: test cartridge %s not found in %s\n", cart, BWK2_TEST_CART_DIR);
      exit(1);
    }
    image.resize(0x8000);  // bank $00 holds the code, the header and the vectors
    writeFile(dir / (std::string(cart) + "-32k"), image);
  }
  writeFile(dir / "lorom", tc_makeRom());
  writeFile(dir / "lorom-pal", tc_makeRom(0x8000, {}, 2));
  writeFile(dir / "lorom-battery", tc_makeRom(0x8000, {}, 1, 2, 3));
  std::vector<uint8_t> copier(512, 0);
  std::vector<uint8_t> plain = tc_makeRom(0x10000);
  // The 512 zero bytes go in front, so every offset of the 64 KiB image moves up by 512 and the
  // file is 66048 bytes long.
  copier.insert(copier.end(), plain.begin(), plain.end());
  writeFile(dir / "lorom-copier-header", copier);

  // HiROM: header at $FFC0, map mode $21, 8 KiB battery RAM, reset at $00:8000 (offset $8000).
  std::vector<uint8_t> hirom(0x10000, 0);
  const std::vector<uint8_t> code = {0x78, 0x18, 0xFB, 0xC2, 0x30, 0xA9, 0x0F,
                                     0x00, 0x8D, 0x00, 0x21, 0x80, 0xFE};
  std::copy(code.begin(), code.end(), hirom.begin() + 0x8000);
  // The title fills 21 bytes, $FFC0 to $FFD4, and ends right before the map mode at $FFD5.
  for (int i = 0; i < 21; i++) hirom[0xFFC0 + i] = ' ';
  hirom[0xFFD5] = 0x21;
  hirom[0xFFD6] = 0x02;
  hirom[0xFFD7] = 0x0B;
  // The RAM size is a power of two in KiB: 1 << 3 = 8.
  hirom[0xFFD8] = 0x03;
  hirom[0xFFD9] = 0x01;
  // The complement is $FFFF and the checksum at $FFDE stays 0, so the two add up to $FFFF as a
  // header's pair must.
  hirom[0xFFDC] = 0xFF;
  hirom[0xFFDD] = 0xFF;
  // The reset vector is stored low byte first: 00 80 means $8000, where the code was copied.
  hirom[0xFFFC] = 0x00;
  hirom[0xFFFD] = 0x80;
  writeFile(dir / "hirom-battery", hirom);
  writeFile(dir / "too-short", std::vector<uint8_t>(1000, 0xEA));
}

void settingsSeeds(const fs::path& dir) {
  // Copies by iterator and not as a C string, so a zero byte inside a text reaches the file.
  auto text = [&](const char* name, const std::string& t) {
    writeFile(dir / name, std::vector<uint8_t>(t.begin(), t.end()));
  };
  const std::string written =
      "; Bramblewick 2 - native: settings (Multiplayer and Controllers menus)\n"
      "net_port = 7845    ; TCP port a hosted game listens on\n"
      "net_delay = 3      ; frames of input delay (2 = same city, 3-4 = far away)\n"
      "last_host = game.example.org:7845\n"
      "player1 = keyboard      ; auto (keyboard + first free controller), keyboard, controller N\n"
      "player2 = controller 2      ; auto (next free controller), keyboard, controller N\n";
  text("written", written);
  std::string crlf;
  for (char c : written) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  text("crlf", crlf);
  text("values",
       "net_port=1\nnet_delay=30\nlast_host=[fe80::1]:7845\nplayer1=controller 8\nplayer2=auto\n");
  text("out-of-range",
       "net_port = 65536\nnet_delay = 0\nnet_port = -1\nplayer3 = keyboard\nplayer1 = controller "
       "9\n");
  text("same-device",
       "player1 = keyboard\nplayer2 = keyboard\nplayer1 = controller 1\nplayer2 = controller 1\n");
  // The semicolon makes all 267 characters one comment. A reader that split long lines into pieces
  // could take the net_port at the end for a setting.
  text("long-line", "; " + std::string(250, 'x') + "net_port = 1234\nnet_delay = 7\n");
  // The explicit length of 32 is needed because the constructor would otherwise stop at the zero
  // byte after 1234. It must be adjusted whenever this text changes.
  text("nul", std::string("net_port = 1234\0x\nnet_delay = 7\n", 32));
  text("numbers", "net_port = 99999999999999999999\nnet_delay = +7\nnet_port =\t 0009\n");
}

void inventorySeeds(const fs::path& dir) {
  const fs::path root(BWK2_ROOT_DIR);
  for (const fs::path& folder :
       {root / "gen" / "inventory", root / "tests" / "carts", root / "tests" / "modes"}) {
    // With an error code, a folder that cannot be opened yields an empty listing instead of an
    // exception, so its seeds are simply left out.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      const fs::path& p = entry.path();
      if (p.extension() != ".inv" && p.extension() != ".sym" && p.filename() != "symbols.txt")
        continue;
      std::vector<uint8_t> bytes = tc_readFile(p.string());
      // The folder name in front keeps equal file names from different folders apart, as in
      // carts-symbols.txt and modes-symbols.txt.
      writeFile(dir / (folder.filename().string() + "-" + p.filename().string()), bytes);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  const fs::path root(argv[1]);
  // Not examined here: a folder that could not be created shows when writeFile fails to open the
  // first seed in it.
  std::error_code error;
  fs::create_directories(root / "state", error);
  fs::create_directories(root / "rom", error);
  fs::create_directories(root / "settings", error);
  fs::create_directories(root / "inventory", error);
  stateSeeds(root / "state");
  romSeeds(root / "rom");
  settingsSeeds(root / "settings");
  inventorySeeds(root / "inventory");
  printf("fuzz_seeds: %d seeds written to %s\n", g_written, root.c_str());
  return 0;
}

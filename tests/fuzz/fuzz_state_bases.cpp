// The base states of the save-state targets (fuzz_state, fuzz_state_load): states of our
// test cartridges, with sound in motion and with both CPUs running scrambled memory, and the
// decoding of an input into the image it asks to load.
#include "fuzz_state_bases.h"

#include "apu.h"
#include "cpu.h"
#include "spc.h"
#include "testcart.h"

namespace {

// Kept for the whole process (a heap vector, so that the leak check at exit still sees
// the consoles through it).
std::vector<FuzzBase>& g_bases = *new std::vector<FuzzBase>;

Vexa* newCartConsole(const char* cart, int frames) {
  Vexa* vexa = tc_loadCart(cart);
  if (!vexa) {
    fprintf(stderr, "fuzz: test cartridge %s not found in %s\n", cart, BWK2_TEST_CART_DIR);
    abort();
  }
  tc_runFrames(vexa, frames);
  return vexa;
}

// Sound: looping BRR samples on every voice, ADSR and GAIN envelopes, noise, echo with
// feedback and FIR, so that images carry voices and an echo ring in motion.
void startSound(Vexa* vexa) {
  Apu* apu = vexa->apu;
  auto reg = [apu](uint8_t adr, uint8_t val) {
    apu_write(apu, 0xF2, adr);
    apu_write(apu, 0xF3, val);
  };
  for (int s = 0; s < 8; s++) {
    const uint16_t start = static_cast<uint16_t>(0x1000 + 0x100 * s);
    apu->ram[0x200 + 4 * s] = start & 0xFF;
    apu->ram[0x201 + 4 * s] = start >> 8;
    apu->ram[0x202 + 4 * s] = start & 0xFF;
    apu->ram[0x203 + 4 * s] = start >> 8;
    for (int b = 0; b < 4; b++) {
      uint8_t* block = &apu->ram[start + 9 * b];
      block[0] = static_cast<uint8_t>((0x80 + 0x10 * s) | (b & 3) << 2 | (b == 3 ? 3 : 0));
      for (int k = 1; k < 9; k++) block[k] = static_cast<uint8_t>(0x17 * (k + b + s));
    }
  }
  reg(0x6C, 0x20);  // out of reset, echo writes off while it is set up
  reg(0x5D, 0x02);  // sample directory at $0200
  for (int v = 0; v < 8; v++) {
    const uint8_t base = static_cast<uint8_t>(v << 4);
    reg(base | 0x0, 0x60);
    reg(base | 0x1, static_cast<uint8_t>(0xA0 + v));
    reg(base | 0x2, static_cast<uint8_t>(0x40 * v));
    reg(base | 0x3, static_cast<uint8_t>(0x08 + v));
    reg(base | 0x4, static_cast<uint8_t>(v));
    reg(base | 0x5, v & 1 ? 0x00 : static_cast<uint8_t>(0x8F - v));  // GAIN on odd voices
    reg(base | 0x6, static_cast<uint8_t>(0xE0 | v));
    reg(base | 0x7, static_cast<uint8_t>(0xC0 | (v << 2)));
    reg(base | 0xF, static_cast<uint8_t>(0x10 * v - 0x30));  // FIR taps
  }
  reg(0x0C, 0x7F);
  reg(0x1C, 0x7F);
  reg(0x2C, 0x40);
  reg(0x3C, 0xC0);
  reg(0x0D, 0x50);  // feedback
  reg(0x2D, 0x22);  // pitch modulation on voices 1 and 5
  reg(0x3D, 0x08);  // voice 3 plays noise
  reg(0x4D, 0xF0);  // echo from voices 4-7
  reg(0x6D, 0x80);  // echo ring at $8000
  reg(0x7D, 0x03);  // 3 x 2 KiB
  reg(0x6C, 0x0A);  // noise rate 10, echo writes on
  reg(0x4C, 0xFF);  // key on all voices
}

// Fills memory with a fixed pseudo-random sequence: code and data of no particular sense.
void scramble(uint8_t* bytes, size_t size, uint32_t seed) {
  for (size_t i = 0; i < size; i++) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(seed >> 16);
  }
}

void addBase(Vexa* vexa) {
  g_bases.push_back({vexa, fuzz_save(vexa)});
  fuzz_requireValid(g_bases.back().image, "base state");
}

}  // namespace

// The base states, in the order the inputs' first byte counts them. Bases of one
// cartridge share its console: every run starts by loading its base.
void fuzz_buildStateBases() {
  Vexa* boot = newCartConsole("boot_frames", 5);
  addBase(boot);
  Vexa* devModes = newCartConsole("dev_modes", 8);
  for (int i = 0; i < 1500; i++) cpu_runOpcode(devModes->cpu);  // inside a frame
  addBase(devModes);
  addBase(newCartConsole("hdma_log", 4));
  addBase(newCartConsole("ppu_pattern", 3));
  startSound(boot);
  tc_runFrames(boot, 9);
  addBase(boot);
  // The audio CPU running scrambled audio RAM with the boot program unmapped.
  scramble(boot->apu->ram + 0x0200, 0xFE00, 0xA0D10);
  boot->apu->romReadable = false;
  boot->apu->spc->pc = 0x0200;
  tc_runFrames(boot, 2);
  addBase(boot);
  // The main CPU running scrambled work RAM from $7E:2000.
  scramble(devModes->ram + 0x2000, 0x1E000, 0xC0DE);
  devModes->cpu->k = 0x7E;
  devModes->cpu->pc = 0x2000;
  tc_runFrames(devModes, 2);
  addBase(devModes);
  fuzz_require(g_bases.size() == kFuzzStateBases, "the seeds expect another number of base states");
}

FuzzBase* fuzz_stateBase(const uint8_t* data, size_t size) {
  if (size < 2) return nullptr;
  return &g_bases[(data[0] & 0x7F) % g_bases.size()];
}

void fuzz_stateImage(const FuzzBase& base, const uint8_t* data, size_t size, FuzzImage* image) {
  if (data[0] & 0x80) {
    image->assign(data + 2, data + size);
  } else {
    image->assign(base.image.begin(), base.image.end());
    fuzz_applyPatches(*image, data, size);
  }
}

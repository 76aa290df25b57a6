// Translator figures at the size of the game's translation: a synthetic 4 MiB image and
// inventory with about 48,000 cases in 181 chunk slots of 12 banks, shaped like the game's (mostly mode 0,
// stretches in mode 1 between SEP and REP, branches back, calls), translated in memory and
// written out; then every generated file is compiled with the build's compiler and flags.
// Prints the translator's time, the generated source size, and for each file its compiler's
// CPU time and own peak memory.
//   bench_translator_scale [out-dir]   (default: a folder under /tmp; no compile with "-n")
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "inventory.h"
#include "translate.h"

namespace {

struct Gen {
  std::vector<uint8_t> rom = std::vector<uint8_t>(tr_imageSize, 0);
  std::string inv;
  std::mt19937 rng{4711};
  int cases = 0;

  void put(uint32_t adr, uint8_t b) { rom[(((adr >> 16) & 0x7f) << 15) | (adr & 0x7fff)] = b; }

  // Fills one 1 KiB slot with `count` instructions, in stretches of one mode each.
  void slot(uint8_t bank, unsigned s, int count, std::vector<uint32_t>* routines) {
    uint32_t pc = ((uint32_t)bank << 16) | (s << 10);
    int mode = 0;
    int left = count;
    routines->push_back(pc);
    while (left > 0) {
      int n = std::min(left, 8 + (int)(rng() % 40));
      uint32_t first = pc;
      std::vector<uint32_t> starts;
      for (int i = 0; i < n; i++) {
        starts.push_back(pc);
        const bool last = i == n - 1;
        const bool end = left - n <= 0;
        std::vector<uint8_t> b;
        if (last && end) {
          b = {0x60};  // RTS
        } else if (last) {
          b = {(uint8_t)(mode == 0 ? 0xe2 : 0xc2), 0x20};  // SEP/REP #$20
        } else {
          const bool m8 = mode == 1;
          auto imm = [&](uint8_t op) {
            b = {op, (uint8_t)rng()};
            if (!m8) b.push_back((uint8_t)rng());
          };
          switch (rng() % 16) {
            case 0: imm(0xa9); break;                         // LDA #
            case 1: imm(0x69); break;                         // ADC #
            case 2: imm(0xc9); break;                         // CMP #
            case 3: b = {0xa5, (uint8_t)rng()}; break;        // LDA dp
            case 4: b = {0x85, (uint8_t)rng()}; break;        // STA dp
            case 5: b = {0xad, (uint8_t)rng(), 0x12}; break;  // LDA abs
            case 6: b = {0x9d, (uint8_t)rng(), 0x13}; break;  // STA abs,X
            case 7: b = {0xbd, (uint8_t)rng(), 0x14}; break;  // LDA abs,X
            case 8: b = {0x18}; break;                        // CLC
            case 9: b = {0xe8}; break;                        // INX
            case 10: b = {0xaa}; break;                       // TAX
            case 11: b = {0xb1, (uint8_t)rng()}; break;       // LDA (dp),Y
            case 12: b = {0xe6, (uint8_t)rng()}; break;       // INC dp
            case 13:
            case 14: {  // a branch back to an earlier start of this stretch
              if (starts.size() < 2) {
                b = {0xea};
                break;
              }
              uint32_t t = starts[rng() % (starts.size() - 1)];
              int off = (int)(t & 0xffff) - (int)((pc + 2) & 0xffff);
              if (off < -128) b = {0xea};
              else b = {(uint8_t)(rng() % 2 ? 0xd0 : 0x90), (uint8_t)(int8_t)off};
              break;
            }
            default:  // a call to a routine of this bank, from mode 0 only
              if (mode == 0 && !routines->empty()) {
                uint32_t t = (*routines)[rng() % routines->size()];
                b = {0x20, (uint8_t)t, (uint8_t)(t >> 8)};
              } else {
                b = {0xea};
              }
          }
        }
        for (size_t k = 0; k < b.size(); k++) put(pc + (uint32_t)k, b[k]);
        pc += (uint32_t)b.size();
      }
      char line[64];
      snprintf(line, sizeof line, "%02x:%04x-%04x %d\n", (unsigned)bank, (unsigned)(first & 0xffff),
               (unsigned)(starts.back() & 0xffff), mode);
      inv += line;
      cases += n;
      left -= n;
      mode ^= 1;
    }
  }
};

// The game's filled slots and cases per bank. Bank $00 shows the same ROM bytes as bank $80,
// so its share goes to bank $01 here, where the synthetic code has bytes of its own.
struct BankShape {
  uint8_t bank;
  const char* slots;
  int cases;
};
const BankShape kShape[] = {
    {0x01, "32-33,35,60,62", 268},
    {0x04, "32", 17},
    {0x80, "33-39,41-60,62", 9287},
    {0xb3, "32-44,46,48-61", 4892},
    {0xb4, "32-40,43-48", 3210},
    {0xb5, "32-33,39-48,50-62", 9132},
    {0xb8, "32-42,45-46,48-55,63", 7271},
    {0xb9, "43,52-60", 1703},
    {0xba, "42,44-45,48-50", 776},
    {0xbb, "32-50", 6116},
    {0xbc, "62-63", 478},
    {0xbe, "33,37,41-42,45-53,56-62", 4830},
};

std::vector<unsigned> slotList(const char* p) {
  std::vector<unsigned> out;
  while (*p) {
    unsigned a = (unsigned)strtoul(p, const_cast<char**>(&p), 10), b = a;
    if (*p == '-') b = (unsigned)strtoul(p + 1, const_cast<char**>(&p), 10);
    for (unsigned s = a; s <= b; s++) out.push_back(s);
    if (*p == ',') p++;
  }
  return out;
}

// Runs one compile (the command split at spaces, no shell) and returns its exit status; *peakMiB
// is the peak memory of that compiler alone (its driver and the driver's own children), and
// *cpuSeconds their CPU time.
int compileOne(const std::string& cmd, long* peakMiB, double* cpuSeconds) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < cmd.size()) {
    while (i < cmd.size() && cmd[i] == ' ') i++;
    size_t j = i;
    while (j < cmd.size() && cmd[j] != ' ') j++;
    if (j > i) words.push_back(cmd.substr(i, j - i));
    i = j;
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid) return -1;
  *peakMiB = ru.ru_maxrss / 1024;
  *cpuSeconds = (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec * 1e-6 +
                (double)ru.ru_stime.tv_sec + (double)ru.ru_stime.tv_usec * 1e-6;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "/tmp/bwk2_translator_scale";
  bool compile = true;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-n") compile = false;
    else dir = a;
  }
  Gen g;
  for (const BankShape& b : kShape) {
    std::vector<unsigned> slots = slotList(b.slots);
    std::vector<uint32_t> routines;
    for (size_t i = 0; i < slots.size(); i++) {
      int count = b.cases / (int)slots.size() + ((int)i < b.cases % (int)slots.size() ? 1 : 0);
      g.slot(b.bank, slots[i], count, &routines);
    }
  }

  std::string error;
  TrImage image;
  auto t0 = std::chrono::steady_clock::now();
  if (!tr_imageFromBytes(g.rom, &image, &error)) return fprintf(stderr, "%s\n", error.c_str()), 1;
  Inventory inv{};
  if (!inv_parseText(g.inv, "synthetic", &inv, &error))
    return fprintf(stderr, "%s\n", error.c_str()), 1;
  double tParse = since(t0);
  TrOptions opt{};
  TrResult result;
  t0 = std::chrono::steady_clock::now();
  if (!tr_build(image, inv, opt, &result, &error)) return fprintf(stderr, "%s\n", error.c_str()), 1;
  double tBuild = since(t0);
  if (system(("mkdir -p '" + dir + "'").c_str()) != 0) return 1;
  t0 = std::chrono::steady_clock::now();
  if (!tr_emit(image, inv, opt, result, dir, &error))
    return fprintf(stderr, "%s\n", error.c_str()), 1;
  double tEmit = since(t0);

  printf("synthetic translation: %zu run lines, %zu cases in 12 banks\n", inv.runs.size(),
         result.cases.size());
  printf(
      "translator: image and inventory %.3f s, decode, close and validate %.3f s, "
      "write %.3f s\n",
      tParse, tBuild, tEmit);

  // One file per chunk slot of every bank, then the tables; compiled one after another, each
  // compiler measured on its own.
  struct Group {
    std::string name;
    std::vector<std::string> files;
  };
  std::vector<Group> groups;
  for (const BankShape& b : kShape) {
    Group g;
    char name[32];
    snprintf(name, sizeof name, "bank $%02x", (unsigned)b.bank);
    g.name = name;
    for (unsigned slot = 32; slot < 64; slot++) {
      snprintf(name, sizeof name, "bank_%02x_%02x.cpp", (unsigned)b.bank, slot);
      g.files.push_back(name);
    }
    groups.push_back(g);
  }
  groups.push_back({"blocks", {"blocks.cpp"}});
  groups.push_back({"tables", {"table.cpp"}});
  size_t total = 0, fileCount = 0;
  double tCompile = 0, tMax = 0;
  long peakMax = 0;
  std::vector<double> times;
  printf("%-10s %10s %6s %10s %12s %12s\n", "files", "bytes", "files", "cpu s", "longest s",
         "peak MiB");
  for (const Group& g : groups) {
    size_t bytes = 0;
    double sum = 0, longest = 0;
    long peak = 0;
    for (const std::string& f : g.files) {
      std::string path = dir + "/" + f;
      FILE* fp = fopen(path.c_str(), "rb");
      long size = 0;
      if (fp) {
        fseek(fp, 0, SEEK_END);
        size = ftell(fp);
        fclose(fp);
      }
      bytes += (size_t)size;
      fileCount++;
      if (!compile) continue;
      // The shared blocks are compiled for speed, the chunks for size (gen/CMakeLists.txt).
      const char* flags = f == "blocks.cpp" ? BENCH_BLOCKFLAGS : BENCH_CXXFLAGS;
      std::string cmd = std::string(BENCH_CXX) + " " + flags + " " + BENCH_INCLUDES + " -c " +
                        path + " -o /dev/null";
      double t = 0;
      long p = 0;
      if (compileOne(cmd, &p, &t) != 0)
        return fprintf(stderr, "compile failed: %s\n", cmd.c_str()), 1;
      times.push_back(t);
      sum += t;
      longest = std::max(longest, t);
      peak = std::max(peak, p);
    }
    total += bytes;
    tCompile += sum;
    tMax = std::max(tMax, longest);
    peakMax = std::max(peakMax, peak);
    printf("%-10s %10zu %6zu %10.2f %12.2f %12ld\n", g.name.c_str(), bytes, g.files.size(), sum,
           longest, peak);
  }
  printf("generated source: %.1f MiB in %zu files\n", (double)total / (1 << 20), fileCount);
  if (compile) {
    // The time 8 parallel jobs would take, longest file first to the least loaded job.
    std::sort(times.begin(), times.end(), [](double a, double b) { return a > b; });
    double jobs[8] = {0};
    for (double t : times) *std::min_element(jobs, jobs + 8) += t;
    printf(
        "compile (chunks %s, blocks %s): %.1f s of CPU time one file after another, longest "
        "file %.1f s, largest compiler %ld MiB\n",
        BENCH_CXXFLAGS, BENCH_BLOCKFLAGS, tCompile, tMax, peakMax);
    printf("with 8 jobs: about %.1f s for the compile, plus %.1f s for the translator\n",
           *std::max_element(jobs, jobs + 8), tParse + tBuild + tEmit);
  }
  return 0;
}

// The benchmarks' profiler (bench_profile.h): which part of the console a function's time
// counts for, on the names the build makes. The template arguments of a function do not decide
// its part: every shared block of the translated code has its bus policy RcWidth among them.
#include <gtest/gtest.h>

#include <string>

#include "bench_profile.h"
#include "cpu_ops.h"
#include "rc_helpers.h"

namespace {

// The name of the function symbol of this program that starts at `fn`, "" when there is none.
std::string symbolAt(const void* fn) {
  std::string found;
  bench_forEachFunction([&](const std::string& name, uint64_t start, uint64_t) {
    if (start == reinterpret_cast<uint64_t>(fn) && found.empty()) found = name;
  });
  return found;
}

// Symbols as they stand in the stand-in game program's build (nm of tests/standin/bwk2_standin),
// with their bare names and parts.
TEST(BenchProfileShares, EachFunctionCountsForWhatItIs) {
  struct Case {
    const char* symbol;
    const char* bare;
    BenchPart part;
  };
  const Case cases[] = {
      // The translated code: a shared block, a chunk, the run time and the hook.
      {"_Z8rc_blockILh100E7RcWidthI8RcFixedMILb0EEEEbm", "rc_block", kPartCpu},
      {"_Z8rc_blockILh128E7RcWidthI8CpuWidthEEbm", "rc_block", kPartCpu},
      {"_Z13rc_chunk_0020P3Cpu", "rc_chunk_0020", kPartCpu},
      {"_Z7rc_modePK3Cpu.isra.0", "rc_mode", kPartCpu},
      {"_Z10hookRecompP3Cpu", "hookRecomp", kPartCpu},
      // The translated code's bus cycles: a byte, a word, a run of the instruction stream, an
      // idle cycle made out of line.
      {"_ZN7RcWidthI13CpuFixedWidthILb1ELb1EEE4readEP3Cpuj.isra.0", "RcWidth::read", kPartClock},
      {"_ZN7RcWidthI8RcFixedMILb0EEE8readWordEP3Cpujjb", "RcWidth::readWord", kPartClock},
      {"_ZN7RcWidthI8RcFixedMILb0EEE17writePairOneByOneEP3Cpujhjhb", "RcWidth::writePairOneByOne",
       kPartClock},
      {"_ZN7RcWidthI8RcFixedMILb0EEE5fetchEP3Cpujj", "RcWidth::fetch", kPartClock},
      {"_Z8cpu_idleI7RcWidthI8CpuWidthEEvP3Cpu.isra.0", "cpu_idle", kPartClock},
      // The interpreter's bus cycles and the clock.
      {"_Z12vexa_cpuReadPvj", "vexa_cpuRead", kPartClock},
      {"_Z16vexa_cpuReadFullP4Vexaj", "vexa_cpuReadFull", kPartClock},
      {"_Z18vexa_runCyclesSlowP4Vexai", "vexa_runCyclesSlow", kPartClock},
      {"_ZL9vexa_stepP4Vexa", "vexa_step", kPartClock},
      // The interpreter.
      {"_Z12cpu_doOpcodeP3Cpuh", "cpu_doOpcode", kPartCpu},
      {"_Z10cpu_adrAbsI8CpuWidth9CpuStreamEjP3CpuRT0_Pj.constprop.0", "cpu_adrAbs", kPartCpu},
      {"_Z18cpu_readOpcodeWordI8CpuWidthEtP3Cpub", "cpu_readOpcodeWord", kPartCpu},
      // The bus behind the cycles, the picture unit, the audio unit and its catching up.
      {"_Z12vexa_readRegP4Vexat", "vexa_readReg", kPartBus},
      {"_Z10dma_doHdmaP3Dmabi", "dma_doHdma", kPartBus},
      {"_Z14cart_readLoromP4Cartht", "cart_readLorom", kPartBus},
      {"_Z11ppu_runLineP3Ppui", "ppu_runLine", kPartPicture},
      {"_ZL17ppu_resolveScreenP3PpuibPN12_GLOBAL__N_18LineWorkEi", "ppu_resolveScreen",
       kPartPicture},
      {"_Z14spc_doOpcodeOnI6ApuBusEvP3Spch", "spc_doOpcodeOn", kPartAudio},
      {"_Z9dsp_cycleP3Dsp", "dsp_cycle", kPartAudio},
      {"_Z15vexa_catchupApuP4Vexa", "vexa_catchupApu", kPartAudio},
      // Clone suffixes, alone and combined, on names without mangling (C linkage): the
      // demangler leaves a mangled name's suffix out of its bare part, but it does not read
      // these, so the suffix must be gone before the keys are matched; kept, each of these
      // would miss its exact key (or take a module prefix that is not its part).
      {"vexa_cpuRead.cold", "vexa_cpuRead", kPartClock},
      {"vexa_runFrame.isra.0", "vexa_runFrame", kPartClock},
      {"vexa_catchupApu.constprop.0", "vexa_catchupApu", kPartAudio},
      {"vexa_runCpuCycle.part.0", "vexa_runCpuCycle", kPartCpu},
      {"cpu_idle.isra.0.cold", "cpu_idle", kPartClock},
      {"hookRecomp.constprop.0.isra.0", "hookRecomp", kPartCpu},
      {"covMark.part.0.cold", "covMark", kPartCpu},
      // Anything else.
      {"__memmove_avx_unaligned_erms", "__memmove_avx_unaligned_erms", kPartOther},
      {"_ZN12_GLOBAL__N_113makeTemporaryERKNSt7__cxx1112basic_string"
       "IcSt11char_traitsIcESaIcEEEjPS5_Pi.cold",
       "makeTemporary", kPartOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bench_bareName(c.symbol), c.bare) << c.symbol;
    EXPECT_EQ(kBenchPartNames[bench_partOf(c.symbol)], std::string(kBenchPartNames[c.part]))
        << c.symbol;
  }
}

// The same on the names this build gives the translated code's functions, found in this
// program's own symbol table by their addresses: a shared block and the bus policy's cycles.
TEST(BenchProfileShares, TranslatedCodeOfThisBuild) {
  using W = RcWidth<RcFixedM<false>>;
  const struct {
    const void* fn;
    BenchPart part;
  } cases[] = {
      {reinterpret_cast<const void*>(&rc_block<0xAD, W>), kPartCpu},
      {reinterpret_cast<const void*>(&rc_block<0xEA, RcWidth<CpuWidth>>), kPartCpu},
      {reinterpret_cast<const void*>(&W::read), kPartClock},
      {reinterpret_cast<const void*>(&W::readWord), kPartClock},
      {reinterpret_cast<const void*>(&W::writeWord), kPartClock},
      {reinterpret_cast<const void*>(&W::fetch), kPartClock},
  };
  for (const auto& c : cases) {
    const std::string symbol = symbolAt(c.fn);
    ASSERT_FALSE(symbol.empty());
    EXPECT_EQ(kBenchPartNames[bench_partOf(symbol.c_str())], std::string(kBenchPartNames[c.part]))
        << symbol;
  }
}

}  // namespace

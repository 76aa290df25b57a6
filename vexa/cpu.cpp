#include "cpu.h"

#include <cstdlib>

#include "cpu_ops.h"
#include "statehandler.h"

CpuExecHook cpu_execHook = nullptr;

Cpu* cpu_init(void* mem, CpuReadHandler read, CpuWriteHandler write, CpuIdleHandler idle) {
  Cpu* cpu = static_cast<Cpu*>(calloc(1, sizeof(Cpu)));
  cpu->mem = mem;
  cpu->read = read;
  cpu->write = write;
  cpu->idle = idle;
  return cpu;
}

void cpu_free(Cpu* cpu) { free(cpu); }

void cpu_reset(Cpu* cpu, bool hard) {
  if (hard) {
    cpu->a = 0;
    cpu->x = 0;
    cpu->y = 0;
    cpu->sp = 0;
    cpu->pc = 0;
    cpu->dp = 0;
    cpu->k = 0;
    cpu->db = 0;
    cpu->c = false;
    cpu->z = false;
    cpu->v = false;
    cpu->n = false;
    cpu->i = false;
    cpu->d = false;
    cpu->xf = false;
    cpu->mf = false;
    cpu->e = false;
    cpu->irqWanted = false;
  }
  cpu->waiting = false;
  cpu->stopped = false;
  cpu->nmiWanted = false;
  cpu->intWanted = false;
  cpu->resetWanted = true;
}

void cpu_nmi(Cpu* cpu) { cpu->nmiWanted = true; }

void cpu_setIrq(Cpu* cpu, bool state) { cpu->irqWanted = state; }

// The reset sequence: 7 bus cycles, ending in emulation mode at the reset vector. The
// three stack cycles are reads, as on a reset nothing may be written.
static void cpu_doReset(Cpu* cpu) {
  cpu->resetWanted = false;
  cpu_read(cpu, cpu_pcAdr(cpu));
  cpu_idle(cpu);
  for (int n = 0; n < 3; n++) {
    cpu_read(cpu, 0x100 | (cpu->sp & 0xff));
    cpu->sp--;
  }
  cpu->sp = static_cast<uint16_t>((cpu->sp & 0xff) | 0x100);
  cpu->e = true;
  cpu->i = true;
  cpu->d = false;
  cpu_setFlags(cpu, cpu_getFlags(cpu));
  cpu->k = 0;
  uint8_t low = cpu_read(cpu, 0xfffc);
  cpu->pc = static_cast<uint16_t>(low | (cpu_read(cpu, 0xfffd) << 8));
}

// Interrupt entry, the native frame (with k) and the native vectors in both modes; NMI wins.
static void cpu_doInterrupt(Cpu* cpu) {
  cpu_pushByte(cpu, cpu->k);
  cpu_pushWord(cpu, cpu->pc, false);
  cpu_pushByte(cpu, cpu_getFlags(cpu));
  cpu->i = true;
  cpu->d = false;
  cpu->k = 0;
  cpu->intWanted = false;
  uint32_t vector = 0xffee;
  if (cpu->nmiWanted) {
    cpu->nmiWanted = false;
    vector = 0xffea;
  }
  uint8_t low = cpu_read(cpu, vector);
  cpu->pc = static_cast<uint16_t>(low | (cpu_read(cpu, vector + 1) << 8));
}

void cpu_runOpcode(Cpu* cpu) {
  if (cpu->resetWanted) {
    cpu_doReset(cpu);
    return;
  }
  if (cpu->stopped) {
    cpu_idleWait(cpu);
    return;
  }
  if (cpu->waiting) {
    // Any request ends the wait, whatever the i flag; the poll decides whether an
    // interrupt is entered or execution simply continues after WAI.
    if (cpu->irqWanted || cpu->nmiWanted) {
      cpu->waiting = false;
      cpu_idle(cpu);
      cpu_checkInt(cpu);
      cpu_idle(cpu);
    } else {
      cpu_idleWait(cpu);
    }
    return;
  }
  if (cpu->intWanted) {
    cpu_read(cpu, cpu_pcAdr(cpu));
    cpu_idle(cpu);
    cpu_doInterrupt(cpu);
    return;
  }
  if (cpu_execHook && cpu_execHook(cpu)) return;
  cpu_doOpcode(cpu, cpu_readOpcode(cpu));
}

// Every opcode's instruction of cpu_ops.h with the run-time widths and the instruction stream
// at k:pc, in one switch.
void cpu_doOpcode(Cpu* cpu, uint8_t opcode) {
  CpuStream s;
  switch (opcode) {
    // clang-format off
#define CPU_CASE(op) \
  case op: cpu_instr<op, CpuWidth>(cpu, s); break;
#define CPU_CASES16(h) \
  CPU_CASE(h + 0x0) CPU_CASE(h + 0x1) CPU_CASE(h + 0x2) CPU_CASE(h + 0x3) \
  CPU_CASE(h + 0x4) CPU_CASE(h + 0x5) CPU_CASE(h + 0x6) CPU_CASE(h + 0x7) \
  CPU_CASE(h + 0x8) CPU_CASE(h + 0x9) CPU_CASE(h + 0xa) CPU_CASE(h + 0xb) \
  CPU_CASE(h + 0xc) CPU_CASE(h + 0xd) CPU_CASE(h + 0xe) CPU_CASE(h + 0xf)
    CPU_CASES16(0x00) CPU_CASES16(0x10) CPU_CASES16(0x20) CPU_CASES16(0x30)
    CPU_CASES16(0x40) CPU_CASES16(0x50) CPU_CASES16(0x60) CPU_CASES16(0x70)
    CPU_CASES16(0x80) CPU_CASES16(0x90) CPU_CASES16(0xa0) CPU_CASES16(0xb0)
    CPU_CASES16(0xc0) CPU_CASES16(0xd0) CPU_CASES16(0xe0) CPU_CASES16(0xf0)
    // clang-format on
#undef CPU_CASES16
#undef CPU_CASE
  }
}

void cpu_handleState(Cpu* cpu, StateHandler* sh) {
  sh_handleBools(sh, &cpu->c, &cpu->z, &cpu->v, &cpu->n, &cpu->i, &cpu->d, &cpu->xf, &cpu->mf,
                 &cpu->e, &cpu->waiting, &cpu->stopped, &cpu->irqWanted, &cpu->nmiWanted,
                 &cpu->intWanted, &cpu->resetWanted, nullptr);
  sh_handleBytes(sh, &cpu->k, &cpu->db, nullptr);
  sh_handleWords(sh, &cpu->a, &cpu->x, &cpu->y, &cpu->sp, &cpu->pc, &cpu->dp, nullptr);
}

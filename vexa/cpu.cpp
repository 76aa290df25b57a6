#include "cpu.h"

#include <cstdlib>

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
  (void)hard;
  cpu->resetWanted = true;
}

void cpu_runOpcode(Cpu* cpu) { (void)cpu; }

void cpu_doOpcode(Cpu* cpu, uint8_t opcode) {
  (void)cpu;
  (void)opcode;
}

void cpu_nmi(Cpu* cpu) { cpu->nmiWanted = true; }

void cpu_setIrq(Cpu* cpu, bool state) { cpu->irqWanted = state; }

void cpu_handleState(Cpu* cpu, StateHandler* sh) {
  (void)cpu;
  (void)sh;
}

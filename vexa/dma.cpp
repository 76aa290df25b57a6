/*
 * Moves bytes between the A-bus and the B-bus for eight channels, either as one block or as a few
 * bytes per line driven by a table. Register writes fill the channel records, a start call marks
 * channels active, and dma_handleDma later does the work while advancing the machine's clock. Both
 * kinds of transfer share the channel fields and dma_transferByte, and HDMA takes a channel away
 * from a block transfer by clearing its active flag. The HDMA set-up has to come before the line
 * runs, as it loads the table address and line counter they continue from.
 */
#include "dma.h"

#include <cstdlib>

#include "statehandler.h"
#include "vexa.h"

// Bytes per HDMA unit and the B-bus address offsets of bytes 0-3, by transfer mode.
static const uint8_t transferLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};
// Rows are filled to four entries because general DMA steps through all four whatever the mode's
// length; HDMA stops after transferLength entries. In mode 1 with bAdr 0x18, a block goes to 0x18,
// 0x19, 0x18, 0x19 and so on.
static const uint8_t bAdrOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};

Dma* dma_init(Vexa* vexa) {
  Dma* dma = static_cast<Dma*>(calloc(1, sizeof(Dma)));
  dma->vexa = vexa;
  return dma;
}

void dma_free(Dma* dma) { free(dma); }

// Sets every register bit, so $43x0 reads back as 0xFF, while the pending work and the HDMA
// progress flags are cleared. The vexa pointer is kept.
void dma_reset(Dma* dma) {
  for (DmaChannel& c : dma->channel) {
    c.bAdr = 0xFF;
    c.aAdr = 0xFFFF;
    c.aBank = 0xFF;
    c.size = 0xFFFF;
    c.indBank = 0xFF;
    c.tableAdr = 0xFFFF;
    c.repCount = 0xFF;
    c.unusedByte = 0xFF;
    c.dmaActive = false;
    c.hdmaActive = false;
    c.mode = 7;
    c.fixed = true;
    c.decrement = true;
    c.indirect = true;
    c.fromB = true;
    c.unusedBit = true;
    c.doTransfer = false;
    c.terminated = false;
  }
  dma->dmaState = 0;
  dma->hdmaInitRequested = false;
  dma->hdmaRunRequested = false;
  dma->transferring = false;
}

// The order of these calls and their arguments fixes the layout of a saved state, so moving a
// field makes older states load wrongly. nullptr ends each argument list.
void dma_handleState(Dma* dma, StateHandler* sh) {
  sh_handleBools(sh, &dma->hdmaInitRequested, &dma->hdmaRunRequested, nullptr);
  sh_handleBytes(sh, &dma->dmaState, nullptr);
  for (DmaChannel& c : dma->channel) {
    sh_handleBools(sh, &c.dmaActive, &c.hdmaActive, &c.fixed, &c.decrement, &c.indirect, &c.fromB,
                   &c.unusedBit, &c.doTransfer, &c.terminated, nullptr);
    sh_handleBytes(sh, &c.bAdr, &c.aBank, &c.indBank, &c.repCount, &c.unusedByte, &c.mode, nullptr);
    sh_handleWords(sh, &c.aAdr, &c.size, &c.tableAdr, nullptr);
  }
}

// Bits 4-6 of the address pick the channel and bits 0-3 the register: $4325 is channel 2, low byte
// of size. Registers $C-$F without storage give the open bus value, except $F, which mirrors $B.
uint8_t dma_read(Dma* dma, uint16_t adr) {
  const DmaChannel& c = dma->channel[(adr >> 4) & 7];
  switch (adr & 0xF) {
    case 0x0:
      return static_cast<uint8_t>((c.mode & 7) | c.fixed << 3 | c.decrement << 4 |
                                  c.unusedBit << 5 | c.indirect << 6 | c.fromB << 7);
    case 0x1: return c.bAdr;
    case 0x2: return c.aAdr & 0xFF;
    case 0x3: return c.aAdr >> 8;
    case 0x4: return c.aBank;
    case 0x5: return c.size & 0xFF;
    case 0x6: return c.size >> 8;
    case 0x7: return c.indBank;
    case 0x8: return c.tableAdr & 0xFF;
    case 0x9: return c.tableAdr >> 8;
    case 0xA: return c.repCount;
    case 0xB:
    case 0xF: return c.unusedByte;
    default: return dma->vexa->openBus;
  }
}

void dma_write(Dma* dma, uint16_t adr, uint8_t val) {
  DmaChannel& c = dma->channel[(adr >> 4) & 7];
  switch (adr & 0xF) {
    case 0x0:
      c.mode = val & 7;
      c.fixed = val & 0x08;
      c.decrement = val & 0x10;
      c.unusedBit = val & 0x20;
      c.indirect = val & 0x40;
      c.fromB = val & 0x80;
      break;
    case 0x1: c.bAdr = val; break;
    case 0x2: c.aAdr = (c.aAdr & 0xFF00) | val; break;
    case 0x3: c.aAdr = static_cast<uint16_t>((c.aAdr & 0x00FF) | val << 8); break;
    case 0x4: c.aBank = val; break;
    case 0x5: c.size = (c.size & 0xFF00) | val; break;
    case 0x6: c.size = static_cast<uint16_t>((c.size & 0x00FF) | val << 8); break;
    case 0x7: c.indBank = val; break;
    case 0x8: c.tableAdr = (c.tableAdr & 0xFF00) | val; break;
    case 0x9: c.tableAdr = static_cast<uint16_t>((c.tableAdr & 0x00FF) | val << 8); break;
    case 0xA: c.repCount = val; break;
    case 0xB:
    case 0xF: c.unusedByte = val; break;
    default: break;
  }
}

// Replaces the flags of all eight channels, so a 0 bit switches its channel off. Enabling HDMA
// only marks channels; the transfers wait for the separate request flags, hence the early return.
void dma_startDma(Dma* dma, uint8_t val, bool hdma) {
  for (int i = 0; i < 8; i++) {
    bool on = val & (1 << i);
    if (hdma) dma->channel[i].hdmaActive = on;
    else dma->channel[i].dmaActive = on;
  }
  if (hdma) return;
  dma->dmaState = val != 0 ? 1 : 0;
  vexa_clockChanged(dma->vexa);  // a started DMA closes the clock's quick step
}

// A forbidden address blocks only its own side: a blocked source supplies the open bus value,
// which is still written, and a blocked target drops the value after the source has been read.
void dma_transferByte(Dma* dma, uint16_t aAdr, uint8_t aBank, uint8_t bAdr, bool fromB) {
  Vexa* vexa = dma->vexa;
  bool systemBank = (aBank & 0x40) == 0;  // banks $00-$3F and $80-$BF
  // The B-bus and the DMA registers cannot be reached through the A-bus, and the
  // work-RAM port cannot move work RAM onto itself.
  bool aValid = !(systemBank && ((aAdr >= 0x2100 && aAdr < 0x2200) || aAdr == 0x420B ||
                                 aAdr == 0x420C || (aAdr >= 0x4300 && aAdr < 0x4380)));
  bool bValid =
      !(bAdr == 0x80 && (aBank == 0x7E || aBank == 0x7F || (systemBank && aAdr < 0x2000)));
  uint32_t full = static_cast<uint32_t>(aBank) << 16 | aAdr;
  if (!fromB) {
    uint8_t val = aValid ? vexa_read(vexa, full) : vexa->openBus;
    if (bValid) vexa_writeBBus(vexa, bAdr, val);
  } else {
    uint8_t val = bValid ? vexa_readBBus(vexa, bAdr) : vexa->openBus;
    if (aValid) vexa_write(vexa, full, val);
  }
}

void dma_waitCycle(Dma* dma) {
  // HDMA that falls due during a general DMA runs between two of its bytes.
  if (dma->hdmaInitRequested) dma_initHdma(dma, false, 0);
  // doSync is false because dma_doDma has already synchronized the clock. Either call may clear
  // dmaActive on the channel now being copied.
  if (dma->hdmaRunRequested) dma_doHdma(dma, false, 0);
  vexa_runCycles(dma->vexa, 8);
}

void dma_doDma(Dma* dma, int cpuCycles) {
  Vexa* vexa = dma->vexa;
  vexa_syncCycles(vexa, true, 8);
  dma_waitCycle(dma);
  for (DmaChannel& c : dma->channel) {
    if (!c.dmaActive) continue;
    dma_waitCycle(dma);
    int index = 0;
    // Tested again for each byte, since HDMA run inside dma_waitCycle can end this channel's block
    // early.
    while (c.dmaActive) {
      dma_waitCycle(dma);
      dma_transferByte(dma, c.aAdr, c.aBank,
                       static_cast<uint8_t>(c.bAdr + bAdrOffsets[c.mode & 7][index]), c.fromB);
      index = (index + 1) & 3;
      // Only the 16-bit address moves, so 0xFFFF steps to 0x0000 in the same bank.
      if (!c.fixed) c.aAdr = static_cast<uint16_t>(c.aAdr + (c.decrement ? -1 : 1));
      c.size--;
      // Tested after the decrement, so a size of 0 first wraps to 0xFFFF and the block runs for
      // 65536 bytes.
      if (c.size == 0) c.dmaActive = false;
    }
  }
  vexa_syncCycles(vexa, false, cpuCycles);
}

static inline uint8_t dma_readTable(Dma* dma, DmaChannel& c) {
  uint8_t val = vexa_read(dma->vexa, static_cast<uint32_t>(c.aBank) << 16 | c.tableAdr);
  c.tableAdr++;
  return val;
}

void dma_initHdma(Dma* dma, bool doSync, int cpuCycles) {
  Vexa* vexa = dma->vexa;
  dma->hdmaInitRequested = false;
  bool any = false;
  for (DmaChannel& c : dma->channel) {
    // Cleared for disabled channels too, so one enabled later in the frame does not transfer on
    // its first line run.
    c.doTransfer = false;
    c.terminated = false;
    any = any || c.hdmaActive;
  }
  if (!any) return;
  if (doSync) vexa_syncCycles(vexa, true, 8);
  vexa_runCycles(vexa, 8);
  for (DmaChannel& c : dma->channel) {
    if (!c.hdmaActive) continue;
    c.dmaActive = false;
    vexa_runCycles(vexa, 8);
    c.tableAdr = c.aAdr;
    c.repCount = dma_readTable(dma, c);
    // An indirect channel still reads its two address bytes after a zero count. doTransfer is also
    // set below, but terminated takes precedence in dma_doHdma.
    if (c.repCount == 0) c.terminated = true;
    if (c.indirect) {
      vexa_runCycles(vexa, 8);
      c.size = dma_readTable(dma, c);
      vexa_runCycles(vexa, 8);
      c.size = static_cast<uint16_t>(c.size | dma_readTable(dma, c) << 8);
    }
    c.doTransfer = true;
  }
  if (doSync) vexa_syncCycles(vexa, false, cpuCycles);
}

// Works in two passes: first all due channels transfer, then the line counters advance and new
// table entries are loaded. lastActive is the highest channel still running at the start, needed
// for the shortened read in the second pass.
void dma_doHdma(Dma* dma, bool doSync, int cpuCycles) {
  Vexa* vexa = dma->vexa;
  dma->hdmaRunRequested = false;
  bool any = false;
  int lastActive = 0;
  for (int i = 0; i < 8; i++) {
    if (!dma->channel[i].hdmaActive) continue;
    any = true;
    if (!dma->channel[i].terminated) lastActive = i;
  }
  if (!any) return;
  if (doSync) vexa_syncCycles(vexa, true, 8);
  vexa_runCycles(vexa, 8);
  for (DmaChannel& c : dma->channel) {
    if (!c.hdmaActive) continue;
    c.dmaActive = false;
    if (c.terminated || !c.doTransfer) continue;
    int mode = c.mode & 7;
    for (int j = 0; j < transferLength[mode]; j++) {
      vexa_runCycles(vexa, 8);
      uint8_t bAdr = static_cast<uint8_t>(c.bAdr + bAdrOffsets[mode][j]);
      if (c.indirect) {
        dma_transferByte(dma, c.size, c.indBank, bAdr, c.fromB);
        c.size++;
      } else {
        dma_transferByte(dma, c.tableAdr, c.aBank, bAdr, c.fromB);
        c.tableAdr++;
      }
    }
  }
  for (int i = 0; i < 8; i++) {
    DmaChannel& c = dma->channel[i];
    if (!c.hdmaActive || c.terminated) continue;
    c.repCount--;
    // Bit 7 of the decremented counter decides about the next line. Count 0x83 transfers on three
    // lines (0x82, 0x81, then 0x80 ends the entry); 0x03 transfers on the first and idles for two.
    // Count 0x80 becomes 0x7F, giving one transfer in 128 lines.
    c.doTransfer = c.repCount & 0x80;
    vexa_runCycles(vexa, 8);
    // The read and its 8 cycles happen on every line, but tableAdr moves past the byte only when
    // the entry is used up.
    uint8_t next = vexa_read(vexa, static_cast<uint32_t>(c.aBank) << 16 | c.tableAdr);
    if ((c.repCount & 0x7F) != 0) continue;
    // A new table entry starts.
    c.repCount = next;
    c.tableAdr++;
    if (c.indirect) {
      uint8_t low = 0;
      // When the last running channel meets its end marker, just one address byte is read and it
      // lands in the high half: 0x12 gives size 0x1200, and tableAdr advances one byte less.
      if (!(next == 0 && i == lastActive)) {
        vexa_runCycles(vexa, 8);
        low = dma_readTable(dma, c);
      }
      vexa_runCycles(vexa, 8);
      uint8_t high = dma_readTable(dma, c);
      c.size = static_cast<uint16_t>(low | high << 8);
    }
    if (c.repCount == 0) c.terminated = true;
    c.doTransfer = true;
  }
  if (doSync) vexa_syncCycles(vexa, false, cpuCycles);
}

void dma_handleDma(Dma* dma, int cpuCycles) {
  if (!dma_pending(dma)) return;
  // While something is due the clock's quick step is closed to the CPU's cycles (see
  // vexa_clockChanged), but not to the transfers' own cycles here; afterwards the clock sets
  // its limit again, closed while something is still due.
  dma->transferring = true;
  // In state 2 the HDMA requests are left for dma_waitCycle inside dma_doDma, which serves them
  // under the block's own synchronization. State 1 only advances to 2 here, so the block runs on
  // the following call.
  if (dma->hdmaInitRequested && dma->dmaState != 2) dma_initHdma(dma, true, cpuCycles);
  if (dma->hdmaRunRequested && dma->dmaState != 2) dma_doHdma(dma, true, cpuCycles);
  if (dma->dmaState == 1) {
    dma->dmaState = 2;
  } else if (dma->dmaState == 2) {
    dma_doDma(dma, cpuCycles);
    dma->dmaState = 0;
  }
  dma->transferring = false;
  vexa_clockChanged(dma->vexa);
}

// What the parts of the translator share: the text of its messages and the targets an
// instruction's operand gives, which the build (translate_build.cpp), the chunk file's reader
// (translate_chunk_file.cpp), the reading of the image (translate_image.cpp) and the emission of
// the C++ (translate_emit.cpp) all use. Internal to the translator: its interface is
// translate.h.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "inventory.h"
#include "opcodes.h"
#include "translate.h"

// printf into a string.
inline std::string tr_fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
inline std::string tr_fmt(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  int n = vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  if (n < 0) return std::string();
  if ((size_t)n < sizeof buf) return std::string(buf, (size_t)n);
  std::string out((size_t)n, '\0');
  va_start(ap, f);
  vsnprintf(out.data(), (size_t)n + 1, f, ap);
  va_end(ap);
  return out;
}

// "bb:aaaa mode m" of a case.
inline std::string tr_caseText(uint32_t adr, uint8_t mode) {
  return tr_fmt("%s mode %u", inv_adrText(adr).c_str(), (unsigned)mode);
}

// "<file>:<line>: run bb:aaaa-aaaa mode m" of a run line.
inline std::string tr_runText(const InvRun& r) {
  return tr_fmt("%s:%d: run %02x:%04x-%04x mode %u", r.file.c_str(), r.line, (unsigned)r.bank,
                (unsigned)r.first, (unsigned)r.last, (unsigned)r.mode);
}

// "bb:aaaa-aaaa" of a range.
inline std::string tr_rangeText(const InvRange& r) {
  return tr_fmt("%02x:%04x-%04x", (unsigned)r.bank, (unsigned)r.first, (unsigned)r.last);
}

// The address i bytes after adr in its bank (the program counter wraps within the bank).
inline uint32_t tr_adrAfter(uint32_t adr, int i) {
  return (adr & 0xff0000) | ((adr + (uint32_t)i) & 0xffff);
}

// The target of a branch (and of PER): the next instruction's address plus the operand.
inline uint32_t tr_branchTarget(const TrCase& c) {
  uint32_t next = tr_adrAfter(c.adr, c.len);
  if (opcodes_info(c.op).mode == OpMode::RelLong) return tr_adrAfter(next, (int)(int16_t)c.operand);
  return tr_adrAfter(next, (int)(int8_t)c.operand);
}

// The target that a transfer's operand gives (opcodes_target); false for any other instruction.
inline bool tr_transferTarget(const TrCase& c, uint32_t* t) {
  switch (opcodes_target(opcodes_info(c.op))) {
    case OpTarget::Relative: *t = tr_branchTarget(c); return true;
    case OpTarget::Bank: *t = (c.adr & 0xff0000) | (c.operand & 0xffff); return true;
    case OpTarget::Long: *t = c.operand & 0xffffff; return true;
    case OpTarget::None: break;
  }
  return false;
}

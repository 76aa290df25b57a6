// A small text notation for CPU state and cycle sequences over the recording test bus
// (test_bus.h), so that the tables of the CPU tests read like the cycle listings they check.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpu.h"
#include "test_bus.h"

// ---- State notation ----
// Tokens separated by spaces: A= X= Y= S= D= PC= (hex words), B= K= (hex bytes), P= (the
// status byte n v m x d i z c), E (emulation mode), @adr=bb,bb,... (memory bytes). The
// width rules are applied as the hardware state requires: emulation forces 8-bit
// registers and page 1 for the stack; an 8-bit index clears the index high bytes.

struct CpuState {
  uint16_t a = 0x1234, x = 0x0010, y = 0x0020, sp = 0x01f0, pc = 0x8000, dp = 0;
  uint8_t k = 0x12, db = 0x34, p = 0;
  bool e = false;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> mem;
};

static std::vector<std::string> cputest_split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

static uint32_t cputest_hex(const std::string& s) {
  return static_cast<uint32_t>(std::stoul(s, nullptr, 16));
}

static void cputest_parseMem(const std::string& tok, CpuState* st) {
  size_t eq = tok.find('=');
  uint32_t adr = cputest_hex(tok.substr(1, eq - 1));
  std::vector<uint8_t> bytes;
  for (const std::string& b : cputest_split(tok.substr(eq + 1), ','))
    bytes.push_back(static_cast<uint8_t>(cputest_hex(b)));
  st->mem.push_back({adr, bytes});
}

static CpuState cputest_parseState(const std::string& text) {
  CpuState st;
  for (const std::string& tok : cputest_split(text, ' ')) {
    if (tok == "E") {
      st.e = true;
      continue;
    }
    if (tok[0] == '@') {
      cputest_parseMem(tok, &st);
      continue;
    }
    size_t eq = tok.find('=');
    std::string key = tok.substr(0, eq);
    uint32_t v = cputest_hex(tok.substr(eq + 1));
    if (key == "A") st.a = static_cast<uint16_t>(v);
    else if (key == "X") st.x = static_cast<uint16_t>(v);
    else if (key == "Y") st.y = static_cast<uint16_t>(v);
    else if (key == "S") st.sp = static_cast<uint16_t>(v);
    else if (key == "D") st.dp = static_cast<uint16_t>(v);
    else if (key == "PC") st.pc = static_cast<uint16_t>(v);
    else if (key == "B") st.db = static_cast<uint8_t>(v);
    else if (key == "K") st.k = static_cast<uint8_t>(v);
    else if (key == "P") st.p = static_cast<uint8_t>(v);
    else ADD_FAILURE() << "unknown state token " << tok;
  }
  if (st.e) {
    st.p |= 0x30;
    st.sp = static_cast<uint16_t>(0x100 | (st.sp & 0xff));
  }
  if (st.p & 0x10) {
    st.x &= 0xff;
    st.y &= 0xff;
  }
  return st;
}

static void cputest_apply(const CpuState& st, Cpu* cpu, TestBus* bus) {
  cpu->a = st.a;
  cpu->x = st.x;
  cpu->y = st.y;
  cpu->sp = st.sp;
  cpu->pc = st.pc;
  cpu->dp = st.dp;
  cpu->k = st.k;
  cpu->db = st.db;
  cpu->n = st.p & 0x80;
  cpu->v = st.p & 0x40;
  cpu->mf = st.p & 0x20;
  cpu->xf = st.p & 0x10;
  cpu->d = st.p & 0x08;
  cpu->i = st.p & 0x04;
  cpu->z = st.p & 0x02;
  cpu->c = st.p & 0x01;
  cpu->e = st.e;
  for (const auto& [adr, bytes] : st.mem)
    for (size_t n = 0; n < bytes.size(); n++) bus->mem[(adr + n) & 0xffffff] = bytes[n];
}

static uint8_t cputest_flags(const Cpu* cpu) {
  return static_cast<uint8_t>((cpu->n << 7) | (cpu->v << 6) | (cpu->mf << 5) | (cpu->xf << 4) |
                              (cpu->d << 3) | (cpu->i << 2) | (cpu->z << 1) | cpu->c);
}

// Checks the tokens of `after` against the record and memory: the state keys, plus
// WAIT=0/1, STOP=0/1, INT=0/1 and @adr=bb,... for memory.
static void cputest_checkAfter(const std::string& after, const Cpu* cpu, const TestBus& bus) {
  for (const std::string& tok : cputest_split(after, ' ')) {
    if (tok[0] == '@') {
      CpuState st;
      cputest_parseMem(tok, &st);
      for (size_t n = 0; n < st.mem[0].second.size(); n++)
        EXPECT_EQ(testbus_peek(bus, st.mem[0].first + static_cast<uint32_t>(n)),
                  st.mem[0].second[n])
            << tok;
      continue;
    }
    if (tok == "E") {
      EXPECT_TRUE(cpu->e) << tok;
      continue;
    }
    size_t eq = tok.find('=');
    std::string key = tok.substr(0, eq);
    uint32_t v = cputest_hex(tok.substr(eq + 1));
    uint32_t got;
    if (key == "A") got = cpu->a;
    else if (key == "X") got = cpu->x;
    else if (key == "Y") got = cpu->y;
    else if (key == "S") got = cpu->sp;
    else if (key == "D") got = cpu->dp;
    else if (key == "PC") got = cpu->pc;
    else if (key == "B") got = cpu->db;
    else if (key == "K") got = cpu->k;
    else if (key == "P") got = cputest_flags(cpu);
    else if (key == "E") got = cpu->e;
    else if (key == "WAIT") got = cpu->waiting;
    else if (key == "STOP") got = cpu->stopped;
    else if (key == "INT") got = cpu->intWanted;
    else {
      ADD_FAILURE() << "unknown check token " << tok;
      continue;
    }
    EXPECT_EQ(got, v) << tok << " (got " << std::hex << got << ")";
  }
}

// ---- Cycle notation ----
// R123456 or R123456=xx (value checked), W123456=xx or W123456, I (idle), P (the poll:
// no bus cycle; its position is checked by raising an NMI request cycle by cycle).

struct Expected {
  std::vector<BusEvent> events;
  std::vector<bool> checkValue;
  int pollAfter = -1;  // number of bus cycles before the poll, -1: no poll
};

static Expected cputest_parseCycles(const std::string& text) {
  Expected ex;
  for (const std::string& tok : cputest_split(text, ' ')) {
    if (tok == "P") {
      EXPECT_EQ(ex.pollAfter, -1) << "two polls in " << text;
      ex.pollAfter = static_cast<int>(ex.events.size());
    } else if (tok == "I" || tok == "w") {
      ex.events.push_back({tok[0], 0, 0});
      ex.checkValue.push_back(false);
    } else {
      size_t eq = tok.find('=');
      uint32_t adr =
          cputest_hex(tok.substr(1, eq == std::string::npos ? std::string::npos : eq - 1));
      uint8_t val = eq == std::string::npos ? 0
                                            : static_cast<uint8_t>(cputest_hex(tok.substr(eq + 1)));
      ex.events.push_back({tok[0], adr, val});
      ex.checkValue.push_back(eq != std::string::npos);
    }
  }
  return ex;
}

static bool cputest_matches(const Expected& ex, const std::vector<BusEvent>& log) {
  if (ex.events.size() != log.size()) return false;
  for (size_t n = 0; n < log.size(); n++) {
    if (log[n].kind != ex.events[n].kind || log[n].adr != ex.events[n].adr) return false;
    if (ex.checkValue[n] && log[n].val != ex.events[n].val) return false;
  }
  return true;
}

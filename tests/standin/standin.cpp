#include "standin.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>

#include "memmap.h"
#include "opcodes.h"

namespace {

constexpr uint32_t kImageSize = 4u << 20;
constexpr uint8_t kFiller = 0x6b;  // RTL: a stray jump into a hole returns to its caller
// The driver's bank (ROM offset $200000, which no game bank maps) and the stubs, header and
// vectors at the top of bank $00.
constexpr uint8_t kDriverBank = 0xc0;
constexpr uint32_t kDriverOffset = 0x200000;
constexpr uint32_t kDriverEnd = 0x208000;
constexpr uint32_t kStubOffset = 0x7f00;
// Work RAM of the driver (bank $7E, below the runs' stores at $2000 and up).
constexpr uint16_t kRtlInRam = 0x0280;
// The most bytes that instructions after a chain's runs may take (the longest the game's
// totals ask for is under a hundred).
constexpr uint32_t kMaxTail = 512;
// The longest stretch of runs that shares one fill (the game's longest is under 1.5 KiB); the
// fill's table grows with the square of it.
constexpr uint32_t kMaxChain = 4096;
constexpr uint16_t kWindow = 0x0200, kGroup = 0x0202, kLeft = 0x0204, kFrameAtStart = 0x020a,
                   kGroupsPerFrame = 0x020c;

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  int n = vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return n < 0 ? std::string() : std::string(buf, std::min((size_t)n, sizeof buf - 1));
}

// splitmix64: the same inventory always gives the same image.
struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  int below(int n) { return n <= 1 ? 0 : (int)(next() % (uint64_t)n); }
};

uint32_t offsetOf(uint8_t bank, uint16_t adr) { return memmap_loromOffset(bank, adr); }
// The ROM offsets of a bank's $8000-$FFFF.
uint32_t halfStart(uint32_t off) { return off & ~0x7fffu; }
uint32_t halfEnd(uint32_t off) {
  uint32_t end = halfStart(off) + 0x7fff;
  return halfStart(off) == 0 ? kStubOffset - 1 : end;  // bank $00/$80 ends below the stubs
}
uint16_t adrOf(uint32_t off) { return (uint16_t)(0x8000 | (off & 0x7fff)); }

std::string where(const InvRun& r) {
  return fmt("%s:%d: run %02x:%04x-%04x mode %u", r.file.c_str(), r.line, (unsigned)r.bank,
             (unsigned)r.first, (unsigned)r.last, (unsigned)r.mode);
}

// ---- Chains: the instructions that one group of run lines shares ----

enum class Rel : uint8_t {
  Primary,     // the run the chain is built around
  Aligned,     // same mode: its instructions are the chain's
  OtherMode,   // another mode over the same instructions, handing over by REP or SEP
  Misaligned,  // same bank and mode, starting inside one of the chain's instructions
};

struct Member {
  int run;
  Rel rel;
  bool junction = false;  // OtherMode: its last instruction is a REP or SEP into the chain's mode
  uint8_t junctionOp = 0, junctionMask = 0;
};

// Cases of one bank and mode along a chain: the chain's instruction starts in [from, to].
struct Track {
  uint8_t bank, mode;
  uint32_t from, to;  // to = UINT32_MAX: up to the chain's end
};

// How an instruction ends a chain (Return, BranchOut, HandOver, or Normal when it runs on into
// the next chain), or what else it must be.
enum class Kind : uint8_t { Normal, Return, BranchOut, HandOver, Junction, Carrier };

struct Ins {
  uint32_t at;
  uint8_t len;
  Kind kind;
};

struct Chain {
  std::vector<Member> members;
  uint8_t mode = 0;
  uint32_t start = 0, runsEnd = 0;
  uint32_t byteLimit = 0, startLimit = 0;
  std::vector<Track> tracks;
  std::set<uint32_t> require, forbid, carrier, endRule;
  std::map<uint32_t, int> junctionAt;  // offset -> member
  uint32_t mergeAt = 0;  // the next chain starts there, where the end runs on (0: none)
  uint8_t mergeOp = 0, mergeMask = 0;  // a REP or SEP into its mode, or 0 when it is the same
  std::vector<uint32_t> branchTo;      // starts of later chains with the same cases at their start
  std::vector<uint32_t> cellStart;     // cell k: [cellStart[k], cellStart[k + 1] - 1]
  std::vector<int> target;             // starts per cell, -1 free
  std::vector<int> var;                // the cell's variable in the count solver, -1 none
  std::vector<int> cellLo, cellHi;     // the fewest and most starts a fill puts in each cell
  std::vector<Ins> ins;
  bool built = false;
};

// ---- Solving the stated counts: variables (starts per cell) under linear constraints ----

struct Con {
  std::vector<std::pair<int, int>> terms;  // variable, coefficient (at least 1)
  int lo, hi;                              // the sum plus konst must lie in [lo, hi]
  int konst = 0;
  bool soft = false;  // a #count line (may be given up), else a run line's own figure
  int source = -1;    // index of the #count line
  bool active = true;
};

// Tightens the domains of a constraint's variables; false when it cannot hold.
bool tighten(const Con& c, std::vector<int>& lo, std::vector<int>& hi, bool* changed) {
  long mn = c.konst, mx = c.konst;
  for (auto [v, a] : c.terms) {
    mn += (long)a * lo[(size_t)v];
    mx += (long)a * hi[(size_t)v];
  }
  if (mx < c.lo || mn > c.hi) return false;
  for (auto [v, a] : c.terms) {
    long restMin = mn - (long)a * lo[(size_t)v], restMax = mx - (long)a * hi[(size_t)v];
    long nh = (c.hi - restMin) / a;
    long nl = c.lo - restMax <= 0 ? 0 : (c.lo - restMax + a - 1) / a;
    if (nh < hi[(size_t)v]) {
      hi[(size_t)v] = (int)nh;
      *changed = true;
    }
    if (nl > lo[(size_t)v]) {
      lo[(size_t)v] = (int)nl;
      *changed = true;
    }
    if (lo[(size_t)v] > hi[(size_t)v]) return false;
  }
  return true;
}

// An equality over the variables not yet fixed (the fixed ones folded into its value).
struct Reduced {
  std::vector<std::pair<int, int>> terms;
  long value;
};

bool reduce(const Con& c, const std::vector<int>& lo, const std::vector<int>& hi, Reduced* r) {
  if (c.lo != c.hi) return false;
  r->terms.clear();
  r->value = c.lo - c.konst;
  for (auto [v, a] : c.terms) {
    if (lo[(size_t)v] == hi[(size_t)v]) r->value -= (long)a * lo[(size_t)v];
    else r->terms.push_back({v, a});
  }
  return !r->terms.empty();
}

// Whether every term of a is in b with the same coefficient; *rest = b less a.
bool within(const Reduced& a, const Reduced& b, Reduced* rest) {
  if (a.terms.size() >= b.terms.size()) return false;
  rest->terms.clear();
  size_t i = 0;
  for (const auto& t : b.terms) {
    if (i < a.terms.size() && a.terms[i].first == t.first) {
      if (a.terms[i].second != t.second) return false;
      i++;
    } else {
      rest->terms.push_back(t);
    }
  }
  rest->value = b.value - a.value;
  return i == a.terms.size();
}

// Tightens the domains until nothing changes; false when a constraint cannot hold. Besides
// each constraint on its own, an equality whose open variables all stand in another one with
// the same coefficients gives the difference of the two, which finds what crossing totals
// leave for the cells between them.
bool propagate(const std::vector<Con>& cons, std::vector<int>& lo, std::vector<int>& hi) {
  std::vector<Con> derived;
  for (int round = 0; round < 200; round++) {
    bool changed = false;
    for (const Con& c : cons)
      if (!tighten(c, lo, hi, &changed)) return false;
    for (const Con& c : derived)
      if (!tighten(c, lo, hi, &changed)) return false;
    if (changed) continue;
    std::vector<Reduced> eq;
    Reduced r;
    for (const Con& c : cons)
      if (reduce(c, lo, hi, &r)) eq.push_back(r);
    for (const Con& c : derived)
      if (reduce(c, lo, hi, &r)) eq.push_back(r);
    std::set<std::vector<std::pair<int, int>>> known;
    for (const Reduced& e : eq) known.insert(e.terms);
    for (size_t i = 0; i < eq.size() && derived.size() < 64; i++) {
      for (size_t j = 0; j < eq.size() && derived.size() < 64; j++) {
        Reduced rest;
        if (i == j || !within(eq[i], eq[j], &rest) || !known.insert(rest.terms).second) continue;
        Con d;
        d.terms = rest.terms;
        d.lo = d.hi = (int)rest.value;
        derived.push_back(std::move(d));
        changed = true;
      }
    }
    if (!changed) return true;
  }
  return true;
}

// Depth-first search over the domains, values tried from the natural one outwards.
bool search(const std::vector<Con>& cons, std::vector<int>& lo, std::vector<int>& hi,
            const std::vector<int>& natural, Rng& rng, long* budget) {
  if (--*budget < 0 || !propagate(cons, lo, hi)) return false;
  int pick = -1;
  for (size_t v = 0; v < lo.size(); v++) {
    if (lo[v] == hi[v]) continue;
    if (pick < 0 || hi[v] - lo[v] < hi[(size_t)pick] - lo[(size_t)pick]) pick = (int)v;
  }
  if (pick < 0) return true;
  const size_t p = (size_t)pick;
  const int v0 = std::clamp(natural[p], lo[p], hi[p]);
  std::vector<int> order = {v0};
  for (int d = 1; v0 - d >= lo[p] || v0 + d <= hi[p]; d++) {
    int first = rng.below(2) ? v0 + d : v0 - d, second = 2 * v0 - first;
    for (int val : {first, second})
      if (val >= lo[p] && val <= hi[p]) order.push_back(val);
  }
  for (int val : order) {
    std::vector<int> l2 = lo, h2 = hi;
    l2[p] = h2[p] = val;
    if (search(cons, l2, h2, natural, rng, budget)) {
      lo = std::move(l2);
      hi = std::move(h2);
      return true;
    }
    if (*budget < 0) return false;
  }
  return false;
}

// ---- Filling one chain: which instruction lengths, at which offsets ----

struct Filler {
  const Chain& c;
  uint32_t n;  // positions start .. startLimit
  std::vector<int> cellOf;
  std::vector<uint8_t> required, forbidden, carrierAt, endRuleAt, junction;
  uint32_t lastDuty = 0;  // the last position an instruction must cover
  std::vector<std::vector<uint8_t>>
      good;  // good[p][c]: completes from a start at p, c starts before p in its cell

  explicit Filler(const Chain& ch) : c(ch) {
    n = c.startLimit - c.start + 1;
    cellOf.assign(n, 0);
    for (size_t k = 0; k + 1 < c.cellStart.size(); k++)
      for (uint32_t p = c.cellStart[k]; p < c.cellStart[k + 1]; p++) cellOf[p - c.start] = (int)k;
    const uint32_t bytes = c.byteLimit - c.start + 1;
    required.assign(bytes + 4, 0);
    forbidden = carrierAt = endRuleAt = junction = required;
    auto mark = [&](std::vector<uint8_t>& v, uint32_t off) {
      v[off - c.start] = 1;
      lastDuty = std::max(lastDuty, off);
    };
    for (uint32_t o : c.require) mark(required, o);
    for (uint32_t o : c.forbid) forbidden[o - c.start] = 1;
    for (uint32_t o : c.carrier) mark(carrierAt, o);
    for (uint32_t o : c.endRule) mark(endRuleAt, o);
    for (auto [o, m] : c.junctionAt) mark(junction, o);
  }

  // The kind of an instruction at p of length len, or false when it may not stand there.
  bool place(uint32_t p, int len, Kind* kind) const {
    const uint32_t rel = p - c.start;
    if (p + len - 1 > c.byteLimit || forbidden[rel]) return false;
    int carriers = 0;
    bool junc = false;
    for (int i = 0; i < len; i++) {
      uint32_t q = rel + i;
      if (i > 0 && required[q]) return false;
      if (endRuleAt[q] && i != 0 && i != len - 1) return false;
      if (junction[q]) junc = true;
      if (i > 0 && carrierAt[q]) {
        carriers++;
        if (len < 2 || len > 3 || (i != len - 1 && i != len - 2)) return false;
      }
    }
    if (carriers > 1 || (junc && (carriers || len != 2))) return false;
    *kind = junc ? Kind::Junction : carriers ? Kind::Carrier : Kind::Normal;
    return true;
  }

  bool targetOk(int cell, int count) const {
    return c.target[(size_t)cell] < 0 || c.target[(size_t)cell] == count;
  }
  bool endsHere(uint32_t p, int len, Kind kind) const {
    if (p + len - 1 < lastDuty) return false;
    if (kind == Kind::Junction) return false;
    if (handsOver(p, len, kind)) return true;
    if (kind != Kind::Normal) return false;
    return len != 2 || branchOut(p) != 0;  // RTL, JMP or JML; BRA forward into another chain
  }
  // Whether the instruction ends the chain by running on into the next one: as it is, or as
  // the REP or SEP into the next one's mode.
  bool handsOver(uint32_t p, int len, Kind kind) const {
    if (c.mergeAt == 0 || p + len != c.mergeAt) return false;
    return c.mergeOp == 0 ? kind != Kind::Junction : len == 2 && kind == Kind::Normal;
  }
  uint32_t branchOut(uint32_t p) const {
    for (uint32_t t : c.branchTo)
      if (t > p + 2 && t - (p + 2) <= 127) return t;
    return 0;
  }
  int cells() const { return (int)c.cellStart.size() - 1; }

  // What an instruction of each length at each position may be (-1: none), and whether it
  // may end the chain there, worked out once: the searches ask for every count.
  std::vector<std::array<int8_t, 4>> kindAt;
  std::vector<uint8_t> endAt;  // bit len - 1
  std::vector<int> notEmpty;   // cells before k whose target is neither free nor 0
  void prepare() {
    kindAt.assign(n, {-1, -1, -1, -1});
    endAt.assign(n, 0);
    for (uint32_t rel = 0; rel < n; rel++) {
      for (int len = 1; len <= 4; len++) {
        Kind kind;
        if (!place(c.start + rel, len, &kind)) continue;
        kindAt[rel][(size_t)len - 1] = (int8_t)kind;
        if (endsHere(c.start + rel, len, kind)) endAt[rel] |= (uint8_t)(1 << (len - 1));
      }
    }
    notEmpty.assign((size_t)cells() + 1, 0);
    for (int k = 0; k < cells(); k++)
      notEmpty[(size_t)k + 1] = notEmpty[(size_t)k] + !targetOk(k, 0);
  }
  bool emptyRange(int from, int to) const {  // cells [from, to) may hold no start
    return from >= to || notEmpty[(size_t)to] == notEmpty[(size_t)from];
  }

  bool counted(int cell) const { return c.target[(size_t)cell] >= 0; }

  // Moves from a start at p with `count` starts before it in its cell (always 0 in a cell
  // without a target): fn(len, kind, ends, next position, its count).
  template <typename Fn>
  void moves(uint32_t p, int count, Fn fn) const {
    const uint32_t rel = p - c.start;
    const int cell = cellOf[rel];
    const int here = counted(cell) ? count + 1 : 0;
    const bool full = !counted(cell) || c.target[(size_t)cell] == count + 1;
    for (int len = 1; len <= 4; len++) {
      const int8_t k = kindAt[rel][(size_t)len - 1];
      if (k < 0) continue;
      const Kind kind = (Kind)k;
      if ((endAt[rel] >> (len - 1) & 1) && full && emptyRange(cell + 1, cells()))
        fn(len, kind, true, 0u, 0);
      const uint32_t next = rel + len;
      if (next >= n) continue;
      const int ncell = cellOf[next];
      if (ncell == cell) fn(len, kind, false, next, here);
      else if (full && emptyRange(cell + 1, ncell)) fn(len, kind, false, next, 0);
    }
  }

  // Completions from every state, last position first. Only a cell with a target counts its
  // starts; in the others one state per position does.
  bool solve() {
    if (c.runsEnd - c.start >= kMaxChain) return false;
    prepare();
    good.assign(n, {});
    for (uint32_t rel = n; rel-- > 0;) {
      const uint32_t p = c.start + rel;
      const int cell = cellOf[rel];
      const uint32_t cellFrom = c.cellStart[(size_t)cell];
      good[rel].assign(counted(cell) ? p - cellFrom + 1 : 1, 0);
      for (int count = 0; count < (int)good[rel].size(); count++) {
        bool ok = false;
        moves(p, count, [&](int, Kind, bool end, uint32_t next, int ncount) {
          if (end) ok = true;
          else if (ncount < (int)good[next].size() && good[next][(size_t)ncount]) ok = true;
        });
        good[rel][(size_t)count] = ok;
      }
    }
    return good[0][0];
  }

  // The fewest and the most starts each cell can hold in some fill; for a chain without
  // targets. False when no fill exists.
  bool marginals(std::vector<int>* lo, std::vector<int>* hi) const {
    const int nc = cells();
    lo->assign((size_t)nc, 1 << 30);
    hi->assign((size_t)nc, -1);
    if (!good[0][0]) return false;
    auto seen = [&](int k, int a, int b) {
      (*lo)[(size_t)k] = std::min((*lo)[(size_t)k], a);
      (*hi)[(size_t)k] = std::max((*hi)[(size_t)k], b);
    };
    // The fewest and most starts in its cell before each start that a fill reaches.
    std::vector<int> fewest(n, 1 << 30), most(n, -1);
    fewest[0] = most[0] = 0;
    for (uint32_t rel = 0; rel < n; rel++) {
      if (most[rel] < 0 || !good[rel][0]) continue;
      const int cell = cellOf[rel];
      moves(c.start + rel, 0, [&](int, Kind, bool end, uint32_t next, int) {
        if (end) {
          seen(cell, fewest[rel] + 1, most[rel] + 1);
          for (int k = cell + 1; k < nc; k++) seen(k, 0, 0);
          return;
        }
        if (!good[next][0]) return;
        const int ncell = cellOf[next];
        if (ncell == cell) {
          fewest[next] = std::min(fewest[next], fewest[rel] + 1);
          most[next] = std::max(most[next], most[rel] + 1);
          return;
        }
        fewest[next] = most[next] = 0;
        seen(cell, fewest[rel] + 1, most[rel] + 1);
        for (int k = cell + 1; k < ncell; k++) seen(k, 0, 0);
      });
    }
    for (int k = 0; k < nc; k++)
      if ((*hi)[(size_t)k] < 0) (*lo)[(size_t)k] = (*hi)[(size_t)k] = 0;
    return true;
  }

  // One fill, the lengths drawn at random among those that still complete.
  std::vector<Ins> draw(Rng& rng) const {
    std::vector<Ins> out;
    uint32_t rel = 0;
    int count = 0;
    for (;;) {
      const uint32_t p = c.start + rel;
      struct Option {
        int len;
        Kind kind;
        bool end;
        uint32_t next;
        int ncount;
        int weight;
      };
      std::vector<Option> options;
      moves(p, count, [&](int len, Kind kind, bool end, uint32_t next, int ncount) {
        if (!end && !(ncount < (int)good[next].size() && good[next][(size_t)ncount])) return;
        // A return ends the chain where it can (RTL first); running on into another chain or a
        // BRA there only where nothing else completes, so that a call runs one chain.
        static const int lenWeight[5] = {0, 3, 4, 4, 2};
        int w = !end ? lenWeight[len] : kind != Kind::Normal || len == 2 ? 0 : len == 1 ? 60 : 12;
        options.push_back({len, kind, end, next, ncount, w});
      });
      int total = 0;
      for (const Option& o : options) total += o.weight;
      int pick = rng.below(total);
      const Option* chosen = &options[0];
      for (const Option& o : options) {
        if (pick < o.weight) {
          chosen = &o;
          break;
        }
        pick -= o.weight;
      }
      Kind kind = chosen->kind;
      if (chosen->end && kind == Kind::Normal && chosen->len != 2) {
        kind = Kind::Return;
      } else if (chosen->end && handsOver(p, chosen->len, kind)) {
        if (c.mergeOp != 0) kind = Kind::HandOver;
      } else if (chosen->end) {
        kind = Kind::BranchOut;
      }
      out.push_back({p, (uint8_t)chosen->len, kind});
      if (chosen->end) return out;
      rel = chosen->next;
      count = chosen->ncount;
    }
  }
};

// ---- Instructions ----

constexpr uint8_t kImplied[] = {0xea, 0xe8, 0xc8, 0xca, 0x88, 0x1a, 0x3a, 0xaa, 0xa8, 0x8a, 0x98,
                                0x18, 0x38, 0xeb, 0x0a, 0x4a, 0x2a, 0x6a, 0xb8, 0x9b, 0xbb};
// Direct page (page 0 of work RAM; the driver keeps nothing there).
constexpr uint8_t kDirect[] = {0xa5, 0x85, 0x65, 0xe5, 0x25, 0x05, 0x45, 0xc5, 0xa6, 0xa4,
                               0x86, 0x84, 0x64, 0xe6, 0xc6, 0x24, 0xe4, 0xc4, 0x06, 0x46};
constexpr uint8_t kDirectRead[] = {0xa5, 0x65, 0x25, 0x05, 0x45, 0xc5, 0x24};
// Absolute, data bank $7E, operands from $2000 up.
constexpr uint8_t kAbsolute[] = {0xad, 0x8d, 0x6d, 0xed, 0x2d, 0x0d, 0x4d, 0xcd, 0xae, 0xac,
                                 0x8e, 0x8c, 0x9c, 0xee, 0xce, 0x2c, 0xbd, 0xb9, 0x9d};
constexpr uint8_t kAbsoluteRead[] = {0xad, 0x6d, 0x2d, 0x0d, 0x4d, 0xcd, 0x2c};
// Absolute long into bank $7F.
constexpr uint8_t kLong[] = {0xaf, 0x8f, 0x6f, 0x2f, 0x0f, 0x4f, 0xcf, 0xef};
// Immediates: of the accumulator, and of the index registers.
constexpr uint8_t kImmA[] = {0xa9, 0x69, 0xe9, 0x29, 0x09, 0x49, 0xc9, 0x89};
constexpr uint8_t kImmX[] = {0xa2, 0xa0, 0xe0, 0xc0};
// Conditional branches only: what a BRA jumps over after a run would be no case.
constexpr uint8_t kBranch[] = {0xd0, 0xf0, 0x90, 0xb0, 0x10, 0x30, 0x50, 0x70};

// The lists go by opcode, in an order that the image's bytes depend on (the fill picks by
// index); the opcode table says what each list holds.
template <size_t N, class Pred>
constexpr bool allOf(const uint8_t (&ops)[N], Pred pred) {
  for (uint8_t op : ops)
    if (!pred(opcodes_info(op))) return false;
  return true;
}
constexpr bool reads(const OpcodeInfo& i) { return opcodes_oper(i.oper).access == OpAccess::Read; }
static_assert(allOf(kImplied, [](const OpcodeInfo& i) {
  return (i.mode == OpMode::Imp || i.mode == OpMode::Acc) && i.succ == OpSucc::Next;
}));
static_assert(allOf(kDirect, [](const OpcodeInfo& i) {
  return opcodes_isMemory(i) && i.mode == OpMode::Dp;
}));
static_assert(allOf(kDirectRead, [](const OpcodeInfo& i) {
  return opcodes_isMemory(i) && i.mode == OpMode::Dp && reads(i);
}));
static_assert(allOf(kAbsolute, [](const OpcodeInfo& i) {
  return opcodes_isMemory(i) &&
         (i.mode == OpMode::Abs || i.mode == OpMode::Abx || i.mode == OpMode::Aby);
}));
static_assert(allOf(kAbsoluteRead, [](const OpcodeInfo& i) {
  return opcodes_isMemory(i) && i.mode == OpMode::Abs && reads(i);
}));
static_assert(allOf(kLong, [](const OpcodeInfo& i) {
  return opcodes_isMemory(i) && i.mode == OpMode::Abl;
}));
static_assert(allOf(kImmA, [](const OpcodeInfo& i) { return i.mode == OpMode::ImmM; }));
static_assert(allOf(kImmX, [](const OpcodeInfo& i) { return i.mode == OpMode::ImmX; }));
static_assert(allOf(kBranch, [](const OpcodeInfo& i) { return i.succ == OpSucc::Branch; }));

template <size_t N>
uint8_t pick(const uint8_t (&ops)[N], Rng& rng) {
  return ops[(size_t)rng.below((int)N)];
}

// An ordinary instruction of `len` bytes that decodes the same in every mode of `modes` (a set
// of bits 1 << mode); immediates only where one mode is asked for.
void ordinary(int len, unsigned modes, Rng& rng, uint8_t* b) {
  bool single = (modes & (modes - 1)) == 0;
  int mode = single ? __builtin_ctz(modes) : 0;
  bool mf = mode & 1, xf = mode & 2;
  uint16_t wram = (uint16_t)(0x2000 + rng.below(0xe000));
  switch (len) {
    case 1: b[0] = pick(kImplied, rng); break;
    case 2:
      b[1] = (uint8_t)rng.next();
      if (single && (mf || xf) && rng.below(3) == 0) {
        b[0] = mf && (!xf || rng.below(2)) ? pick(kImmA, rng) : pick(kImmX, rng);
      } else {
        b[0] = pick(kDirect, rng);
      }
      break;
    case 3:
      if (single && (!mf || !xf) && rng.below(3) == 0) {
        b[0] = !mf && (xf || rng.below(2)) ? pick(kImmA, rng) : pick(kImmX, rng);
        b[1] = (uint8_t)rng.next();
        b[2] = (uint8_t)rng.next();
      } else {
        b[0] = pick(kAbsolute, rng);
        b[1] = (uint8_t)wram;
        b[2] = (uint8_t)(wram >> 8);
      }
      break;
    default:
      b[0] = pick(kLong, rng);
      b[1] = (uint8_t)rng.next();
      b[2] = (uint8_t)rng.next();
      b[3] = 0x7f;
      break;
  }
}

int lengthIn(uint8_t op, int mode) { return opcodes_length(op, mode & 1, (mode & 2) != 0); }

// REP or SEP that takes mode `from` to mode `to` and leaves `to` as it is; false when no single
// one does.
bool junctionFor(int from, int to, uint8_t* op, uint8_t* mask) {
  auto bits = [](int m) { return (uint8_t)(((m & 1) ? 0x20 : 0) | ((m & 2) ? 0x10 : 0)); };
  uint8_t f = bits(from), t = bits(to);
  if ((t & ~f) == 0) {  // REP clears what `from` has beyond `to`
    *op = 0xc2;
    *mask = f & ~t;
    return *mask != 0;
  }
  if ((f & ~t) == 0) {  // SEP sets what `to` has beyond `from`
    *op = 0xe2;
    *mask = t & ~f;
    return true;
  }
  return false;
}

// ---- The build ----

struct Builder {
  const Inventory& inv;
  const std::vector<SiHole>& holes;
  const TrGameData& game;
  const SiOptions& opt;
  SiResult* out;
  std::vector<uint8_t> rom;
  std::vector<bool> runOk;  // the run line can be filled at all
  std::vector<Chain> chains;
  std::vector<int> chainOfRun;  // -1: not filled at all
  std::vector<bool> countMet;   // per #count line
  Rng rng;

  Builder(const Inventory& i, const std::vector<SiHole>& h, const TrGameData& g, const SiOptions& o,
          SiResult* r)
      : inv(i), holes(h), game(g), opt(o), out(r), rng{o.seed} {}

  const InvRun& run(int i) const { return inv.runs[(size_t)i]; }
  uint32_t o0(int i) const { return offsetOf(run(i).bank, run(i).first); }
  uint32_t o1(int i) const { return offsetOf(run(i).bank, run(i).last); }

  void note(const std::string& s) { out->notes.push_back(s); }

  bool slotAllowed(uint8_t bank, uint32_t off) const {
    return tr_slotAllowed(bank, (adrOf(off) >> 10), &game);
  }

  // Run lines that cannot be filled whatever the bytes: outside the game's ROM halves, in the
  // driver's bank, across the end of a bank, a count that cannot fit.
  void screenRuns() {
    runOk.assign(inv.runs.size(), true);
    chainOfRun.assign(inv.runs.size(), -1);
    for (size_t i = 0; i < inv.runs.size(); i++) {
      const InvRun& r = inv.runs[i];
      const uint32_t a = offsetOf(r.bank, r.first);
      std::string why;
      if (r.first < 0x8000 || (r.bank & 0x40) != 0)
        why = "does not lie in the upper half ($8000-$ffff) of a bank $00-$3f or $80-$bf";
      else if (a >= kDriverOffset && a < kDriverEnd)
        why = "lies where the stand-in keeps its driver";
      else if (offsetOf(r.bank, r.last) > halfEnd(a))
        why = "reaches the stand-in's reset stub and header";
      else if (!inv_countFits(r)) why = "states a count that cannot fit its range";
      if (!why.empty()) {
        runOk[i] = false;
        note(where(r) + ": " + why);
      }
    }
  }

  // Groups of run lines whose ranges share ROM bytes, in ROM order.
  std::vector<std::vector<int>> groups() const {
    std::vector<int> order;
    for (size_t i = 0; i < inv.runs.size(); i++)
      if (runOk[i]) order.push_back((int)i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      if (o0(a) != o0(b)) return o0(a) < o0(b);
      return a < b;
    });
    std::vector<std::vector<int>> out;
    uint32_t end = 0;
    for (int i : order) {
      if (!out.empty() && o0(i) <= end && halfStart(o0(i)) == halfStart(end)) {
        out.back().push_back(i);
        end = std::max(end, o1(i));
      } else {
        out.push_back({i});
        end = o1(i);
      }
    }
    return out;
  }

  void makeChain(const std::vector<int>& g) {
    Chain c;
    int p = g[0];
    for (int i : g) {
      long span = (long)run(i).last - run(i).first, best = (long)run(p).last - run(p).first;
      if (span > best || (span == best && run(i).mode < run(p).mode)) p = i;
    }
    const InvRun& P = run(p);
    c.mode = P.mode;
    c.members.push_back({p, Rel::Primary});
    uint32_t mainEnd = o1(p);
    for (int i : g) {
      if (i == p) continue;
      const InvRun& S = run(i);
      Member m{i, Rel::Aligned};
      if (S.mode != P.mode) m.rel = Rel::OtherMode;
      else if (S.bank == P.bank && o0(i) > o0(p) && o1(i) <= o1(p)) m.rel = Rel::Misaligned;
      if (m.rel == Rel::Aligned) mainEnd = std::max(mainEnd, o1(i));
      c.members.push_back(m);
    }
    c.start = UINT32_MAX;
    c.runsEnd = 0;
    for (Member& m : c.members) {
      const InvRun& r = run(m.run);
      c.runsEnd = std::max(c.runsEnd, o1(m.run));
      if (m.rel != Rel::Misaligned) c.start = std::min(c.start, o0(m.run));
      if (m.rel == Rel::OtherMode && o1(m.run) < mainEnd) {
        m.junction = junctionFor(r.mode, c.mode, &m.junctionOp, &m.junctionMask);
        if (!m.junction)
          note(where(r) + ": no REP or SEP leads from its mode into the mode of " + where(P) +
               "; its mode runs on to the end of that run");
      }
    }
    for (const Member& m : c.members) chainOfRun[(size_t)m.run] = (int)chains.size();
    chains.push_back(std::move(c));
  }

  // Where each chain may put bytes and instruction starts, and what it must hold.
  void constrain(size_t ci) {
    Chain& c = chains[ci];
    const uint32_t next = ci + 1 < chains.size() ? chains[ci + 1].start : UINT32_MAX;
    c.byteLimit = std::min(halfEnd(c.start), c.runsEnd + kMaxTail + 3);
    if (next <= c.byteLimit) c.byteLimit = next - 1;
    for (const SiHole& h : holes) {
      uint32_t a = offsetOf(h.bank, std::max<uint16_t>(h.first, 0x8000));
      if (h.last < 0x8000 || halfStart(a) != halfStart(c.start) || a <= c.runsEnd) continue;
      c.byteLimit = std::min(c.byteLimit, a - 1);
    }
    for (Member& m : c.members) {
      const InvRun& r = run(m.run);
      switch (m.rel) {
        case Rel::Primary:
        case Rel::Aligned:
          c.tracks.push_back({r.bank, c.mode, o0(m.run), UINT32_MAX});
          c.require.insert(o0(m.run));
          c.endRule.insert(o1(m.run));
          break;
        case Rel::OtherMode:
          c.require.insert(o0(m.run));
          c.endRule.insert(o1(m.run));
          if (m.junction) {
            c.tracks.push_back({r.bank, r.mode, o0(m.run), o1(m.run)});
            c.tracks.push_back({r.bank, c.mode, o1(m.run) + 1, UINT32_MAX});
            c.junctionAt[o1(m.run)] = (int)(&m - c.members.data());
          } else {
            c.tracks.push_back({r.bank, r.mode, o0(m.run), UINT32_MAX});
          }
          break;
        case Rel::Misaligned:
          c.forbid.insert(o0(m.run));
          c.carrier.insert(o0(m.run));
          if (o1(m.run) >= o0(m.run) + 2) c.endRule.insert(o1(m.run));
          break;
      }
    }
    // Entries inside the chain's runs are instruction starts.
    for (const InvEntry& e : inv.entries) {
      uint32_t off = offsetOf(e.bank, e.adr);
      for (const Member& m : c.members) {
        const InvRun& r = run(m.run);
        if (m.rel == Rel::Misaligned || r.bank != e.bank || e.adr < r.first || e.adr > r.last)
          continue;
        if (!c.forbid.count(off)) c.require.insert(off);
      }
    }
    // Instruction starts after the runs stay in the chunk slots of every bank whose cases run
    // on to the chain's end.
    c.startLimit = c.byteLimit;
    for (uint32_t o = c.runsEnd + 1; o <= c.byteLimit; o++) {
      bool ok = true;
      for (const Track& t : c.tracks)
        if (t.to == UINT32_MAX && !slotAllowed(t.bank, o)) ok = false;
      if (!ok) {
        c.startLimit = o - 1;
        break;
      }
    }
    // A chain may end by running on into the next group when that group starts with a run, in
    // every bank that reaches the end, in the same mode or in one that a REP or SEP leads to.
    if (ci + 1 < chains.size() && next == c.byteLimit + 1) {
      const Chain& n = chains[ci + 1];
      for (int to = 0; to < 4 && c.mergeAt == 0; to++) {
        uint8_t op = 0, mask = 0;
        if (to != c.mode && !junctionFor(c.mode, to, &op, &mask)) continue;
        bool ok = true;
        for (const Track& t : c.tracks) {
          if (t.to != UINT32_MAX) continue;
          ok = ok && t.mode == c.mode &&
               std::any_of(n.members.begin(), n.members.end(), [&](const Member& m) {
                 return m.rel != Rel::Misaligned && run(m.run).bank == t.bank &&
                        run(m.run).mode == to && o0(m.run) == next;
               });
        }
        if (!ok) continue;
        c.mergeAt = next;
        c.mergeOp = to == c.mode ? 0 : op;
        c.mergeMask = mask;
      }
    }
  }

  // A chain may end with a BRA forward to the start of a later chain that decodes there, in
  // every bank and mode that reaches the end, as a case of its own: the closure adds nothing,
  // and the later chain returns.
  void branchTargets(size_t ci) {
    Chain& c = chains[ci];
    for (size_t k = ci + 1; k < chains.size(); k++) {
      const Chain& t = chains[k];
      if (halfStart(t.start) != halfStart(c.start) || t.start > c.byteLimit + 130) break;
      bool ok = true;
      for (const Track& e : c.tracks) {
        if (e.to != UINT32_MAX) continue;
        ok = ok && std::any_of(t.tracks.begin(), t.tracks.end(), [&](const Track& x) {
               return x.bank == e.bank && x.mode == e.mode && x.from == t.start;
             });
      }
      if (ok) c.branchTo.push_back(t.start);
    }
  }

  // The number of (bank, mode) pairs of `bank` (any bank when -1) whose cases include a start
  // in [a, b] of the chain.
  int multiplicity(const Chain& c, uint32_t a, uint32_t b, int bank) const {
    std::set<std::pair<int, int>> pairs;
    for (const Track& t : c.tracks) {
      if (bank >= 0 && t.bank != bank) continue;
      if (t.from <= a && (t.to == UINT32_MAX || b <= t.to)) pairs.insert({t.bank, t.mode});
    }
    return (int)pairs.size();
  }

  void cut(size_t ci) {
    Chain& c = chains[ci];
    std::set<uint32_t> at = {c.start, c.startLimit + 1, c.runsEnd + 1};
    for (const Member& m : c.members) {
      at.insert(o0(m.run));
      at.insert(o1(m.run) + 1);
      if (m.rel == Rel::Misaligned) at.insert(o0(m.run) + 1);
    }
    for (const Track& t : c.tracks) {
      at.insert(t.from);
      if (t.to != UINT32_MAX) at.insert(t.to + 1);
    }
    for (const InvCount& k : inv.counts) {
      for (const InvRange& r : k.ranges) {
        if (r.last < 0x8000 || !memmap_isRomAddress(r.bank, 0x8000)) continue;
        uint32_t a = offsetOf(r.bank, std::max<uint16_t>(r.first, 0x8000));
        uint32_t b = offsetOf(r.bank, r.last);
        if (halfStart(a) != halfStart(c.start)) continue;
        at.insert(a);
        at.insert(b + 1);
      }
    }
    for (uint32_t o : at)
      if (o >= c.start && o <= c.startLimit + 1) c.cellStart.push_back(o);
    c.target.assign(c.cellStart.size() - 1, -1);
    c.var.assign(c.cellStart.size() - 1, -1);
  }

  // ---- The counts ----

  // Variables: the starts of one cell of one chain, with the room the cell leaves.
  std::vector<int> varLo, varHi, natural;
  std::vector<std::pair<int, int>> varCell;  // chain, cell
  std::vector<Con> cons;

  int varOf(int ci, int cell) {
    Chain& c = chains[(size_t)ci];
    if (c.var[(size_t)cell] >= 0) return c.var[(size_t)cell];
    const uint32_t a = c.cellStart[(size_t)cell], b = c.cellStart[(size_t)cell + 1] - 1;
    const int len = (int)(b - a + 1);
    if (c.cellLo.empty()) {  // the room of every cell, from the fills the chain allows
      Filler f(c);
      if (!f.solve() || !f.marginals(&c.cellLo, &c.cellHi)) {
        c.cellLo.assign(c.cellStart.size() - 1, 0);
        c.cellHi.assign(c.cellStart.size() - 1, 0);
      }
    }
    const int lo = c.cellLo[(size_t)cell], hi = c.cellHi[(size_t)cell];
    const int v = (int)varLo.size();
    varLo.push_back(lo);
    varHi.push_back(hi);
    natural.push_back(std::clamp(b <= c.runsEnd ? (len * 10 + 12) / 25 : 0, lo, hi));
    varCell.push_back({ci, cell});
    c.var[(size_t)cell] = v;
    return v;
  }

  // Adds the cells of chain ci inside [a, b], each times the (bank, mode) pairs of `bank` that
  // count there (once when bank < 0).
  void addCells(Con* con, int ci, uint32_t a, uint32_t b, int bank) {
    const Chain& c = chains[(size_t)ci];
    for (size_t k = 0; k + 1 < c.cellStart.size(); k++) {
      uint32_t ca = c.cellStart[k], cb = c.cellStart[k + 1] - 1;
      if (ca < a || cb > b) continue;
      int mult = bank < 0 ? 1 : multiplicity(c, ca, cb, bank);
      if (mult > 0) con->terms.push_back({varOf(ci, (int)k), mult});
    }
  }

  void addCon(Con con) {
    std::map<int, int> merged;
    for (auto [v, a] : con.terms) merged[v] += a;
    con.terms.assign(merged.begin(), merged.end());
    cons.push_back(std::move(con));
  }

  void stateCounts() {
    // A run line's own count, or the room its range leaves when it states none.
    for (size_t ci = 0; ci < chains.size(); ci++) {
      for (const Member& m : chains[ci].members) {
        const InvRun& r = run(m.run);
        const bool mis = m.rel == Rel::Misaligned;
        if (mis && o1(m.run) == o0(m.run)) continue;
        Con con;
        addCells(&con, (int)ci, o0(m.run) + (mis ? 1 : 0), o1(m.run), -1);
        if (r.count >= 0) {
          con.lo = con.hi = r.count - (mis ? 1 : 0);
        } else {
          const long span = (long)r.last - r.first + 1;
          con.lo = mis ? 0 : (int)((span + 3) / 4);
          con.hi = (int)span;
        }
        addCon(std::move(con));
      }
    }
    // The #count lines.
    countMet.assign(inv.counts.size(), true);
    for (size_t k = 0; k < inv.counts.size(); k++) {
      const InvCount& ic = inv.counts[k];
      Con con;
      con.lo = con.hi = ic.total;
      con.soft = true;
      con.source = (int)k;
      // Named runs: their own cases, each bank and mode once per cell.
      std::map<std::pair<int, int>, std::set<std::pair<int, int>>> named;
      for (size_t ci = 0; ci < chains.size(); ci++) {
        const Chain& c = chains[ci];
        for (const Member& m : c.members) {
          const InvRun& r = run(m.run);
          if (std::find(ic.names.begin(), ic.names.end(), r.name) == ic.names.end()) continue;
          const bool mis = m.rel == Rel::Misaligned;
          if (mis) con.konst++;
          const uint32_t a = o0(m.run) + (mis ? 1 : 0), b = o1(m.run);
          const int mode = m.rel == Rel::OtherMode ? r.mode : c.mode;
          for (size_t cell = 0; cell + 1 < c.cellStart.size(); cell++)
            if (c.cellStart[cell] >= a && c.cellStart[cell + 1] - 1 <= b)
              named[{(int)ci, (int)cell}].insert({r.bank, mode});
        }
      }
      for (const auto& [cc, pairs] : named)
        con.terms.push_back({varOf(cc.first, cc.second), (int)pairs.size()});
      // Ranges: every case of that bank there.
      for (const InvRange& rg : ic.ranges) {
        if (rg.last < 0x8000 || (rg.bank & 0x40) != 0) continue;
        const uint32_t a = offsetOf(rg.bank, std::max<uint16_t>(rg.first, 0x8000)),
                       b = offsetOf(rg.bank, rg.last);
        for (size_t ci = 0; ci < chains.size(); ci++) {
          const Chain& c = chains[ci];
          if (halfStart(c.start) != halfStart(a) || c.start > b || c.startLimit < a) continue;
          addCells(&con, (int)ci, a, b, rg.bank);
          for (const Member& m : c.members)
            if (m.rel == Rel::Misaligned && run(m.run).bank == rg.bank && o0(m.run) >= a &&
                o0(m.run) <= b)
              con.konst++;
        }
      }
      addCon(std::move(con));
    }
  }

  // Joins neighbouring cells of a chain that every constraint takes together, so that the fill
  // places their starts as it likes; then the constraints are stated again over the joined cells.
  void coarsen() {
    std::vector<std::vector<std::pair<int, int>>> sig(varLo.size());
    for (size_t i = 0; i < cons.size(); i++)
      for (auto [v, a] : cons[i].terms) sig[(size_t)v].push_back({(int)i, a});
    for (Chain& c : chains) {
      std::vector<uint32_t> starts = {c.cellStart[0]};
      for (size_t k = 1; k + 1 < c.cellStart.size(); k++) {
        const int a = c.var[k - 1], b = c.var[k];
        const bool same = (a < 0 && b < 0) ||
                          (a >= 0 && b >= 0 && sig[(size_t)a] == sig[(size_t)b]);
        if (!same) starts.push_back(c.cellStart[k]);
      }
      starts.push_back(c.cellStart.back());
      c.cellStart = starts;
      c.cellLo.clear();
      c.cellHi.clear();
      c.target.assign(starts.size() - 1, -1);
      c.var.assign(starts.size() - 1, -1);
    }
    varLo.clear();
    varHi.clear();
    natural.clear();
    varCell.clear();
    cons.clear();
  }

  // Solves each group of constraints that share a chain, fills the chains they touch, and gives
  // up #count lines (never a run line's own figure) where no fill meets them all.
  void solveCounts() {
    std::vector<int> parent(varLo.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int v) {
      while (parent[(size_t)v] != v) v = parent[(size_t)v] = parent[(size_t)parent[(size_t)v]];
      return v;
    };
    auto join = [&](int a, int b) { parent[(size_t)find(a)] = find(b); };
    for (const Con& con : cons)
      for (size_t i = 1; i < con.terms.size(); i++) join(con.terms[i].first, con.terms[0].first);
    for (const Chain& c : chains) {
      int first = -1;
      for (int v : c.var) {
        if (v < 0) continue;
        if (first >= 0) join(v, first);
        first = v;
      }
    }
    std::map<int, std::vector<int>> consOfRoot, varsOfRoot;
    std::set<int> counted;
    for (size_t i = 0; i < cons.size(); i++) {
      const Con& con = cons[i];
      if (con.terms.empty()) {
        if (con.soft && (con.konst < con.lo || con.konst > con.hi))
          countMet[(size_t)con.source] = false;
        continue;
      }
      const int root = find(con.terms[0].first);
      consOfRoot[root].push_back((int)i);
      if (con.soft || con.lo == con.hi) counted.insert(root);
    }
    for (int v = 0; v < (int)varLo.size(); v++) varsOfRoot[find(v)].push_back(v);
    for (int root : counted) solveCluster(varsOfRoot[root], consOfRoot[root]);
    for (size_t ci = 0; ci < chains.size(); ci++)
      if (!chains[ci].built) fill(ci);
  }

  bool fill(size_t ci) {
    Chain& c = chains[ci];
    Filler f(c);
    c.built = false;
    if (!f.solve()) return false;
    Rng local{opt.seed ^ (c.start * 0x9e3779b97f4a7c15ull)};
    c.ins = f.draw(local);
    c.built = true;
    return true;
  }

  void solveCluster(const std::vector<int>& vars, const std::vector<int>& conIds) {
    std::map<int, int> local;
    for (int v : vars) local.emplace(v, (int)local.size());
    std::set<size_t> chainSet;
    for (int v : vars) chainSet.insert((size_t)varCell[(size_t)v].first);
    // Cells that only a run's room constrains stay free for the fill.
    std::set<int> pinned;
    for (int id : conIds) {
      const Con& con = cons[(size_t)id];
      if (con.soft || con.lo == con.hi)
        for (auto [v, a] : con.terms) pinned.insert(v);
    }
    for (int attempt = 0; attempt < 48; attempt++) {
      std::vector<Con> lc;
      for (int id : conIds) {
        if (!cons[(size_t)id].active) continue;
        Con c = cons[(size_t)id];
        for (auto& t : c.terms) t.first = local[t.first];
        lc.push_back(std::move(c));
      }
      std::vector<int> lo, hi, nat;
      for (int v : vars) {
        lo.push_back(varLo[(size_t)v]);
        hi.push_back(varHi[(size_t)v]);
        nat.push_back(natural[(size_t)v]);
      }
      // Restarts with small budgets and shifted preferences find a solution of crossing totals
      // sooner than one long search; a root that cannot hold gives a line up at once.
      bool found = false;
      if (propagate(lc, lo, hi)) {
        for (int restart = 0; restart < 64 && !found; restart++) {
          Rng r{opt.seed + (uint64_t)attempt * 7919 + (uint64_t)restart * 104729 +
                (uint64_t)vars[0]};
          std::vector<int> l2 = lo, h2 = hi, n2 = nat;
          if (restart > 0)
            for (size_t i = 0; i < n2.size(); i++)
              n2[i] = n2[i] * (50 + r.below(101)) / 100 + r.below(3) - 1;
          long budget = 3000;
          if (search(lc, l2, h2, n2, r, &budget)) {
            lo = l2;
            found = true;
          }
        }
      }
      if (!found) {
        if (!giveUpOne(conIds)) break;
        continue;
      }
      for (int v : vars) {
        auto [ci, cell] = varCell[(size_t)v];
        chains[(size_t)ci].target[(size_t)cell] = pinned.count(v) ? lo[(size_t)local[v]] : -1;
      }
      bool all = true;
      for (size_t ci : chainSet) all = fill(ci) && all;
      if (all) return;
      if (attempt % 8 == 7 && !giveUpOne(conIds)) break;
    }
    // No fill meets the #count lines: the run lines' own figures alone, else nothing.
    bool hardOnly = false;
    for (int id : conIds) {
      if (cons[(size_t)id].soft && cons[(size_t)id].active) {
        giveUp(id);
        hardOnly = true;
      }
    }
    if (hardOnly) {
      solveCluster(vars, conIds);
      return;
    }
    for (int v : vars) {
      auto [ci, cell] = varCell[(size_t)v];
      chains[(size_t)ci].target[(size_t)cell] = -1;
    }
    for (size_t ci : chainSet) chains[ci].built = false;
  }

  void giveUp(int id) {
    Con& con = cons[(size_t)id];
    con.active = false;
    countMet[(size_t)con.source] = false;
  }

  // Gives up the #count line of the cluster that the cells' room fits worst; false when none
  // is left.
  bool giveUpOne(const std::vector<int>& conIds) {
    int worst = -1;
    long worstGap = 0;
    for (int id : conIds) {
      const Con& con = cons[(size_t)id];
      if (!con.soft || !con.active) continue;
      long mn = con.konst, mx = con.konst;
      for (auto [v, a] : con.terms) {
        mn += (long)a * varLo[(size_t)v];
        mx += (long)a * varHi[(size_t)v];
      }
      const long gap = std::max(mn - con.hi, con.lo - mx);
      if (worst < 0 || gap > worstGap) {
        worstGap = gap;
        worst = id;
      }
    }
    if (worst < 0) return false;
    giveUp(worst);
    return true;
  }

  // ---- Bytes ----

  // Modes (bits) that decode the instruction starting at off.
  unsigned modesAt(const Chain& c, uint32_t off) const {
    unsigned m = 0;
    for (const Track& t : c.tracks)
      if (t.from <= off && (t.to == UINT32_MAX || off <= t.to)) m |= 1u << t.mode;
    for (const Member& mm : c.members)
      if (mm.rel == Rel::Misaligned && o0(mm.run) == off) m |= 1u << c.mode;
    return m ? m : 1u << c.mode;
  }
  std::vector<int> tracksAt(const Chain& c, uint32_t off) const {
    std::vector<int> out;
    for (size_t i = 0; i < c.tracks.size(); i++) {
      const Track& t = c.tracks[i];
      if (t.from <= off && (t.to == UINT32_MAX || off <= t.to)) out.push_back((int)i);
    }
    return out;
  }

  void write(size_t ci) {
    const Chain& c = chains[ci];
    Rng r{opt.seed ^ (c.start * 0xd1b54a32d192ed03ull) ^ 0x77};
    for (size_t k = 0; k < c.ins.size(); k++) {
      const Ins& in = c.ins[k];
      uint8_t b[4] = {0, 0, 0, 0};
      const unsigned modes = modesAt(c, in.at);
      switch (in.kind) {
        case Kind::Return:
          if (in.len == 1) b[0] = 0x6b;  // RTL
          else if (in.len == 3) {        // JMP to the RTL in work RAM (low RAM of this bank)
            b[0] = 0x4c;
            b[1] = (uint8_t)kRtlInRam;
            b[2] = (uint8_t)(kRtlInRam >> 8);
          } else {  // JML to it
            b[0] = 0x5c;
            b[1] = (uint8_t)kRtlInRam;
            b[2] = (uint8_t)(kRtlInRam >> 8);
            b[3] = 0x7e;
          }
          break;
        case Kind::HandOver:
          b[0] = c.mergeOp;
          b[1] = c.mergeMask;
          break;
        case Kind::BranchOut: {
          Filler f(c);
          b[0] = 0x80;  // BRA
          b[1] = (uint8_t)(f.branchOut(in.at) - (in.at + 2));
          break;
        }
        case Kind::Junction: {
          const Member* j = &c.members[0];
          for (auto [o, mi] : c.junctionAt)
            if (o >= in.at && o < in.at + in.len) j = &c.members[(size_t)mi];
          b[0] = j->junctionOp;
          b[1] = j->junctionMask;
          break;
        }
        case Kind::Carrier: {
          uint32_t q = 0;
          for (uint32_t o : c.carrier)
            if (o > in.at && o < in.at + in.len) q = o;
          int j = (int)(in.at + in.len - q);  // bytes of the decode that starts at q
          b[0] = in.len == 2 ? pick(kDirectRead, r) : pick(kAbsoluteRead, r);
          b[1] = (uint8_t)r.next();
          b[2] = (uint8_t)r.next();
          uint8_t inner[4] = {0, 0, 0, 0};
          ordinary(j, modesAt(c, q), r, inner);
          for (int i = 0; i < j; i++) b[in.len - j + i] = inner[i];
          break;
        }
        case Kind::Normal: {
          // Now and then a forward branch to a later start with the same cases around it.
          bool branched = false;
          if (in.len == 2 && (modes & (modes - 1)) == 0 && r.below(10) == 0) {
            std::vector<int> here = tracksAt(c, in.at);
            std::vector<uint32_t> targets;
            for (size_t t = k + 2; t < c.ins.size(); t++) {
              uint32_t to = c.ins[t].at;
              if (to - (in.at + 2) > 127) break;
              if (c.ins[t - 1].kind == Kind::Junction || c.ins[t - 1].kind == Kind::Carrier) break;
              if (tracksAt(c, to) == here) targets.push_back(to);
            }
            if (!targets.empty()) {
              uint32_t to = targets[(size_t)r.below((int)targets.size())];
              b[0] = pick(kBranch, r);
              b[1] = (uint8_t)(to - (in.at + 2));
              branched = true;
            }
          }
          if (!branched) ordinary(in.len, modes, r, b);
          break;
        }
      }
      for (int i = 0; i < in.len; i++) rom[in.at + (uint32_t)i] = b[i];
    }
  }

  // ---- The model of the translation, and what the image meets ----

  std::map<uint8_t, std::array<int, 4>> bankModes;
  std::map<uint8_t, std::set<unsigned>> bankSlots;
  std::set<uint32_t> addresses;

  void model() {
    std::set<std::tuple<uint8_t, uint16_t, uint8_t>> cases;
    for (const Chain& c : chains) {
      if (!c.built) continue;
      for (const Track& t : c.tracks)
        for (const Ins& in : c.ins)
          if (in.at >= t.from && (t.to == UINT32_MAX || in.at <= t.to))
            cases.insert({t.bank, adrOf(in.at), t.mode});
      for (const Member& m : c.members)
        if (m.rel == Rel::Misaligned)
          cases.insert({run(m.run).bank, run(m.run).first, run(m.run).mode});
    }
    for (const auto& [bank, adr, mode] : cases) {
      bankModes[bank][mode]++;
      bankSlots[bank].insert(adr >> 10);
      addresses.insert((uint32_t)bank << 16 | adr);
    }
    out->cases = (int)cases.size();
  }

  // Decodes a run line in the image as the translator does: false with the reason when it
  // does not decode as stated.
  bool decodes(const InvRun& r, std::string* why) const {
    uint32_t pc = r.first, lastStart = 0, lastEnd = 0;
    int n = 0;
    while (pc <= r.last) {
      uint8_t op = rom[offsetOf(r.bank, (uint16_t)pc)];
      int len = lengthIn(op, r.mode);
      lastStart = pc;
      lastEnd = pc + (uint32_t)len - 1;
      pc += (uint32_t)len;
      n++;
    }
    if (lastStart != r.last && lastEnd != r.last) {
      *why =
          fmt("its last instruction starts at %04x and ends at %04x", lastStart, lastEnd & 0xffff);
      return false;
    }
    if (r.count >= 0 && r.count != n) {
      *why = fmt("decodes as %d instructions", n);
      return false;
    }
    return true;
  }

  void check() {
    out->runs = (int)inv.runs.size();
    for (size_t i = 0; i < inv.runs.size(); i++) {
      if (!runOk[i]) {
        out->runsUnmet++;
        continue;
      }
      std::string why;
      const Chain& c = chains[(size_t)chainOfRun[i]];
      if (!c.built) {
        why = c.runsEnd - c.start >= kMaxChain
                  ? fmt("the runs over these bytes span more than %u bytes", (unsigned)kMaxChain)
                  : "no fill decodes as all the lines over these bytes state";
      } else if (decodes(inv.runs[i], &why)) {
        continue;
      }
      out->runsUnmet++;
      note(where(inv.runs[i]) + ": " + why);
    }
    out->counts = (int)inv.counts.size();
    for (size_t k = 0; k < inv.counts.size(); k++) {
      if (countMet[k]) continue;
      out->countsUnmet++;
      const InvCount& c = inv.counts[k];
      note(fmt("%s:%d: the stand-in does not meet #count %d %s", c.file.c_str(), c.line, c.total,
               c.text.c_str()));
    }
  }

  static std::string slotText(uint64_t mask) {
    std::string s;
    for (int a = 32; a < 64;) {
      if (!((mask >> a) & 1)) {
        a++;
        continue;
      }
      int b = a;
      while (b + 1 < 64 && ((mask >> (b + 1)) & 1)) b++;
      if (!s.empty()) s += ',';
      s += b == a ? fmt("%d", a) : fmt("%d-%d", a, b);
      a = b + 1;
    }
    return s;
  }

  void chunkFile() {
    std::string& t = out->chunks;
    t = "# The stand-in's translation: the game's chunk slots, and the totals that the stand-in\n"
        "# image, made from the inventory, gives (written by bwk2_standin_gen).\n"
        "#\n#     bank  slots                     chunks  cases  mode 0  mode 1  mode 2  mode 3\n";
    int chunks = 0, cases = 0;
    for (const TrGameBank& b : game.banks) {
      const auto& m = bankModes[b.bank];
      int n = m[0] + m[1] + m[2] + m[3];
      int k = (int)bankSlots[b.bank].size();
      chunks += k;
      cases += n;
      t += fmt("bank  %02x    %-26s %6d %6d  %6d  %6d  %6d  %6d\n", (unsigned)b.bank,
               slotText(b.slots).c_str(), k, n, m[0], m[1], m[2], m[3]);
    }
    t += fmt("#      chunks  cases  addresses\ntotal  %d     %d     %zu\n", chunks, cases,
             addresses.size());
  }

  // ---- The driver, the stubs, the header ----

  // The register-width mode a call of the member's run returns in: a REP or SEP on the way
  // (its own hand-over, or the end of a chain it runs on into) changes it.
  int exitMode(size_t ci, const Member& m) const {
    int mode = m.junction ? chains[ci].mode : run(m.run).mode;
    for (size_t guard = 0; guard < chains.size() && ci < chains.size() && chains[ci].built;
         guard++) {
      const Chain& c = chains[ci];
      if (guard > 0)  // entered at its start: a run there in another mode hands over
        for (const Member& e : c.members)
          if (e.junction && o0(e.run) == c.start && run(e.run).mode == mode) mode = c.mode;
      const Ins& end = c.ins.back();
      if (end.kind == Kind::Return) break;
      if (end.kind == Kind::BranchOut) {
        const uint32_t to = (uint32_t)(end.at + 2 + (int8_t)rom[end.at + 1]);
        while (ci < chains.size() && chains[ci].start != to) ci++;
        continue;
      }
      if (end.kind == Kind::HandOver) {
        const uint8_t bits = (uint8_t)(((mode & 1) ? 0x20 : 0) | ((mode & 2) ? 0x10 : 0));
        const uint8_t after = c.mergeOp == 0xc2 ? bits & ~c.mergeMask : bits | c.mergeMask;
        mode = ((after & 0x20) ? 1 : 0) | ((after & 0x10) ? 2 : 0);
      }
      ci++;  // runs on into the next chain
    }
    return mode;
  }

  struct Call {
    uint8_t bank, mode;
    uint16_t adr;
    bool widthsAfter;  // the run leaves other register widths than it was called with
  };

  void driver() {
    std::set<std::tuple<uint8_t, uint8_t, uint16_t>> seen;
    std::vector<Call> calls;
    for (size_t ci = 0; ci < chains.size(); ci++) {
      for (const Member& m : chains[ci].members) {
        const InvRun& r = run(m.run);
        if (!seen.insert({r.mode, r.bank, r.first}).second) continue;
        calls.push_back({r.bank, r.mode, r.first, exitMode(ci, m) != r.mode});
      }
    }
    std::stable_sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) {
      if (a.mode != b.mode) return a.mode < b.mode;
      if (a.bank != b.bank) return a.bank < b.bank;
      return a.adr < b.adr;
    });
    out->calls = (int)calls.size();

    Asm a{rom, kDriverOffset, 0x8000};
    const int groups = std::max(1, (int)((calls.size() + si_callsPerGroup - 1) / si_callsPerGroup));
    const int maxRuns = groups * si_callsPerGroup;
    const uint16_t perFrame = (uint16_t)std::clamp(opt.runsPerFrame, 1, maxRuns);
    // Reset: native mode (the stub did XCE), stack, direct page 0, data bank $7E, the RTL in
    // work RAM, the timer IRQ at line 120, NMI and IRQ on.
    a.b({0xc2, 0x30, 0xa2, 0xff, 0x01, 0x9a, 0xa9, 0x00, 0x00, 0x5b});  // REP; LDX; TXS; LDA; TCD
    a.b({0xe2, 0x20, 0xa9, 0x7e, 0x48, 0xab});  // SEP #$20; LDA #$7E; PHA; PLB
    a.b({0xa9, 0x6b, 0x8d});                    // LDA #$6B; STA $0280
    a.w(kRtlInRam);
    a.b({0xa9, 120, 0x8f, 0x09, 0x42, 0x00});   // LDA #120; STA $004209
    a.b({0xa9, 0x00, 0x8f, 0x0a, 0x42, 0x00});  // LDA #0; STA $00420A
    a.b({0xa9, 0xa0, 0x8f, 0x00, 0x42, 0x00});  // LDA #$A0; STA $004200 (NMI, V-IRQ)
    a.b({0xc2, 0x30, 0x9c});                    // REP #$30; STZ window
    a.w(kWindow);
    a.b({0x58});  // CLI
    // A window of groups per frame: K runs (the work-RAM word, else the default), rounded up to
    // whole groups; the window is called over and over until the frame is over, then moves on.
    const uint32_t window = a.here();
    a.abs(0xad, si_runsPerFrameAdr);  // LDA K
    a.b({0xd0, 0x03, 0xa9});          // BNE +3; LDA #default
    a.w(perFrame);
    a.abs(0xc9, (uint16_t)maxRuns);  // CMP #max
    a.b({0x90, 0x03, 0xa9});         // BCC +3; LDA #max
    a.w((uint16_t)maxRuns);
    static_assert((si_callsPerGroup & (si_callsPerGroup - 1)) == 0, "a power of two");
    a.b({0x18, 0x69, (uint8_t)(si_callsPerGroup - 1), 0x00});    // CLC; ADC #group-1
    for (int g = si_callsPerGroup; g > 1; g >>= 1) a.b({0x4a});  // LSR: / group
    a.abs(0x8d, kGroupsPerFrame);                                // STA k
    a.abs(0xad, si_framesAdr);
    a.abs(0x8d, kFrameAtStart);  // LDA frames; STA f0
    const uint32_t pass = a.here();
    a.abs(0xad, kWindow);
    a.abs(0x8d, kGroup);  // LDA window; STA group
    a.abs(0xad, kGroupsPerFrame);
    a.abs(0x8d, kLeft);  // LDA k; STA left
    const uint32_t group = a.here();
    a.abs(0xad, kGroup);
    a.b({0x0a, 0xaa, 0xfc});  // ASL; TAX; JSR (table,X)
    const uint32_t tableRef = a.here();
    a.w(0);
    a.b({0xc2, 0x30, 0xad});
    a.w(kGroup);
    a.b({0x1a, 0xc9});  // INC A; CMP #groups
    a.w((uint16_t)groups);
    a.b({0x90, 0x03, 0xa9, 0x00, 0x00, 0x8d});  // BCC +3; LDA #0; STA group
    a.w(kGroup);
    a.abs(0xce, kLeft);  // DEC left
    a.branch(0xd0, group);
    a.abs(0xad, si_framesAdr);
    a.abs(0xcd, kFrameAtStart);  // LDA frames; CMP f0
    a.branch(0xf0, pass);
    a.abs(0xad, kGroup);
    a.abs(0x8d, kWindow);  // the window moves on
    a.branch(0x80, window);
    // Interrupts: acknowledge, count, and count apart those that came in outside the driver's
    // bank (in a run); registers as they were.
    auto handler = [&](uint16_t ack, uint16_t counter, uint16_t inRuns) {
      uint32_t at = a.here();
      a.b({0xc2, 0x30, 0x48, 0xe2, 0x20, 0xaf});  // REP #$30; PHA; SEP #$20; LDA $00xxxx
      a.w(ack);
      a.b({0x00, 0xa3, 0x06, 0xc9, kDriverBank});  // LDA $06,S (the bank it came from); CMP #$C0
      a.b({0xc2, 0x20, 0xf0, 0x09, 0xaf});         // REP #$20; BEQ +9; LDA $7Exxxx
      a.w(inRuns);
      a.b({0x7e, 0x1a, 0x8f});  // INC A; STA $7Exxxx
      a.w(inRuns);
      a.b({0x7e, 0xaf});  // LDA $7Exxxx
      a.w(counter);
      a.b({0x7e, 0x1a, 0x8f});  // INC A; STA $7Exxxx
      a.w(counter);
      a.b({0x7e, 0x68, 0x40});  // PLA; RTI
      return at;
    };
    const uint32_t nmi = handler(0x4210, si_framesAdr, si_nmisInRunsAdr);
    const uint32_t irq = handler(0x4211, si_irqsAdr, si_irqsInRunsAdr);
    // The groups: widths set at the start, and where the mode changes or a run changed them.
    std::vector<uint16_t> starts;
    for (size_t g = 0; g < calls.size(); g += si_callsPerGroup) {
      starts.push_back((uint16_t)a.here());
      int mode = -1;
      for (size_t i = g; i < std::min(calls.size(), g + si_callsPerGroup); i++) {
        const Call& k = calls[i];
        if (k.mode != mode) {
          a.b({0xc2, 0x30});
          if (k.mode) a.b({0xe2, (uint8_t)(((k.mode & 1) ? 0x20 : 0) | ((k.mode & 2) ? 0x10 : 0))});
          mode = k.mode;
        }
        a.abs(0x22, k.adr);
        a.b({k.bank});
        if (k.widthsAfter) mode = -1;
      }
      a.b({0x60});  // RTS
    }
    if (starts.empty()) {
      starts.push_back((uint16_t)a.here());
      a.b({0x60});
    }
    const uint32_t table = a.here();
    for (uint16_t s : starts) a.w(s);
    a.patch16(tableRef, (uint16_t)table);

    // Stubs at $00:FF00: reset (native mode, then the driver), NMI and IRQ into the driver's
    // bank, RTI for the others.
    Asm s{rom, kStubOffset, 0xff00};
    s.b({0x78, 0x18, 0xfb, 0x5c, 0x00, 0x80, kDriverBank});  // SEI; CLC; XCE; JML $C08000
    s.at(0xff10);
    s.b({0x5c});
    s.w((uint16_t)nmi);
    s.b({kDriverBank});
    s.at(0xff14);
    s.b({0x5c});
    s.w((uint16_t)irq);
    s.b({kDriverBank});
    s.at(0xff18);
    s.b({0x40});
    // Vectors: native COP, BRK, ABORT, NMI, -, IRQ; emulation COP, -, ABORT, NMI, RESET, IRQ.
    const uint16_t vec[16] = {0, 0, 0xff18, 0xff18, 0xff18, 0xff10, 0,      0xff14,
                              0, 0, 0xff18, 0,      0xff18, 0xff10, 0xff00, 0xff14};
    for (int i = 0; i < 16; i++) {
      rom[0x7fe0 + 2 * (uint32_t)i] = (uint8_t)vec[i];
      rom[0x7fe1 + 2 * (uint32_t)i] = (uint8_t)(vec[i] >> 8);
    }
  }

  // The internal header at $00:FFC0: a LoROM image of 4 MiB with a valid checksum pair.
  void header() {
    const char title[] = "BWK2 STAND-IN        ";
    for (int i = 0; i < 21; i++) rom[0x7fc0 + (uint32_t)i] = (uint8_t)title[i];
    const uint8_t rest[] = {0x20, 0x00, 0x0c, 0x00, 0x01, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00};
    for (int i = 0; i < 11; i++) rom[0x7fd5 + (uint32_t)i] = rest[i];
    uint32_t sum = 0;
    for (uint8_t v : rom) sum += v;
    uint16_t checksum = (uint16_t)sum;
    rom[0x7fdc] = (uint8_t)~checksum;
    rom[0x7fdd] = (uint8_t)(~checksum >> 8);
    rom[0x7fde] = (uint8_t)checksum;
    rom[0x7fdf] = (uint8_t)(checksum >> 8);
  }

  // A little assembler: bytes in order from a bank address, branches back to known labels.
  struct Asm {
    std::vector<uint8_t>& rom;
    uint32_t base;  // ROM offset of `org`
    uint32_t org;
    uint32_t pc = 0;
    Asm(std::vector<uint8_t>& r, uint32_t b, uint32_t o) : rom(r), base(b), org(o), pc(o) {}
    uint32_t here() const { return pc; }
    void at(uint32_t adr) { pc = adr; }
    void b(std::initializer_list<uint8_t> bytes) {
      for (uint8_t v : bytes) rom[base + (pc++ - org)] = v;
    }
    void w(uint16_t v) { b({(uint8_t)v, (uint8_t)(v >> 8)}); }
    // An instruction with a 16-bit operand (an absolute address or a 16-bit immediate).
    void abs(uint8_t op, uint16_t v) {
      b({op});
      w(v);
    }
    void branch(uint8_t op, uint32_t to) {
      int off = (int)to - (int)(pc + 2);
      b({op, (uint8_t)(int8_t)off});
    }
    void patch16(uint32_t adr, uint16_t v) {
      rom[base + (adr - org)] = (uint8_t)v;
      rom[base + (adr - org) + 1] = (uint8_t)(v >> 8);
    }
  };

  bool run() {
    rom.assign(kImageSize, kFiller);
    screenRuns();
    for (const std::vector<int>& g : groups()) makeChain(g);
    for (size_t ci = 0; ci < chains.size(); ci++) constrain(ci);
    for (size_t ci = 0; ci < chains.size(); ci++) branchTargets(ci);
    for (size_t ci = 0; ci < chains.size(); ci++) cut(ci);
    stateCounts();
    coarsen();
    stateCounts();
    solveCounts();
    for (size_t ci = 0; ci < chains.size(); ci++)
      if (chains[ci].built) write(ci);
    model();
    driver();
    header();
    check();
    chunkFile();
    out->image = std::move(rom);
    return true;
  }
};

}  // namespace

bool si_parseHoles(const std::string& text, const std::string& file, std::vector<SiHole>* holes,
                   std::string* error) {
  return inv_eachTagLine(text, file, "#hole", error,
                         [&](const std::vector<std::string>& w, int, std::string* problem) {
                           if (w.empty()) {
                             *problem = "expected #hole bb:aaaa[-aaaa]";
                             return false;
                           }
                           SiHole hole{};
                           switch (inv_parseRange(w[0], &hole)) {
                             case InvRangeFault::None: break;
                             case InvRangeFault::Backwards:
                               *problem = "the hole ends before it starts";
                               return false;
                             default:
                               *problem = "expected #hole bb:aaaa[-aaaa], got '" + w[0] + "'";
                               return false;
                           }
                           holes->push_back(hole);
                           return true;
                         });
}

bool si_build(const Inventory& inv, const std::vector<SiHole>& holes, const TrGameData& game,
              const SiOptions& opt, SiResult* out, std::string* error) {
  *out = SiResult{};
  if (game.banks.empty()) {
    *error = "no chunk slots: the game's chunk file names no bank";
    return false;
  }
  Builder b(inv, holes, game, opt, out);
  return b.run();
}

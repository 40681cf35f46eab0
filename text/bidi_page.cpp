// bidi_page.cpp - reordering and shaping of one line for display.
//
// Every step works on records (a base unit and its nonspacing marks). The
// class resolution is a two-level subset of the bidirectional algorithm:
// explicit embeddings, overrides and isolates are removed (X9) rather than
// honoured, so levels are only the paragraph's and the one above it.
#include "vostrel/bidi_page.h"

#include <cstring>
#include <memory>

#include "text/unicode_lookup.h"
#include "text/unicode_tables.h"
#include "vostrel/unicode_props.h"

using namespace vostrel::unitab;

namespace {

constexpr uint16_t kLam = 0x0644;
constexpr uint16_t kTatweel = 0x0640;
constexpr int kBracketStackDepth = 63;

// The shaping entry of unit c, or null.
inline const ShapeEntry* shape_entry(unsigned c) {
  unsigned k;
  if (c - 0x0600u > 0x200Fu - 0x0600u)  // most units, with one test
    return nullptr;
  if (c - 0x0600u < 0x100u)
    k = kShapeIndex0600[c - 0x0600u];
  else if (c - 0x200Cu < 4u)
    k = kShapeIndex200C[c - 0x200Cu];
  else
    return nullptr;
  if (k == 0) return nullptr;
  return (k & 0x80) ? &kShapeSpecials[k & 0x7F] : &kShapeEntries[k - 1];
}

inline const LamAlef* lam_alef(unsigned alef) {
  // The Alefs are sorted.
  if (alef < kLamAlefs[0].alef || alef > kLamAlefs[kLamAlefCount - 1].alef) return nullptr;
  for (int i = 0; i < kLamAlefCount; ++i)
    if (kLamAlefs[i].alef == alef) return &kLamAlefs[i];
  return nullptr;
}

// Class sets as bit masks over the 16 classes.
constexpr unsigned bit(int k) { return 1u << k; }
constexpr unsigned kRemoved = bit(BIDI_BN) | bit(BIDI_EMBEDDING) | bit(BIDI_ISOLATE);
constexpr unsigned kNeutral = bit(BIDI_B) | bit(BIDI_S) | bit(BIDI_WS) | bit(BIDI_ON);
constexpr unsigned kStrongR = bit(BIDI_R) | bit(BIDI_AL) | bit(BIDI_EN) | bit(BIDI_AN);
constexpr bool in(unsigned set, int k) { return (set >> k) & 1; }

// The strong direction a class stands for in the neutral rules (-1: none),
// as a table: on mixed text the class is not predictable.
struct StrongTable {
  int8_t t[16];
  constexpr StrongTable() : t() {
    for (int k = 0; k < 16; ++k) t[k] = int8_t(k == BIDI_L ? BIDI_L : in(kStrongR, k) ? BIDI_R : -1);
  }
};
constexpr StrongTable kStrong;
inline int strong_of(int k) { return kStrong.t[k & 15]; }

bool is_arabic_or_hebrew(unsigned s) {
  return (s >= 0x0590 && s <= 0x06FF) || (s >= 0xFB50 && s <= 0xFDFF) || (s >= 0xFE70 && s <= 0xFEFF);
}

// L4 for a record of class R. Only units of class ON have mirrors, and no
// shaping form has one (the table generator checks both), so a record of
// another table class keeps its shape.
inline void mirror(bidi_record& r) {
  if (r.table_class == BIDI_ON && r.shape) r.shape = uint16_t(r.shape + (mirror_entry(r.shape) >> 2));
}

// Writes records[first..last) to `out` from last to first, except that each
// run of records not of class R keeps its own order; mirrors the shapes of
// the R records on the way (each record passes here once per ordering).
bidi_record** place_reversed(bidi_record** out, bidi_record* records, int first, int last) {
  for (int i = last - 1; i >= first;) {
    bidi_record& r = records[i];
    if (r.cls == BIDI_R) {
      mirror(r);
      *out++ = &r;
      --i;
      continue;
    }
    int s = i;
    while (s > first && records[s - 1].cls != BIDI_R) --s;
    for (int a = s; a <= i; ++a) *out++ = &records[a];
    i = s - 1;
  }
  return out;
}

// Working storage of one conversion: on the stack for lines of usual
// length, else one allocation for the line.
class Scratch {
 public:
  explicit Scratch(size_t words) : data_(local_) {
    if (words > sizeof local_ / sizeof local_[0]) {
      heap_.reset(new int32_t[words]);
      data_ = heap_.get();
    }
  }
  int32_t* data() { return data_; }

 private:
  int32_t local_[1024];
  std::unique_ptr<int32_t[]> heap_;
  int32_t* data_;
};

}  // namespace
int bidi_page::set_line(const wchar_t* line, int length, unsigned long stride) {
  delete[] text;
  delete[] records;
  delete[] display;
  text = nullptr;
  records = nullptr;
  display = nullptr;
  unit_count = 0;
  record_count = 0;

  const char* src = reinterpret_cast<const char*>(line);
  auto at = [&](long k) {
    uint16_t u;
    std::memcpy(&u, src + k * long(stride), sizeof u);
    return u;
  };
  long n = 0;
  if (line) {
    if (length < 0) {
      while (at(n) != 0) ++n;
    } else {
      n = length;
    }
  }
  text = new wchar_t[n + 1];
  if (stride == sizeof(wchar_t)) {
    if (n > 0) std::memcpy(text, line, size_t(n) * sizeof(wchar_t));
  } else {
    for (long k = 0; k < n; ++k) text[k] = wchar_t(at(k));
  }
  text[n] = 0;
  unit_count = int32_t(n);
  records = new bidi_record[n > 0 ? n : 1];

  // Each unit's class is looked up once: it either starts a record or is a
  // mark of the current one.
  const wchar_t* const units = text;
  bidi_record* const first = records;
  bidi_record* r = first;
  long k = 0;
  if (n > 0 && bidi_class(uint16_t(units[0])) == BIDI_NSM) {  // leading marks without a base
    uint8_t e = left_to_right ? BIDI_L : BIDI_R;
    *r++ = bidi_record{0, 0, 1, e, BIDI_NSM, 0};
    k = 1;
  }
  for (; k < n; ++k) {
    uint8_t k_class = uint8_t(bidi_class(uint16_t(units[k])));
    if (k_class == BIDI_NSM) {
      ++r[-1].mark_count;
      continue;
    }
    *r++ = bidi_record{int32_t(k), 1, 0, k_class, k_class, 0};
  }
  record_count = int32_t(r - first);
  return record_count;
}

namespace {

// Shapes the records one at a time, first to last. A run of joining records
// is shaped with one record of look-ahead, which tells whether a record is
// the last of its run or a Lam before an Alef. It keeps its own copies of
// the page's pointers: stores to the records' byte fields could otherwise
// change them as far as the compiler knows.
class Shaper {
 public:
  Shaper(bidi_page& p, bool contextual)
      : records_(p.records),
        text_(p.text),
        count_(p.record_count),
        contextual_(contextual),
        ligated_lam_(p.keep_tatweel ? kTatweel : 0) {}

  // For a record with a base whose unit c has no shaping entry.
  void plain(bidi_record& r, unsigned c) {
    if (!in(kRemoved, r.table_class))
      r.shape = uint16_t(c);
    else if (r.table_class == BIDI_BN)
      r.shape = c < 0x100 ? uint16_t(c) : 0;
    else  // explicit embeddings and isolates
      r.shape = 0;
    join_ = false;
  }

  void step(int i) {
    if (i == ligated_alef_) return;  // shaped with its Lam
    bidi_record& r = records_[i];
    if (!r.has_base) {
      r.shape = 0x20;
      join_ = false;
      return;
    }
    unsigned c = uint16_t(text_[r.start]);
    const ShapeEntry* e = shape_entry(c);
    if (!e) {
      plain(r, c);
      return;
    }
    if (e->joining == kJoinNone) {
      r.shape = contextual_ ? e->isolated : uint16_t(c);
      join_ = false;
      return;
    }
    if (!contextual_) {
      r.shape = uint16_t(c);
      return;
    }
    const ShapeEntry* next = joining_entry(i + 1);
    if (!next) {
      r.shape = join_ ? e->final : e->isolated;
      return;
    }
    if (c == kLam) {
      if (const LamAlef* la = lam_alef(next->ch)) {
        r.shape = ligated_lam_;
        records_[i + 1].shape = join_ ? la->final : la->isolated;
        ligated_alef_ = i + 1;
        join_ = false;
        return;
      }
    }
    r.shape = join_ ? e->medial : e->initial;
    join_ = e->joining == kJoinDual;
  }

 private:
  // The entry of record i when it belongs to a joining run (a base with a
  // right- or dual-joining entry), else null.
  const ShapeEntry* joining_entry(int i) const {
    if (i >= count_ || !records_[i].has_base) return nullptr;
    const ShapeEntry* e = shape_entry(uint16_t(text_[records_[i].start]));
    return e && e->joining != kJoinNone ? e : nullptr;
  }

  bidi_record* const records_;
  const wchar_t* const text_;
  const int count_;
  const bool contextual_;
  const uint16_t ligated_lam_;
  bool join_ = false;  // the record before joins to the left
  int ligated_alef_ = -1;
};

// W4 to W7 and the bracket search (BD16), fed the classes as W3 leaves them,
// first to last. W4 and W5 need the class after a separator or a run of
// terminators, so those wait for the next class; W6, W7 and the search
// follow as each class is settled.
class Resolver {
 public:
  Resolver(const bidi_page& p, int e, const int32_t* pos, uint8_t* cls, int32_t* open, int32_t* close)
      : p_(p), e_(e), pos_(pos), cls_(cls), open_(open), close_(close), strong_(e), pairing_(!p.no_brackets) {}

  void feed(int i, int k) {
    if (pending_ == kSeparator) {
      int v = pending_class_;
      if (v == BIDI_ES && prev_ == BIDI_EN && k == BIDI_EN)
        v = BIDI_EN;
      else if (v == BIDI_CS && prev_ == k && (k == BIDI_EN || k == BIDI_AN))
        v = k;
      pending_ = kNone;
      settle(i - 1, v);
    } else if (pending_ == kTerminators) {
      if (k == BIDI_ET) return;
      pending_ = kNone;
      int v = (prev_ == BIDI_EN || k == BIDI_EN) ? BIDI_EN : BIDI_ET;
      for (int a = pending_start_; a < i; ++a) settle(a, v);
    }
    if (k == BIDI_ES || k == BIDI_CS) {
      pending_ = kSeparator;
      pending_class_ = k;
    } else if (k == BIDI_ET) {
      pending_ = kTerminators;
      pending_start_ = i;
    } else {
      settle(i, k);
    }
  }

  // After the last class, of list length m; returns the bracket slots used.
  int finish(int m) {
    if (pending_ == kSeparator) {
      settle(m - 1, pending_class_);
    } else if (pending_ == kTerminators) {
      int v = prev_ == BIDI_EN ? BIDI_EN : BIDI_ET;
      for (int a = pending_start_; a < m; ++a) settle(a, v);
    }
    return slots_;
  }

 private:
  enum { kNone, kSeparator, kTerminators };

  // Class k of element i as W4 and W5 leave it.
  void settle(int i, int k) {
    prev_ = k;
    // W6, W7.
    if (k == BIDI_ES || k == BIDI_ET || k == BIDI_CS) k = BIDI_ON;
    if (k == BIDI_EN && strong_ == BIDI_L) k = BIDI_L;
    if (k == BIDI_L || k == BIDI_R) strong_ = k;
    cls_[i] = uint8_t(k);
    if (k == BIDI_L) {
      ++count_l_;
    } else if (in(kStrongR, k)) {
      ++count_r_;
    } else if (pairing_) {
      if (k == BIDI_B)
        depth_ = 0;
      else if (k == BIDI_ON)
        bracket(i);
    }
  }

  // BD16 for a record of class ON: only records with a base are brackets.
  void bracket(int i) {
    const bidi_record& r = p_.records[pos_[i]];
    if (!r.has_base) return;
    unsigned c = uint16_t(p_.text[r.start]);
    int b = mirror_entry(c);
    b = (b & 3) ? b >> 2 : 0;  // as isbracket_uni gives it
    if (b > 0) {
      if (depth_ == kBracketStackDepth) {
        pairing_ = false;
        return;
      }
      open_[slots_] = i;
      close_[slots_] = 0;
      stack_[depth_++] = {slots_++, c + unsigned(b), count_l_, count_r_};
    } else if (b < 0) {
      for (int s = depth_ - 1; s >= 0; --s) {
        if (stack_[s].partner != c) continue;
        int inside_l = count_l_ - stack_[s].l, inside_r = count_r_ - stack_[s].r;
        bool same = (e_ == BIDI_L ? inside_l : inside_r) > 0;
        bool opposite = (e_ == BIDI_L ? inside_r : inside_l) > 0;
        // A pair without strong records inside stays as it is.
        if (same)
          close_[stack_[s].slot] = i;
        else if (opposite)
          close_[stack_[s].slot] = -i;
        depth_ = s;
        return;
      }
    }
  }

  const bidi_page& p_;
  const int e_;
  const int32_t* pos_;
  uint8_t* cls_;
  int32_t* open_;
  int32_t* close_;
  int pending_ = kNone;
  int pending_class_ = 0;
  int pending_start_ = 0;
  int prev_ = -1;  // the settled class before, -1 at the start
  int strong_;
  int count_l_ = 0, count_r_ = 0;  // L and R-like records settled so far
  bool pairing_;
  int depth_ = 0;
  int slots_ = 0;
  struct Opening {
    int slot;
    unsigned partner;
    int l, r;  // count_l_ and count_r_ at the opening
  } stack_[kBracketStackDepth];
};

}  // namespace

void bidi_page::convert_shapes(bool contextual) {
  Shaper shaper(*this, contextual);
  for (int i = 0; i < record_count; ++i) shaper.step(i);
}

void bidi_page::convert_oneway_to_display_ordering(bool contextual) {
  convert_shapes(contextual);
  delete[] display;
  display = new bidi_record*[record_count > 0 ? record_count : 1];
  int out = 0;
  for (int i = 0; i < record_count;) {
    int j = i;
    while (j < record_count && records[j].cls != BIDI_B) ++j;
    for (int k = j - 1; k >= i; --k) display[out++] = &records[k];
    if (j < record_count) display[out++] = &records[j++];
    i = j;
  }
}

void bidi_page::convert_mixedway_to_display_ordering(bool contextual) {
  convert_oneway_to_display_ordering(contextual);
  for (int i = 0; i < record_count;) {
    const bidi_record* r = display[i];
    if (is_arabic_or_hebrew(r->shape) || r->cls == BIDI_B || r->cls == BIDI_S || r->cls == BIDI_WS) {
      ++i;
      continue;
    }
    int run_end = i;  // the last record that extended the run
    for (int j = i + 1; j < record_count; ++j) {
      const bidi_record* s = display[j];
      if (is_arabic_or_hebrew(s->shape) || s->cls == BIDI_B || s->cls == BIDI_S) break;
      if (s->cls == BIDI_WS) continue;
      if (s->shape == ':' && display[j - 1]->shape == 0x20) continue;
      run_end = j;
    }
    for (int a = i, b = run_end; a < b; ++a, --b) std::swap(display[a], display[b]);
    i = run_end + 1;
  }
}

namespace {

// A working class in the dense list of convert_ordering. Its own type, so
// that stores to the list are not taken to change anything else.
enum class Cls : uint8_t {};

// W2 and W3 as a table: kW23[s][k] for the last strong class s (L, R or AL)
// gives the new class in bits 0-3 and the new s in bits 4-5.
struct W23Table {
  uint8_t t[3][16];
  constexpr W23Table() : t() {
    for (int s = 0; s < 3; ++s)
      for (int k = 0; k < 16; ++k) {
        int v = k, ns = s;
        if (v == BIDI_EN && s == BIDI_AL) v = BIDI_AN;
        if (v == BIDI_L || v == BIDI_R || v == BIDI_AL) ns = v;
        if (v == BIDI_AL) v = BIDI_R;
        t[s][k] = uint8_t(v | ns << 4);
      }
  }
};
constexpr W23Table kW23;

// W6 and W7 as a table: kW67[s][k] for the last strong class s (L or R)
// gives the new class (bits 0-3), the new s (bit 4), whether the class is L
// (bit 5) or counts as R (bit 6), and whether it is ON or B (kW67Bracket).
constexpr unsigned kW67Bracket = 0x180;
struct W67Table {
  uint16_t t[2][16];
  constexpr W67Table() : t() {
    for (int s = 0; s < 2; ++s)
      for (int k = 0; k < 16; ++k) {
        int v = k, ns = s;
        if (v == BIDI_ES || v == BIDI_ET || v == BIDI_CS) v = BIDI_ON;
        if (v == BIDI_EN && s == BIDI_L) v = BIDI_L;
        if (v == BIDI_L || v == BIDI_R) ns = v;
        t[s][k] = uint16_t(v | ns << 4 | (v == BIDI_L) << 5 | in(kStrongR, v) << 6 | (v == BIDI_ON) << 7 |
                           (v == BIDI_B) << 8);
      }
  }
};
constexpr W67Table kW67;

constexpr unsigned kSeparatorsTerminators = bit(BIDI_ES) | bit(BIDI_CS) | bit(BIDI_ET);

struct Opening {
  int slot;
  unsigned partner;
  int l, r;  // strong L and R-like records before the opening
};

}  // namespace

int bidi_page::convert_ordering(bool contextual) {
  const int e = left_to_right ? BIDI_L : BIDI_R;
  const int n = record_count;
  bidi_record* const recs = records;
  const wchar_t* const units = text;

  // The resolution steps work on a dense copy of the classes of the records
  // that are not removed (X9): cls[i] belongs to recs[pos[i]]. The bracket
  // pairs take one slot per opening bracket, in the order of the openings:
  // open[s] and close[s], the partner's index, negated when only the
  // opposite direction lies inside (0: no partner, or nothing strong inside).
  Scratch scratch(size_t(n) * 3 + size_t(n + 3) / 4 + 1);
  int32_t* const pos = scratch.data();
  int32_t* const open = pos + n;
  int32_t* const close = open + n;
  Cls* const cls = reinterpret_cast<Cls*>(close + n);

  // X9, W2, W3.
  int m = 0;
  if (!reverse_w_pass) {
    int s = e;
    for (int i = 0; i < n; ++i) {
      const bidi_record& r = recs[i];
      int k = r.has_base ? r.table_class : e;
      if (in(kRemoved, k)) continue;
      unsigned t = kW23.t[s][k];
      s = int(t >> 4);
      pos[m] = i;
      cls[m++] = Cls(t & 15);
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const bidi_record& r = recs[i];
      int k = r.has_base ? r.table_class : e;
      if (in(kRemoved, k)) continue;
      pos[m] = i;
      cls[m++] = Cls(k);
    }
    int s = e;
    for (int i = m - 1; i >= 0; --i) {
      unsigned t = kW23.t[s][int(cls[i])];
      s = int(t >> 4);
      cls[i] = Cls(t & 15);
    }
  }

  // W4 and W5, then W6 and W7 on each class as W5 leaves it, then BD16 on
  // the result, in one pass. `prev` is the class before i as W5 leaves it;
  // classes from i on are as W3 left them.
  int slots = 0;
  {
    Opening stack[kBracketStackDepth];
    int depth = 0;
    bool pairing = !no_brackets;
    int count_l = 0, count_r = 0;
    int strong = e;
    int prev = -1;
    auto bracket = [&](int i) {
      // Only records with a base are brackets.
      const bidi_record& r = recs[pos[i]];
      if (!r.has_base) return;
      unsigned c = uint16_t(units[r.start]);
      int b = mirror_entry(c);
      b = (b & 3) ? b >> 2 : 0;  // as isbracket_uni gives it
      if (b > 0) {
        if (depth == kBracketStackDepth) {
          pairing = false;
          return;
        }
        open[slots] = i;
        close[slots] = 0;
        stack[depth++] = {slots++, c + unsigned(b), count_l, count_r};
      } else if (b < 0) {
        for (int s = depth - 1; s >= 0; --s) {
          if (stack[s].partner != c) continue;
          int inside_l = count_l - stack[s].l, inside_r = count_r - stack[s].r;
          bool same = (e == BIDI_L ? inside_l : inside_r) > 0;
          bool opposite = (e == BIDI_L ? inside_r : inside_l) > 0;
          // A pair without strong records inside stays as it is.
          if (same)
            close[stack[s].slot] = i;
          else if (opposite)
            close[stack[s].slot] = -i;
          depth = s;
          return;
        }
      }
    };
    auto settle = [&](int i, int k) {
      unsigned t = kW67.t[strong][k];
      cls[i] = Cls(t & 15);
      strong = int(t >> 4) & 1;
      count_l += int(t >> 5) & 1;
      count_r += int(t >> 6) & 1;
      if ((t & kW67Bracket) && pairing) {
        if (t & 0x100)
          depth = 0;
        else
          bracket(i);
      }
    };
    for (int i = 0; i < m;) {
      int k = int(cls[i]);
      if (!in(kSeparatorsTerminators, k)) {
        prev = k;
        settle(i++, k);
      } else if (k != BIDI_ET) {
        if (i > 0 && i + 1 < m) {
          int after = int(cls[i + 1]);
          if (k == BIDI_ES && prev == BIDI_EN && after == BIDI_EN)
            k = BIDI_EN;
          else if (k == BIDI_CS && prev == after && (prev == BIDI_EN || prev == BIDI_AN))
            k = prev;
        }
        prev = k;
        settle(i++, k);
      } else {
        int j = i;
        while (j < m && int(cls[j]) == BIDI_ET) ++j;
        if ((i > 0 && prev == BIDI_EN) || (j < m && int(cls[j]) == BIDI_EN)) k = BIDI_EN;
        prev = k;
        for (; i < j; ++i) settle(i, k);
      }
    }
  }

  // N0 over the pairs, in order of their openings.
  for (int s = 0; s < slots; ++s) {
    int c = close[s];
    if (!c) continue;
    int to = e;
    if (c < 0) {
      c = -c;
      for (int i = open[s] - 1; i >= 0; --i) {
        int t = strong_of(int(cls[i]));
        if (t >= 0) {
          to = t;
          break;
        }
      }
    }
    cls[open[s]] = cls[c] = Cls(to);
  }

  // Back to the records, in logical order, with N1 and N2, the shapes and
  // L1: a separator takes e with the spaces before it, and so do the spaces
  // at the end; a removed record takes the class of the record before it
  // that is not a space, a separator or removed.
  bool paragraphs = false;
  {
    Shaper shaper(*this, contextual);
    int next = 0;        // the list element of the next record not removed
    int run_end = 0;     // the list elements before it take run_class (N1)
    uint8_t run_class = 0;
    auto take = [&]() {
      int i = next++;
      if (i < run_end) return run_class;
      int k = int(cls[i]);
      if (!in(kNeutral, k)) return uint8_t(k);
      int j = i + 1;
      while (j < m && in(kNeutral, int(cls[j]))) ++j;
      int before = i > 0 ? strong_of(int(cls[i - 1])) : e;
      int after = j < m ? strong_of(int(cls[j])) : e;
      run_class = uint8_t((before == after && before >= 0) ? before : e);
      run_end = j;
      return run_class;
    };
    int last = e;
    int spaces = -1;  // first of the spaces just before record i, -1: none
    for (int i = 0; i < n; ++i) {
      bidi_record& r = recs[i];
      int t = r.has_base ? r.table_class : -1;
      if (t == BIDI_WS) {
        r.cls = take();
        if (spaces < 0) spaces = i;
      } else if (t == BIDI_B || t == BIDI_S) {
        take();
        r.cls = uint8_t((separator_flag && t == BIDI_B) ? BIDI_L : e);
        if (spaces >= 0)
          for (int j = spaces; j < i; ++j) recs[j].cls = uint8_t(e);
        spaces = -1;
        paragraphs |= t == BIDI_B;
      } else {
        spaces = -1;
        if (t >= 0 && in(kRemoved, t)) {
          r.cls = uint8_t(last);
        } else {
          r.cls = take();
          last = r.cls;
        }
      }
      shaper.step(i);
    }
    if (spaces >= 0)
      for (int j = spaces; j < n; ++j) recs[j].cls = uint8_t(e);
  }

  // Display order, with L4 on the way.
  delete[] display;
  display = new bidi_record*[n > 0 ? n : 1];
  bidi_record** out = display;
  if (left_to_right) {
    for (int i = 0; i < n;) {
      if (recs[i].cls == BIDI_L) {
        *out++ = &recs[i++];
        continue;
      }
      int j = i;
      while (j < n && recs[j].cls != BIDI_L) ++j;
      out = place_reversed(out, recs, i, j);
      i = j;
    }
  } else if (!paragraphs) {
    place_reversed(out, recs, 0, n);
  } else {
    for (int i = 0; i < n;) {
      int j = i;
      while (j < n && recs[j].table_class != BIDI_B) ++j;
      int k = j;
      while (k < n && recs[k].table_class == BIDI_B) ++k;
      int body_end = separator_flag ? j : k;
      out = place_reversed(out, recs, i, body_end);
      for (int a = body_end; a < k; ++a) {
        bidi_record& r = recs[a];
        if (r.cls == BIDI_R) mirror(r);
        *out++ = &r;
      }
      i = k;
    }
  }
  return n;
}

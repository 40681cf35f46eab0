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
inline bool in(unsigned set, int k) { return (set >> k) & 1; }

// The strong direction a class stands for in the neutral rules.
inline int strong_of(int k) {
  if (k == BIDI_L) return BIDI_L;
  if (in(kStrongR, k)) return BIDI_R;
  return -1;
}

bool is_arabic_or_hebrew(unsigned s) {
  return (s >= 0x0590 && s <= 0x06FF) || (s >= 0xFB50 && s <= 0xFDFF) || (s >= 0xFE70 && s <= 0xFEFF);
}

// Writes records[first..last) to `out` from last to first, except that each
// run of records not of class R keeps its own order; mirrors the shapes of
// the R records on the way (each record passes here once per ordering).
bidi_record** place_reversed(bidi_record** out, bidi_record* records, int first, int last) {
  for (int i = last - 1; i >= first;) {
    bidi_record& r = records[i];
    if (r.cls == BIDI_R) {
      if (r.shape) r.shape = uint16_t(r.shape + (mirror_entry(r.shape) >> 2));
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
  bidi_record* r = records;
  long k = 0;
  if (n > 0 && bidi_class(uint16_t(text[0])) == BIDI_NSM) {  // leading marks without a base
    r->start = 0;
    r->has_base = 0;
    r->mark_count = 1;
    r->cls = left_to_right ? BIDI_L : BIDI_R;
    r->table_class = BIDI_NSM;
    r->shape = 0;
    ++r;
    k = 1;
  }
  for (; k < n; ++k) {
    int k_class = bidi_class(uint16_t(text[k]));
    if (k_class == BIDI_NSM) {
      ++r[-1].mark_count;
      continue;
    }
    r->start = int32_t(k);
    r->has_base = 1;
    r->mark_count = 0;
    r->cls = r->table_class = uint8_t(k_class);
    r->shape = 0;
    ++r;
  }
  record_count = int32_t(r - records);
  return record_count;
}

namespace {

// The entry of record i when it belongs to a joining run (a base with a
// right- or dual-joining entry), else null.
inline const ShapeEntry* joining_entry(const bidi_page& p, int i) {
  if (i >= p.record_count || !p.records[i].has_base) return nullptr;
  const ShapeEntry* e = shape_entry(uint16_t(p.text[p.records[i].start]));
  return e && e->joining != kJoinNone ? e : nullptr;
}

}  // namespace

void bidi_page::convert_shapes(bool contextual) {
  for (int i = 0; i < record_count;) {
    bidi_record& r = records[i];
    if (!r.has_base) {
      r.shape = 0x20;
      ++i;
      continue;
    }
    unsigned c = uint16_t(text[r.start]);
    const ShapeEntry* e = shape_entry(c);
    if (!e) {
      if (r.table_class == BIDI_EMBEDDING || r.table_class == BIDI_ISOLATE)
        r.shape = 0;
      else if (r.table_class == BIDI_BN)
        r.shape = c < 0x100 ? uint16_t(c) : 0;
      else
        r.shape = uint16_t(c);
      ++i;
      continue;
    }
    if (e->joining == kJoinNone) {
      r.shape = contextual ? e->isolated : uint16_t(c);
      ++i;
      continue;
    }
    // A run of joining records, shaped first to last with one record of
    // look-ahead; `e` is the entry of record i, `next` that of record i + 1
    // when it continues the run.
    bool join = false;
    for (;;) {
      const ShapeEntry* next = joining_entry(*this, i + 1);
      bidi_record& cur = records[i];
      if (!contextual) {
        cur.shape = e->ch;
      } else if (!next) {
        cur.shape = join ? e->final : e->isolated;
      } else if (const LamAlef* la = e->ch == kLam ? lam_alef(next->ch) : nullptr) {
        cur.shape = keep_tatweel ? kTatweel : 0;
        records[i + 1].shape = join ? la->final : la->isolated;
        join = false;
        ++i;
        next = joining_entry(*this, i + 1);
      } else {
        cur.shape = join ? e->medial : e->initial;
        join = e->joining == kJoinDual;
      }
      ++i;
      if (!next) break;
      e = next;
    }
  }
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

int bidi_page::convert_ordering(bool contextual) {
  const int e = left_to_right ? BIDI_L : BIDI_R;
  const int n = record_count;

  // The resolution steps work on a dense copy of the classes of the records
  // that are not removed (X9): cls[i] belongs to records[pos[i]]. The
  // bracket pairs take one slot per opening bracket, in the order of the
  // openings: open[s] and close[s], the partner's index, negated when only
  // the opposite direction lies inside (0: no partner, or nothing strong
  // inside).
  Scratch scratch(size_t(n) * 3 + size_t(n + 3) / 4 + 1);
  int32_t* pos = scratch.data();
  int32_t* open = pos + n;
  int32_t* close = open + n;
  uint8_t* cls = reinterpret_cast<uint8_t*>(close + n);

  // X9 with W2 and W3 when they run first to last.
  int m = 0;
  if (!reverse_w_pass) {
    int strong = e;
    for (int i = 0; i < n; ++i) {
      const bidi_record& r = records[i];
      int k = r.has_base ? r.table_class : e;
      if (in(kRemoved, k)) continue;
      if (k == BIDI_EN && strong == BIDI_AL) k = BIDI_AN;
      if (k == BIDI_L || k == BIDI_R || k == BIDI_AL) strong = k;
      if (k == BIDI_AL) k = BIDI_R;
      pos[m] = i;
      cls[m++] = uint8_t(k);
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const bidi_record& r = records[i];
      int k = r.has_base ? r.table_class : e;
      if (in(kRemoved, k)) continue;
      pos[m] = i;
      cls[m++] = uint8_t(k);
    }
    int strong = e;
    for (int i = m - 1; i >= 0; --i) {
      int k = cls[i];
      if (k == BIDI_EN && strong == BIDI_AL) k = BIDI_AN;
      if (k == BIDI_L || k == BIDI_R || k == BIDI_AL) strong = k;
      if (k == BIDI_AL) k = BIDI_R;
      cls[i] = uint8_t(k);
    }
  }

  // W4 and W5, then W6 and W7 on each class as W5 leaves it, then BD16 on the
  // result, in one pass. `prev` is the class before i as W4 and W5 leave it;
  // classes after i are as W3 left them.
  int slots = 0;
  {
    struct Opening {
      int slot;
      unsigned partner;
      int l, r;  // strong L and R-like records before the opening
    } stack[kBracketStackDepth];
    int depth = 0;
    bool pairing = !no_brackets;
    int count_l = 0, count_r = 0;
    int strong = e;
    int prev = -1;
    auto finish = [&](int i, int k) {
      // W6, W7.
      if (k == BIDI_ES || k == BIDI_ET || k == BIDI_CS) k = BIDI_ON;
      if (k == BIDI_EN && strong == BIDI_L) k = BIDI_L;
      if (k == BIDI_L || k == BIDI_R) strong = k;
      cls[i] = uint8_t(k);
      if (k == BIDI_L) {
        ++count_l;
      } else if (in(kStrongR, k)) {
        ++count_r;
      } else if (pairing) {
        // BD16: only records with a base and class ON are brackets.
        if (k == BIDI_B) {
          depth = 0;
        } else if (k == BIDI_ON && records[pos[i]].has_base) {
          unsigned c = uint16_t(text[records[pos[i]].start]);
          int b = mirror_entry(c);
          b = (b & 3) ? b >> 2 : 0;  // as isbracket_uni gives it
          if (b > 0) {
            if (depth == kBracketStackDepth) {
              pairing = false;
            } else {
              open[slots] = i;
              close[slots] = 0;
              stack[depth++] = {slots++, c + unsigned(b), count_l, count_r};
            }
          } else if (b < 0) {
            for (int s = depth - 1; s >= 0; --s) {
              if (stack[s].partner == c) {
                int inside_l = count_l - stack[s].l, inside_r = count_r - stack[s].r;
                bool same = (e == BIDI_L ? inside_l : inside_r) > 0;
                bool opposite = (e == BIDI_L ? inside_r : inside_l) > 0;
                // A pair without strong records inside stays as it is.
                if (same)
                  close[stack[s].slot] = i;
                else if (opposite)
                  close[stack[s].slot] = -i;
                depth = s;
                break;
              }
            }
          }
        }
      }
    };
    for (int i = 0; i < m;) {
      int k = cls[i];
      if (k == BIDI_ES || k == BIDI_CS) {
        if (i > 0 && i + 1 < m) {
          int after = cls[i + 1];
          if (k == BIDI_ES && prev == BIDI_EN && after == BIDI_EN)
            k = BIDI_EN;
          else if (k == BIDI_CS && prev == after && (prev == BIDI_EN || prev == BIDI_AN))
            k = prev;
        }
        prev = k;
        finish(i++, k);
      } else if (k == BIDI_ET) {
        int j = i;
        while (j < m && cls[j] == BIDI_ET) ++j;
        if ((i > 0 && prev == BIDI_EN) || (j < m && cls[j] == BIDI_EN)) k = BIDI_EN;
        prev = k;
        for (; i < j; ++i) finish(i, k);
      } else {
        prev = k;
        finish(i++, k);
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
        int t = strong_of(cls[i]);
        if (t >= 0) {
          to = t;
          break;
        }
      }
    }
    cls[open[s]] = cls[c] = uint8_t(to);
  }

  // N1, N2, and the classes back to their records.
  for (int i = 0; i < m;) {
    int k = cls[i];
    if (!in(kNeutral, k)) {
      records[pos[i]].cls = uint8_t(k);
      ++i;
      continue;
    }
    int j = i;
    while (j < m && in(kNeutral, cls[j])) ++j;
    int before = i > 0 ? strong_of(cls[i - 1]) : e;
    int after = j < m ? strong_of(cls[j]) : e;
    uint8_t to = uint8_t((before == after && before >= 0) ? before : e);
    for (; i < j; ++i) records[pos[i]].cls = to;
  }

  convert_shapes(contextual);

  // L1, over every record: separators with the spaces before them, spaces at
  // the end, and the removed records, which take the class of the record
  // before them that is not a space, a separator or removed.
  {
    int last = e;
    int spaces = -1;  // first of the spaces just before record i, -1: none
    for (int i = 0; i < n; ++i) {
      bidi_record& r = records[i];
      int t = r.has_base ? r.table_class : -1;
      if (t == BIDI_WS) {
        if (spaces < 0) spaces = i;
        continue;
      }
      if (t == BIDI_B || t == BIDI_S) {
        r.cls = uint8_t((separator_flag && t == BIDI_B) ? BIDI_L : e);
        if (spaces >= 0)
          for (int j = spaces; j < i; ++j) records[j].cls = uint8_t(e);
        spaces = -1;
        continue;
      }
      spaces = -1;
      if (t >= 0 && in(kRemoved, t))
        r.cls = uint8_t(last);
      else
        last = r.cls;
    }
    if (spaces >= 0)
      for (int j = spaces; j < n; ++j) records[j].cls = uint8_t(e);
  }

  // Display order, with L4 on the way.
  delete[] display;
  display = new bidi_record*[n > 0 ? n : 1];
  bidi_record** out = display;
  if (left_to_right) {
    for (int i = 0; i < n;) {
      if (records[i].cls == BIDI_L) {
        *out++ = &records[i++];
        continue;
      }
      int j = i;
      while (j < n && records[j].cls != BIDI_L) ++j;
      out = place_reversed(out, records, i, j);
      i = j;
    }
  } else {
    for (int i = 0; i < n;) {
      int j = i;
      while (j < n && records[j].table_class != BIDI_B) ++j;
      int k = j;
      while (k < n && records[k].table_class == BIDI_B) ++k;
      int body_end = separator_flag ? j : k;
      out = place_reversed(out, records, i, body_end);
      for (int a = body_end; a < k; ++a) {
        bidi_record& r = records[a];
        if (r.cls == BIDI_R && r.shape) r.shape = uint16_t(r.shape + (mirror_entry(r.shape) >> 2));
        *out++ = &r;
      }
      i = k;
    }
  }
  return n;
}

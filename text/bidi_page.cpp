// bidi_page.cpp - reordering and shaping of one line for display.
//
// Every step works on records (a base unit and its nonspacing marks). The
// class resolution is a two-level subset of the bidirectional algorithm:
// explicit embeddings, overrides and isolates are removed (X9) rather than
// honoured, so levels are only the paragraph's and the one above it.
#include "vostrel/bidi_page.h"

#include <cstring>
#include <vector>

#include "text/unicode_lookup.h"
#include "text/unicode_tables.h"
#include "vostrel/unicode_props.h"

using namespace vostrel::unitab;

namespace {

constexpr uint16_t kLam = 0x0644;
constexpr uint16_t kTatweel = 0x0640;
constexpr int kBracketStackDepth = 63;

const ShapeEntry* shape_entry(unsigned c) {
  if (c < 0x061C) return nullptr;
  if (c > kShapeBlocks[kShapeBlockCount - 1].last) {
    if (c < 0x200C || c > 0x200F) return nullptr;
    for (int i = 0; i < kShapeSpecialCount; ++i)
      if (kShapeSpecials[i].ch == c) return &kShapeSpecials[i];
    return nullptr;
  }
  for (int b = 0; b < kShapeBlockCount; ++b) {
    const ShapeBlock& block = kShapeBlocks[b];
    if (c < block.first || c > block.last) continue;
    unsigned pos = c - block.first;
    if (pos < unsigned(block.count) && block.entries[pos].ch == c) return &block.entries[pos];
    for (int i = 0; i < block.count; ++i)
      if (block.entries[i].ch == c) return &block.entries[i];
    return nullptr;
  }
  for (int i = 0; i < kShapeSpecialCount; ++i)
    if (kShapeSpecials[i].ch == c) return &kShapeSpecials[i];
  return nullptr;
}

const LamAlef* lam_alef(unsigned alef) {
  for (int i = 0; i < kLamAlefCount; ++i)
    if (kLamAlefs[i].alef == alef) return &kLamAlefs[i];
  return nullptr;
}

bool is_removed(int k) { return k == BIDI_BN || k == BIDI_EMBEDDING || k == BIDI_ISOLATE; }

// The strong direction a class stands for in the neutral rules.
int strong_of(int k) {
  if (k == BIDI_L) return BIDI_L;
  if (k == BIDI_R || k == BIDI_AL || k == BIDI_EN || k == BIDI_AN) return BIDI_R;
  return -1;
}

bool is_arabic_or_hebrew(unsigned s) {
  return (s >= 0x0590 && s <= 0x06FF) || (s >= 0xFB50 && s <= 0xFDFF) || (s >= 0xFE70 && s <= 0xFEFF);
}

// Places records[first..last) of `order` from last to first, except that each
// run of records not of class R inside it keeps its own order.
void reverse_keeping_numbers(bidi_record** order, int first, int last) {
  for (int i = first, j = last - 1; i < j; ++i, --j) std::swap(order[i], order[j]);
  for (int i = first; i < last;) {
    if (order[i]->cls == BIDI_R) {
      ++i;
      continue;
    }
    int j = i;
    while (j < last && order[j]->cls != BIDI_R) ++j;
    for (int a = i, b = j - 1; a < b; ++a, --b) std::swap(order[a], order[b]);
    i = j;
  }
}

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
  for (long k = 0; k < n; ++k) text[k] = wchar_t(at(k));
  text[n] = 0;
  unit_count = int32_t(n);
  records = new bidi_record[n > 0 ? n : 1];

  // Each unit's class is looked up once: it either starts a record or is a
  // mark of the current one.
  int count = 0;
  for (long k = 0; k < n; ++k) {
    int k_class = bidi_class(uint16_t(text[k]));
    if (k_class == BIDI_NSM && k > 0) {
      ++records[count - 1].mark_count;
      continue;
    }
    bidi_record& r = records[count++];
    r.start = int32_t(k);
    r.mark_count = 0;
    r.shape = 0;
    if (k_class == BIDI_NSM) {  // leading marks without a base
      r.has_base = 0;
      r.mark_count = 1;
      r.cls = left_to_right ? BIDI_L : BIDI_R;
      r.table_class = BIDI_NSM;
    } else {
      r.has_base = 1;
      r.cls = r.table_class = uint8_t(k_class);
    }
  }
  record_count = count;
  return count;
}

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
    // A run of joining records, each with its entry.
    int end = i;
    while (end < record_count && records[end].has_base) {
      const ShapeEntry* f = shape_entry(uint16_t(text[records[end].start]));
      if (!f || f->joining == kJoinNone) break;
      records[end].shape = uint16_t(text[records[end].start]);
      ++end;
    }
    if (contextual) {
      bool join = false;
      for (int j = i; j < end; ++j) {
        bidi_record& cur = records[j];
        unsigned u = cur.shape;
        const ShapeEntry* f = shape_entry(u);
        if (u == kLam && j + 1 < end) {
          if (const LamAlef* la = lam_alef(records[j + 1].shape)) {
            cur.shape = keep_tatweel ? kTatweel : 0;
            records[j + 1].shape = join ? la->final : la->isolated;
            join = false;
            ++j;
            continue;
          }
        }
        if (j + 1 < end) {
          cur.shape = join ? f->medial : f->initial;
          join = f->joining == kJoinDual;
        } else {
          cur.shape = join ? f->final : f->isolated;
        }
      }
    }
    i = end;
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
  for (int i = 0; i < n; ++i)
    records[i].cls = records[i].has_base ? records[i].table_class : uint8_t(e);

  // X9: the resolution steps see only the records that are not removed.
  std::vector<bidi_record*> list;
  list.reserve(size_t(n));
  for (int i = 0; i < n; ++i)
    if (!is_removed(records[i].cls)) list.push_back(&records[i]);
  const int m = int(list.size());
  auto cls = [&](int i) -> uint8_t& { return list[size_t(i)]->cls; };

  // W2, W3.
  {
    int strong = e;
    for (int s = 0; s < m; ++s) {
      int i = reverse_w_pass ? m - 1 - s : s;
      uint8_t& k = cls(i);
      if (k == BIDI_EN && strong == BIDI_AL) k = BIDI_AN;
      if (k == BIDI_L || k == BIDI_R || k == BIDI_AL) strong = k;
      if (k == BIDI_AL) k = BIDI_R;
    }
  }
  // W4, W5.
  for (int i = 0; i < m; ++i) {
    uint8_t& k = cls(i);
    if ((k == BIDI_ES || k == BIDI_CS) && i > 0 && i + 1 < m) {
      int before = cls(i - 1), after = cls(i + 1);
      if (k == BIDI_ES && before == BIDI_EN && after == BIDI_EN)
        k = BIDI_EN;
      else if (k == BIDI_CS && before == after && (before == BIDI_EN || before == BIDI_AN))
        k = uint8_t(before);
    } else if (k == BIDI_ET) {
      int j = i;
      while (j < m && cls(j) == BIDI_ET) ++j;
      if ((i > 0 && cls(i - 1) == BIDI_EN) || (j < m && cls(j) == BIDI_EN))
        for (int a = i; a < j; ++a) cls(a) = BIDI_EN;
      i = j - 1;
    }
  }
  // W6, W7.
  {
    int strong = e;
    for (int i = 0; i < m; ++i) {
      uint8_t& k = cls(i);
      if (k == BIDI_ES || k == BIDI_ET || k == BIDI_CS) k = BIDI_ON;
      if (k == BIDI_EN && strong == BIDI_L) k = BIDI_L;
      if (k == BIDI_L || k == BIDI_R) strong = k;
    }
  }
  // N0 over the pairs of BD16, in order of their opening brackets.
  if (!no_brackets && m > 0) {
    // closing[i]: the closing partner of an opening record i (0: none);
    // strong_l / strong_r: L and R-like records (EN and AN counting as R)
    // before each index, as they stand before N0. The records strictly inside
    // a pair are not yet touched by N0 when it reaches the pair, since pairs
    // nest and are taken in order of their openings.
    std::vector<int> scratch(size_t(3 * m + 2), 0);
    int* closing = scratch.data();
    int* strong_l = closing + m;
    int* strong_r = strong_l + m + 1;
    for (int i = 0; i < m; ++i) {
      int s = strong_of(cls(i));
      strong_l[i + 1] = strong_l[i] + (s == BIDI_L);
      strong_r[i + 1] = strong_r[i] + (s == BIDI_R);
    }
    struct Opening {
      int index;
      unsigned partner;
    } stack[kBracketStackDepth];
    int depth = 0;
    for (int i = 0; i < m; ++i) {
      const bidi_record* r = list[size_t(i)];
      if (r->cls == BIDI_B) {
        depth = 0;
        continue;
      }
      if (!r->has_base || r->cls != BIDI_ON) continue;
      wchar_t c = text[r->start];
      int b = isbracket_uni(c);
      if (b > 0) {
        if (depth == kBracketStackDepth) break;
        stack[depth++] = {i, unsigned(uint16_t(c)) + unsigned(b)};
      } else if (b < 0) {
        for (int s = depth - 1; s >= 0; --s) {
          if (stack[s].partner == uint16_t(c)) {
            closing[stack[s].index] = i;
            depth = s;
            break;
          }
        }
      }
    }
    for (int open = 0; open < m; ++open) {
      int close = closing[open];
      if (!close) continue;
      int inside_l = strong_l[close] - strong_l[open + 1];
      int inside_r = strong_r[close] - strong_r[open + 1];
      bool same = (e == BIDI_L ? inside_l : inside_r) > 0;
      bool opposite = (e == BIDI_L ? inside_r : inside_l) > 0;
      int to = -1;
      if (same) {
        to = e;
      } else if (opposite) {
        to = e;
        for (int i = open - 1; i >= 0; --i) {
          int s = strong_of(cls(i));
          if (s >= 0) {
            to = s;
            break;
          }
        }
      }
      if (to >= 0) cls(open) = cls(close) = uint8_t(to);
    }
  }
  // N1, N2.
  for (int i = 0; i < m; ++i) {
    auto neutral = [](int k) { return k == BIDI_B || k == BIDI_S || k == BIDI_WS || k == BIDI_ON; };
    if (!neutral(cls(i))) continue;
    int j = i;
    while (j < m && neutral(cls(j))) ++j;
    int before = i > 0 ? strong_of(cls(i - 1)) : e;
    int after = j < m ? strong_of(cls(j)) : e;
    int to = (before == after && before >= 0) ? before : e;
    for (int a = i; a < j; ++a) cls(a) = uint8_t(to);
    i = j - 1;
  }

  convert_shapes(contextual);

  // L1, over every record.
  for (int i = 0; i < n; ++i) {
    bidi_record& r = records[i];
    if (r.has_base && (r.table_class == BIDI_B || r.table_class == BIDI_S)) {
      r.cls = uint8_t((separator_flag && r.table_class == BIDI_B) ? BIDI_L : e);
      for (int j = i - 1; j >= 0 && records[j].has_base && records[j].table_class == BIDI_WS; --j)
        records[j].cls = uint8_t(e);
    }
  }
  for (int j = n - 1; j >= 0 && records[j].has_base && records[j].table_class == BIDI_WS; --j)
    records[j].cls = uint8_t(e);
  {
    int last = e;
    for (int i = 0; i < n; ++i) {
      bidi_record& r = records[i];
      int t = r.has_base ? r.table_class : -1;
      if (t == BIDI_BN || t == BIDI_EMBEDDING || t == BIDI_ISOLATE)
        r.cls = uint8_t(last);
      else if (t != BIDI_WS && t != BIDI_B && t != BIDI_S)
        last = r.cls;
    }
  }

  // Display order.
  delete[] display;
  display = new bidi_record*[n > 0 ? n : 1];
  for (int i = 0; i < n; ++i) display[i] = &records[i];
  if (left_to_right) {
    for (int i = 0; i < n;) {
      if (records[i].cls == BIDI_L) {
        ++i;
        continue;
      }
      int j = i;
      while (j < n && records[j].cls != BIDI_L) ++j;
      reverse_keeping_numbers(display, i, j);
      i = j;
    }
  } else {
    int out = 0;
    for (int i = 0; i < n;) {
      int j = i;
      while (j < n && records[j].table_class != BIDI_B) ++j;
      int k = j;
      while (k < n && records[k].table_class == BIDI_B) ++k;
      int body_end = separator_flag ? j : k;
      for (int a = i; a < body_end; ++a) display[out + (a - i)] = &records[a];
      reverse_keeping_numbers(display, out, out + (body_end - i));
      out += body_end - i;
      for (int a = body_end; a < k; ++a) display[out++] = &records[a];
      i = k;
    }
  }

  // L4.
  for (int i = 0; i < n; ++i) {
    bidi_record& r = records[i];
    if (r.cls == BIDI_R && r.shape) r.shape = uint16_t(r.shape + (mirror_entry(r.shape) >> 2));
  }
  return n;
}

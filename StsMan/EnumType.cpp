// EnumType.cpp - enumeration types and the built-in Boolean type.
#include "vostrel/enum_type.h"

#include <stdarg.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <vector>

namespace {

// An element with this name ends the valid ones; those after it stay in the type and can still be
// looked up.
const char kEndOfValid[] = "---";

char* copy_name(char const* name) {
  if (!name) name = "";
  size_t n = strlen(name);
  char* copy = new char[n + 1];
  memcpy(copy, name, n + 1);
  return copy;
}

// The pairs of a variable-argument constructor, the first one included.
std::vector<SEnumTypeElement> collect_pairs(char const* name, int value, va_list args) {
  // The list borrows the caller's name pointers until build copies them. Its closing null element
  // is not counted, which is why the constructors pass size() - 1.
  std::vector<SEnumTypeElement> pairs;
  while (name) {
    pairs.push_back(SEnumTypeElement{name, value});
    name = va_arg(args, char const*);
    // The argument list ends with a lone null name, as in "A", 1, "B", 2, null. Reading a value
    // after it would run past the arguments.
    if (name) value = va_arg(args, int);
  }
  pairs.push_back(SEnumTypeElement{nullptr, 0});
  return pairs;
}

// The table is already in both orders, "FALSE" before "TRUE" and 0 before 1, so the two index
// lists are simply 0, 1.
SEnumTypeElement g_boolElements[3] = {{"FALSE", 0}, {"TRUE", 1}, {nullptr, 0}};
int32_t g_boolValues[2] = {0, 1};
int32_t g_boolNames[2] = {0, 1};

}  // namespace

CEnumType et_BOOL(CEnumType::BuiltIn{}, g_boolElements, 2, g_boolValues, g_boolNames, ParseBoolWord);

// Returns an element index, not a value; for this type the two coincide. It catches the spellings
// that the case-sensitive name lookup misses, such as "yes" or "True".
int ParseBoolWord(char const* word) {
  if (!word) return -1;
  if (!strcasecmp(word, "false") || !strcasecmp(word, "no")) return 0;
  if (!strcasecmp(word, "true") || !strcasecmp(word, "yes")) return 1;
  return -1;
}

// Recognises the built-in type by its table, whose arrays are static and must not be deleted.
bool CEnumType::is_static() const { return m_elements == g_boolElements; }

// Names that come from a null name (range constructor) are stored as empty
// texts; an empty name is never looked up, so they are out of name lookups.
void CEnumType::build(SEnumTypeElement const* elements, int count, bool compare_first) {
  m_all = 0;
  m_valid = 0;
  m_elements = nullptr;
  m_valueIndex = nullptr;
  m_nameIndex = nullptr;
  m_owners = 0;
  std::unique_ptr<SEnumTypeElement[]> own(new SEnumTypeElement[size_t(count) + 1]);
  // Nulls every name first, so the cleanup below can delete them all wherever the copying stopped;
  // the extra element remains as terminator.
  for (int i = 0; i <= count; ++i) own[i] = SEnumTypeElement{nullptr, 0};
  try {
    for (int i = 0; i < count; ++i) {
      own[i].name = copy_name(elements[i].name);
      own[i].value = elements[i].value;
    }
    m_valueIndex = new int32_t[count > 0 ? count : 1];
    m_nameIndex = new int32_t[count > 0 ? count : 1];
  } catch (...) {
    // A constructor that throws does not get its destructor run, so whatever was allocated has to
    // be freed here.
    for (int i = 0; i < count; ++i) delete[] own[i].name;
    delete[] m_valueIndex;
    m_valueIndex = nullptr;
    throw;
  }
  m_elements = own.release();
  m_all = count;
  m_valid = count;
  // The last marker wins. For A, ---, B the valid count is 1 and the full count 3; without a
  // marker both are equal. The constructors taking name and value pairs leave the first element
  // out of this search.
  for (int i = count - 1; i >= (compare_first ? 0 : 1); --i)
    if (!strcmp(m_elements[i].name, kEndOfValid)) {
      m_valid = i;
      break;
    }
  // Both insertions take i as the number of entries already listed, so the elements must be added
  // in ascending order.
  for (int i = 0; i < count; ++i) {
    InsertNameToAccessList(i);
    InsertValueToAccessList(i);
  }
}

CEnumType::CEnumType(NameParser parser, char const* name, int value, ...) : m_parser(parser) {
  va_list args;
  va_start(args, value);
  std::vector<SEnumTypeElement> pairs = collect_pairs(name, value, args);
  va_end(args);
  build(pairs.data(), int(pairs.size()) - 1, false);
}

CEnumType::CEnumType(char const* name, int value, ...) : m_parser(nullptr) {
  va_list args;
  va_start(args, value);
  std::vector<SEnumTypeElement> pairs = collect_pairs(name, value, args);
  va_end(args);
  build(pairs.data(), int(pairs.size()) - 1, false);
}

CEnumType::CEnumType(SEnumTypeElement const* elements, NameParser parser) : m_parser(parser) {
  int count = 0;
  if (elements)
    while (elements[count].name) ++count;
  build(elements, count, true);
}

CEnumType::CEnumType(int first, int end, NameOfValue name_of, NameParser parser) : m_parser(parser) {
  // The range excludes `end`: 2 to 5 gives 2, 3 and 4, and an `end` not above `first` gives an
  // empty type. 64-bit arithmetic keeps the difference from overflowing on wide ranges.
  const int64_t n = end > first ? int64_t(end) - first : 0;
  std::vector<SEnumTypeElement> items(size_t(n) + 1, SEnumTypeElement{nullptr, 0});
  for (int64_t i = 0; i < n; ++i) {
    const int value = int(first + i);
    // The pointers are kept until build copies them after the loop, so the texts from name_of have
    // to stay valid across its later calls.
    char const* name = name_of ? name_of(value) : nullptr;
    items[size_t(i)] = SEnumTypeElement{name ? name : "", value};
  }
  build(items.data(), int(n), true);
}

CEnumType::CEnumType(CEnumType const* source, NameParser parser)
    : m_parser(parser ? parser : (source ? source->m_parser : nullptr)) {
  if (!source) {
    build(nullptr, 0, true);
    return;
  }
  build(source->m_elements, source->m_all, true);
  // Taken over from the source because build also tests the first element here, which the source's
  // own constructor may have left out.
  m_valid = source->m_valid;
}

CEnumType::~CEnumType() {
  if (is_static()) return;
  delete[] m_valueIndex;
  delete[] m_nameIndex;
  if (m_elements)
    for (int i = 0; i < m_all; ++i) delete[] m_elements[i].name;
  delete[] m_elements;
}

int CEnumType::InsertNameToAccessList(int index) {
  char const* name = m_elements[index].name;
  int low = 0, high = index - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int c = strcmp(name, m_elements[m_nameIndex[middle]].name);
    if (c > 0) low = middle + 1;
    else if (c < 0) high = middle - 1;
    else break;
  }
  InsertName(index, low);
  return low;
}

void CEnumType::InsertName(int index, int position) {
  // Moves entries from the top down so that none is overwritten before it has been copied.
  for (int i = index; i > position; --i) m_nameIndex[i] = m_nameIndex[i - 1];
  m_nameIndex[position] = index;
}

int CEnumType::InsertValueToAccessList(int index) {
  // Sorted as unsigned, so -1 comes last as 0xFFFFFFFF, the order GetIndexOfGreatestSet needs for
  // bit masks. Equal values keep their order of insertion.
  const uint32_t value = uint32_t(m_elements[index].value);
  int j = index;
  for (; j > 0 && uint32_t(m_elements[m_valueIndex[j - 1]].value) > value; --j) m_valueIndex[j] = m_valueIndex[j - 1];
  m_valueIndex[j] = index;
  return j;
}

int CEnumType::GetIndexOfName(char const* name) const {
  if (!name) return -1;
  // An empty name skips the search, which could otherwise hit an element stored without a name,
  // but the parser still gets to see it.
  if (*name && m_all > 0) {
    int low = 0, high = m_all - 1;
    while (low <= high) {
      const int middle = (low + high) / 2;
      const int c = strcmp(name, m_elements[m_nameIndex[middle]].name);
      if (c > 0) low = middle + 1;
      else if (c < 0) high = middle - 1;
      else return m_nameIndex[middle];
    }
  }
  if (!m_parser) return -1;
  const int index = m_parser(name);
  // The parser's answer is used as an array index by callers, so anything out of range becomes -1.
  return index >= 0 && index < m_all ? index : -1;
}

// Finds the largest element whose bits are all contained in `value`. With elements 1, 2 and 4 the
// value 6 gives the index of 4. Zero matches nothing but an element of value 0.
int CEnumType::GetIndexOfGreatestSet(unsigned int value) const {
  if (m_all <= 0) return -1;
  // A mask contained in `value` cannot exceed it, so if the smallest element is larger there is no
  // match.
  if (value < uint32_t(m_elements[m_valueIndex[0]].value)) return -1;
  for (int k = m_all - 1; k >= 0; --k) {
    const int i = m_valueIndex[k];
    // Skips the "---" marker; without one m_valid equals m_all and no index matches.
    if (i == m_valid) continue;
    const uint32_t v = uint32_t(m_elements[i].value);
    if (value == 0 ? v == 0 : (v != 0 && (value & v) == v)) return i;
  }
  return -1;
}

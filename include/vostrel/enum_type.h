// enum_type.h - enumeration types: names for the values of ENUM, BOOL,
// ARRAY_ENUM, ARRAY_BOOL and SET settings.
#pragma once

#include <stdint.h>

#include "vostrel/export.h"

// One named value. Arrays of elements end with an element whose name is
// null; an element named "---" ends the valid elements (it and those after
// it are kept but not offered as values). Layout is ABI: 12 bytes, packed.
#pragma pack(push, 4)
struct SEnumTypeElement {
  char const* name;
  int32_t value;
};
#pragma pack(pop)
static_assert(sizeof(SEnumTypeElement) == 12, "SEnumTypeElement layout is ABI");

// An immutable list of name/value elements (apart from its owner count and
// the insertion members), indexed by value and by name. Every constructor
// copies the names. Allocation failures in the constructors propagate as
// std::bad_alloc. Layout is ABI.
class VOSTREL_API CEnumType {
 public:
  typedef int (*NameParser)(char const* name);
  typedef char const* (*NameOfValue)(int value);

  // The pair (name, value), then further pairs up to a null name.
  CEnumType(NameParser parser, char const* name, int value, ...);
  CEnumType(char const* name, int value, ...);
  // The elements of `elements` up to its null name.
  CEnumType(SEnumTypeElement const* elements, NameParser parser);
  // One element per value from `first` to `end` - 1, named by `name_of`. A
  // null name gives the element an empty name that no lookup finds.
  CEnumType(int first, int end, NameOfValue name_of, NameParser parser);
  // Copies of the source's elements; the source's parser when `parser` is null.
  CEnumType(CEnumType const* source, NameParser parser);
  ~CEnumType();
  CEnumType(const CEnumType&) = delete;
  CEnumType& operator=(const CEnumType&) = delete;

  int GetNumOfAllEnums() const { return m_all; }
  int GetNumOfValidEnums() const { return m_valid; }
  SEnumTypeElement const* GetElements() const { return m_elements; }
  // The index of the element with exactly this name; otherwise the name
  // parser's answer (an index outside the elements counts as -1), or -1.
  int GetIndexOfName(char const* name) const;
  // The element used to spell `value`: for 0 the last element (by value)
  // whose value is 0; otherwise the greatest-valued element, not 0, whose
  // bits all lie within `value`. The "---" element never counts. -1: none.
  int GetIndexOfGreatestSet(unsigned int value) const;
  int GetNumOfOwners() const { return m_owners; }
  // Change the owner count by one and return the new count.
  int IncNumOfOwners() { return ++m_owners; }
  int DecNumOfOwners() { return --m_owners; }
  // Place element `index` among the index entries before it; return the position.
  int InsertNameToAccessList(int index);
  int InsertValueToAccessList(int index);
  // Stores element `index` at `position` of the name index, moving the
  // entries from `position` to `index` - 1 one place up.
  void InsertName(int index, int position);

  // The library's built-in type over its static arrays, constant-initialised
  // so that it can be used from the first moment of the library's load. Not
  // for callers: the destructor frees only what the other constructors made.
  struct BuiltIn {};
  constexpr CEnumType(BuiltIn, SEnumTypeElement* elements, int count, int32_t* values, int32_t* names,
                      NameParser parser)
      : m_all(count), m_valid(count), m_elements(elements), m_valueIndex(values), m_nameIndex(names),
        m_owners(0), m_parser(parser) {}

 private:
  void build(SEnumTypeElement const* elements, int count, bool compare_first);
  bool is_static() const;

  int32_t m_all;
  int32_t m_valid;
  SEnumTypeElement* m_elements;
  int32_t* m_valueIndex;
  int32_t* m_nameIndex;
  int32_t m_owners;
  NameParser m_parser;
};
static_assert(sizeof(CEnumType) == 48, "CEnumType layout is ABI");

// "FALSE" = 0 and "TRUE" = 1; the name parser takes false, no, true and yes
// in any case.
VOSTREL_API extern CEnumType et_BOOL;
VOSTREL_BEGIN_C
// 0 for false and no, 1 for true and yes (any case), -1 for anything else.
VOSTREL_API int ParseBoolWord(char const* word);
VOSTREL_END_C

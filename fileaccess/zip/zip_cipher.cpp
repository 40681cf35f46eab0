// zip_cipher.cpp - the traditional PKWARE zip cipher.
#include "fileaccess/zip/zip_cipher.h"

#include <zlib.h>

namespace vostrel {
namespace zip {

void secure_wipe(void* p, size_t n) {
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) v[i] = 0;
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

void ZipCipher::init(const char* password) {
  m_keys[0] = 305419896u;
  m_keys[1] = 591751049u;
  m_keys[2] = 878082192u;
  m_table = reinterpret_cast<const uint32_t*>(get_crc_table());
  // The table must be set before this loop, since update() reads it through crc_byte(). Each byte
  // changes all three keys, so the order of bytes matters; an empty password leaves the starting
  // values.
  for (const char* p = password; *p; ++p) update(uint8_t(*p));
}

void ZipCipher::wipe() { secure_wipe(m_keys, sizeof m_keys); }


}  // namespace zip
}  // namespace vostrel

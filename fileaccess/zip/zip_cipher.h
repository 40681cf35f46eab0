// zip_cipher.h - the traditional PKWARE zip cipher.
//
// The three-key stream cipher of zip's traditional encryption. It is a
// legacy format with no real confidentiality; it exists for exchange with
// other tools. The key state is derived from the password and wiped when the
// object is destroyed or wipe() is called; the password itself is never kept.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vostrel {
namespace zip {

// Overwrites `n` bytes so that the compiler cannot drop the stores.
void secure_wipe(void* p, size_t n);

class ZipCipher {
 public:
  // The 12-byte header before an encrypted member's data.
  static constexpr unsigned kHeaderSize = 12;

  ZipCipher() { wipe(); }
  ~ZipCipher() { wipe(); }
  ZipCipher(const ZipCipher&) = delete;
  ZipCipher& operator=(const ZipCipher&) = delete;

  // Sets the keys up from a NUL-terminated password.
  void init(const char* password);
  void wipe();

  uint8_t decrypt(uint8_t c) {
    uint8_t plain = uint8_t(c ^ stream_byte());
    update(plain);
    return plain;
  }
  uint8_t encrypt(uint8_t plain) {
    uint8_t c = uint8_t(plain ^ stream_byte());
    update(plain);
    return c;
  }
  void decrypt(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = decrypt(p[i]);
  }
  void encrypt(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = encrypt(p[i]);
  }

 private:
  uint8_t stream_byte() const {
    unsigned temp = (m_keys[2] & 0xFFFFu) | 2u;
    return uint8_t((temp * (temp ^ 1u)) >> 8);
  }
  uint32_t crc_byte(uint32_t crc, uint8_t c) const {
    return uint32_t(m_table[(crc ^ c) & 0xFFu]) ^ (crc >> 8);
  }
  void update(uint8_t c) {
    m_keys[0] = crc_byte(m_keys[0], c);
    m_keys[1] += m_keys[0] & 0xFFu;
    m_keys[1] = m_keys[1] * 134775813u + 1u;
    m_keys[2] = crc_byte(m_keys[2], uint8_t(m_keys[1] >> 24));
  }

  uint32_t m_keys[3];
  // zlib's CRC-32 table (z_crc_t is 32-bit wide).
  const uint32_t* m_table = nullptr;
};

}  // namespace zip
}  // namespace vostrel

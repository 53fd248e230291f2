// Password key derivation for AES-128 and the process-wide cache of derived
// keys.
//
// A derivation hashes, 262,144 times, the password as UTF-16LE (at most 127
// characters, no terminator) followed by the 8-byte salt when there is one,
// each time followed by the three low bytes of the round counter. The IV
// bytes are the last digest bytes of intermediate states (one every 16,384
// rounds); the key is h0..h3 of the final digest, each little-endian. The
// newer scheme (encryption version 36 and up) hashes with keepInput set; the
// older one without, so long inputs change as they are hashed (see sha1.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypt/aes.h"

namespace kav {

constexpr size_t kMaxPasswordChars = 127;
constexpr size_t kSaltSize = 8;

// Derives key and IV from a UTF-16 password of passwordChars characters (only
// the first 127 take part). salt: 8 bytes or nullptr. newScheme: encryption
// version 36 or higher. No cache; used by the creator and by SetupDecryptor.
void DeriveKeyFromWide(const char16_t* password, size_t passwordChars, const uint8_t* salt,
                       bool newScheme, uint8_t key[kAesKeySize], uint8_t iv[kAesBlockSize]);

// The same for a zero-terminated narrow password in the ANSI code page (only
// the first 127 characters take part). Returns false, leaving key and iv
// untouched, for an empty password.
bool DeriveKeyFromPassword(const char* password, const uint8_t* salt, bool newScheme,
                           uint8_t key[kAesKeySize], uint8_t iv[kAesBlockSize]);

// Sets aes up to decrypt with the key and IV of password and salt.
//   password: zero-terminated narrow text in the ANSI code page; only the
//             first 127 characters take part.
//   salt:     8 bytes, or nullptr when the block has none.
//   newScheme: true when the encryption version is 36 or higher (the main
//             header's cipher version for encrypted headers, the entry's
//             needed version for entries).
//   olderThan29: true for entries whose needed version is below 29; their
//             cipher is not provided, so nothing is set up and their data
//             fails its CRC check later.
// With an empty (or null) password or olderThan29 nothing is done and aes keeps its
// state; the result is then false. Otherwise the key comes from the
// four-entry process-wide cache when password, salt presence, salt and scheme
// match an entry, or is derived and stored in the entry due for replacement
// (round-robin), and the result is true.
bool SetupDecryptor(AesDecryptor& aes, const char* password, const uint8_t* salt, bool newScheme,
                    bool olderThan29);

// Wipes the cache: its passwords, keys and IVs. Later lookups derive anew.
void ForgetDerivedKeys();

// Number of derivations SetupDecryptor has actually run (cache misses).
uint32_t KeyDerivationCount();

}  // namespace kav

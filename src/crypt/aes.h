// AES-128 decryption (10 rounds) in cipher block chaining mode. The module
// only ever decrypts.
//
// The tables (S-box, inverse S-box, round constants, the four table forms of
// the inverse round and the InvMixColumns tables for round keys) are computed
// from GF(2^8) when the first AesDecryptor is constructed; none is stored in
// the program. Where the processor has AES instructions they are used instead
// of the tables, with identical results (see cpu_features.h).
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

constexpr size_t kAesBlockSize = 16;
constexpr size_t kAesKeySize = 16;

class AesDecryptor {
 public:
  static constexpr int kDecrypt = 1;

  // Builds the process-wide tables when they do not exist yet.
  AesDecryptor();
  // Wipes the key material.
  ~AesDecryptor();
  AesDecryptor(const AesDecryptor&) = delete;
  AesDecryptor& operator=(const AesDecryptor&) = delete;

  // Expands the 16-byte key (round keys 1..9 in the form of the equivalent
  // inverse cipher), sets the mode to decryption and the chain to the 16-byte
  // initialisation vector.
  void SetKey(const uint8_t key[kAesKeySize], const uint8_t iv[kAesBlockSize]);

  // Decrypts floor(length / 16) blocks in place and returns the number of
  // bytes processed (0 for an empty run; a length of 20 decrypts 16 and leaves
  // the last 4 bytes alone). The chain carries over between calls, so a stream
  // may be decrypted in runs of any multiple of 16 bytes with the same result
  // as one call.
  size_t CbcDecryptInPlace(uint8_t* data, size_t length);

  int mode = 0;  // kDecrypt after SetKey
  alignas(16) uint8_t chain[kAesBlockSize] = {};
  alignas(16) uint8_t roundKeys[11][kAesBlockSize] = {};
};

// The forward S-box of the process-wide tables (builds them if needed); the
// creator's encryption side builds its own round tables from it.
const uint8_t* AesSbox();

}  // namespace kav

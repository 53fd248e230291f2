// AES-128 encryption in CBC mode for the creator: the counterpart of the
// module's AesDecryptor, so that what we write is what the module reads.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kavpack {

class AesEncryptor {
 public:
  AesEncryptor(const uint8_t key[16], const uint8_t iv[16]);
  ~AesEncryptor();
  AesEncryptor(const AesEncryptor&) = delete;
  AesEncryptor& operator=(const AesEncryptor&) = delete;

  // Encrypts floor(length / 16) blocks in place and returns the bytes
  // processed; the chain carries over between calls.
  size_t CbcEncryptInPlace(uint8_t* data, size_t length);

 private:
  alignas(16) uint8_t roundKeys_[11][16];
  alignas(16) uint8_t chain_[16];
};

// One-shot form: data.size() must be a multiple of 16 (callers pad with zeros).
void AesCbcEncrypt(const uint8_t key[16], const uint8_t iv[16], uint8_t* data, size_t length);

}  // namespace kavpack

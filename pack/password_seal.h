// Encryption of entry data and headers under a password: AES-128 CBC with the
// key and IV derived from the password and a fresh 8-byte salt per entry (and
// per header when headers are encrypted).
#pragma once
#include <cstdint>
#include <string>

#include "byte_writer.h"
#include "packed_data.h"

namespace kavpack {

// Where salts come from. Normally the system's random source. Reproducible
// archives need the same salts for the same inputs; they are then taken from
// SHA-1 over a secret derived from the password with the full (slow) key
// derivation, plus the entry's own description. A salt is stored in clear, so
// it must never be a fast function of the password alone: that would let an
// attacker test guesses without paying for the key derivation.
class SaltSource {
 public:
  // Random salts.
  SaltSource();
  // Reproducible salts for this password.
  SaltSource(const std::u16string& password, bool newScheme);
  ~SaltSource();

  // context: what the salt is for (entry name, index, content CRC and size),
  // so equal inputs give equal salts and different entries different ones.
  void Make(const std::string& context, uint8_t salt[8]);

 private:
  bool reproducible_ = false;
  uint8_t secret_[32] = {};
};

class PasswordSeal {
 public:
  // password: UTF-16, 1..127 characters. cryptVersion: 29 or 36.
  PasswordSeal(std::u16string password, int cryptVersion, bool reproducible);
  ~PasswordSeal();
  PasswordSeal(const PasswordSeal&) = delete;
  PasswordSeal& operator=(const PasswordSeal&) = delete;

  int CryptVersion() const { return cryptVersion_; }
  void NewSalt(const std::string& context, uint8_t salt[8]) { salts_.Make(context, salt); }

  // Pads data with zeros to a multiple of 16 and encrypts it in place.
  void Encrypt(Bytes& data, const uint8_t salt[8]) const;
  // The same for an entry's packed bytes, wherever they are held.
  void Encrypt(PackedData& data, const uint8_t salt[8]) const;

  // An encrypted header as stored: a fresh salt, then the header padded to a
  // multiple of 16 and encrypted.
  Bytes SealHeader(const Bytes& header);

 private:
  std::u16string password_;
  int cryptVersion_;
  SaltSource salts_;
  uint64_t headerSerial_ = 0;
};

}  // namespace kavpack

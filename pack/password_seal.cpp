/*
 * Derives an AES-128 key and IV from the UTF-16 password and an 8-byte salt through
 * kav::DeriveKeyFromWide, and encrypts entry data and headers in CBC mode. PasswordSeal holds the
 * password and the crypt version and takes salts from its SaltSource. By default the salts are
 * random; for reproducible archives they are SHA-1 over a 32-byte secret derived once in the
 * constructor. Key and IV live in local arrays that are wiped right after use, and the password
 * and the secret are wiped on destruction.
 */
#include "password_seal.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "aes_encrypt.h"
#include "crypt/crc32.h"
#include "crypt/key_derivation.h"
#include "crypt/sha1.h"

namespace kavpack {

namespace {

void Wipe(void* p, size_t n) {
  // Writes through volatile, so zeroing a buffer that is about to die is not optimised away.
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  while (n--) *v++ = 0;
}

// Pads to 16 and encrypts in place with AES-128 CBC.
void EncryptCbc(const uint8_t key[16], const uint8_t iv[16], Bytes& data);

}  // namespace

SaltSource::SaltSource() = default;

SaltSource::SaltSource(const std::u16string& password, bool newScheme) : reproducible_(true) {
  // A fixed salt that no entry uses (entries get salts from this secret).
  static const uint8_t kSecretSalt[8] = {'k', 'a', 'v', 'p', 'a', 'c', 'k', 1};
  // Fills all 32 bytes of secret_: the first 16 in the key slot and the next 16 in the IV slot.
  kav::DeriveKeyFromWide(password.data(), password.size(), kSecretSalt, newScheme, secret_, secret_ + 16);
}

SaltSource::~SaltSource() { Wipe(secret_, sizeof secret_); }

void SaltSource::Make(const std::string& context, uint8_t salt[8]) {
  if (!reproducible_) {
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, so it loops until all 8 are filled and
    // retries after EINTR.
    while (got < 8) {
      ssize_t n = getrandom(salt + got, 8 - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error(std::string("no random source: ") + std::strerror(errno));
      }
      got += static_cast<size_t>(n);
    }
    return;
  }
  kav::Sha1 ctx;
  kav::Sha1Init(ctx);
  kav::Sha1Update(ctx, secret_, sizeof secret_);
  kav::Sha1Update(ctx, context.data(), context.size());
  uint32_t digest[5];
  kav::Sha1Final(ctx, digest);
  uint8_t bytes[20];
  kav::Sha1DigestBytes(digest, bytes);
  // The salt is the first 8 of the 20 digest bytes over the secret followed by the context.
  std::memcpy(salt, bytes, 8);
}

PasswordSeal::PasswordSeal(std::u16string password, int cryptVersion, bool reproducible)
    : password_(std::move(password)), cryptVersion_(cryptVersion) {
  if (password_.empty()) throw std::runtime_error("the password is empty");
  if (password_.size() > kav::kMaxPasswordChars)
    throw std::runtime_error("the password is longer than 127 characters");
  if (cryptVersion_ != 29 && cryptVersion_ != 36) throw std::runtime_error("crypt version must be 29 or 36");
  // Only with reproducible does salts_ become a derived source; it uses the same scheme flag as
  // the keys (cryptVersion 36).
  if (reproducible) salts_ = SaltSource(password_, cryptVersion_ >= 36);
}

PasswordSeal::~PasswordSeal() { Wipe(password_.data(), password_.size() * sizeof(char16_t)); }

void PasswordSeal::Encrypt(Bytes& data, const uint8_t salt[8]) const {
  uint8_t key[16], iv[16];
  kav::DeriveKeyFromWide(password_.data(), password_.size(), salt, cryptVersion_ >= 36, key, iv);
  EncryptCbc(key, iv, data);
  Wipe(key, sizeof key);
  Wipe(iv, sizeof iv);
}

void PasswordSeal::Encrypt(PackedData& data, const uint8_t salt[8]) const {
  static const uint8_t kZeros[16] = {};
  // Pads with zeros to a multiple of 16: a size of 21 adds 11, and a size of 32 adds none because
  // of the outer % 16. A single AesEncryptor then gets every piece, in order.
  data.Append(kZeros, static_cast<size_t>((16 - data.Size() % 16) % 16));
  uint8_t key[16], iv[16];
  kav::DeriveKeyFromWide(password_.data(), password_.size(), salt, cryptVersion_ >= 36, key, iv);
  AesEncryptor aes(key, iv);
  Wipe(key, sizeof key);
  Wipe(iv, sizeof iv);
  data.Rewrite([&aes](uint8_t* piece, size_t size) { aes.CbcEncryptInPlace(piece, size); });
}

Bytes PasswordSeal::SealHeader(const Bytes& header) {
  uint8_t salt[8];
  // The context is "header", a zero, the serial, a zero and the header's CRC32 in decimal. The
  // serial grows with each call, so equal headers get different salts while the same run of
  // headers gives the same salts again.
  std::string context = "header" + std::string(1, '\0') + std::to_string(headerSerial_++) + '\0' +
                        std::to_string(kav::Crc32(header.data(), header.size()));
  NewSalt(context, salt);
  Bytes body = header;
  Encrypt(body, salt);
  // The result is the salt followed by the ciphertext: a 30-byte header becomes 8 + 32 = 40 bytes.
  Bytes out(8 + body.size());
  std::memcpy(out.data(), salt, 8);
  std::memcpy(out.data() + 8, body.data(), body.size());
  return out;
}

namespace {

void EncryptCbc(const uint8_t key[16], const uint8_t iv[16], Bytes& data) {
  // Rounds up to 16: 30 becomes 32, while 32 and 0 stay as they are.
  data.resize((data.size() + 15) / 16 * 16, 0);
  AesCbcEncrypt(key, iv, data.data(), data.size());
}

}  // namespace

}  // namespace kavpack

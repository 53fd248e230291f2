// Password key derivation and the four-entry cache that spares repeating it
// for every entry of an archive encrypted with one password and salt.
#include "crypt/key_derivation.h"

#include <cstring>

#include "crypt/sha1.h"
#include "platform/charset.h"
#include "platform/memory.h"

namespace kav {
namespace {

constexpr uint32_t kRounds = 0x40000;
constexpr uint32_t kIvStep = kRounds / kAesBlockSize;
// The shortest input of which Sha1Update can take a whole block straight
// from the caller: 64 bytes complete a partial buffer of at least 1 byte, and
// 64 more follow.
constexpr size_t kMinRewrittenInput = 65;

struct DerivedKeyEntry {
  uint8_t key[kAesKeySize];
  uint8_t iv[kAesBlockSize];
  char password[kMaxPasswordChars + 1];
  bool hasSalt;
  uint8_t salt[kSaltSize];
  bool newScheme;
};

// Entries start empty; an empty password never reaches the lookup, so an
// empty entry never matches.
struct DerivedKeyMemo {
  DerivedKeyEntry entries[4];
  unsigned nextToReplace;
};

DerivedKeyMemo g_keyMemo;
uint32_t g_derivations = 0;

// The password as the cache keeps and compares it: at most 127 bytes.
size_t CappedLength(const char* password) {
  size_t n = 0;
  if (!password) return 0;
  while (n < kMaxPasswordChars && password[n] != 0) n++;
  return n;
}

// The IV byte of an intermediate state: the low byte of h4 of a finished
// copy.
uint8_t IvByteOf(const Sha1& ctx) {
  Sha1 copy = ctx;
  uint32_t digest[5];
  Sha1Final(copy, digest);
  const uint8_t byte = uint8_t(digest[4]);
  WipeMemory(digest, sizeof(digest));
  return byte;
}

// The rounds as the format defines them: two updates per round without
// keepInput, so that whole blocks taken from the input rewrite it.
void HashRoundsOneByOne(Sha1& ctx, uint8_t* input, size_t length, uint8_t iv[kAesBlockSize]) {
  for (uint32_t i = 0; i < kRounds; i++) {
    Sha1Update(ctx, input, length, false);
    uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    Sha1Update(ctx, counter, 3, false);
    if (i % kIvStep == 0) iv[i / kIvStep] = IvByteOf(ctx);
  }
}

// When the input cannot be rewritten the rounds hash plain concatenated
// bytes, so many rounds are laid out in one buffer and hashed in one update.
// The input part of every round is the same; only the counter bytes change.
void HashRoundsBatched(Sha1& ctx, const uint8_t* input, size_t length, uint8_t iv[kAesBlockSize]) {
  constexpr size_t kBatchBytes = 8192;
  uint8_t batch[kBatchBytes];
  const size_t stride = length + 3;
  const size_t roundsPerBatch = kBatchBytes / stride;
  for (size_t r = 0; r < roundsPerBatch; r++) memcpy(batch + r * stride, input, length);

  uint32_t i = 0;
  while (i < kRounds) {
    // A batch ends after every round whose state gives an IV byte.
    const uint32_t nextIvRound = i % kIvStep == 0 ? i : (i / kIvStep + 1) * kIvStep;
    uint32_t end = i + uint32_t(roundsPerBatch);
    if (end > nextIvRound + 1) end = nextIvRound + 1;
    if (end > kRounds) end = kRounds;
    uint8_t* counter = batch + length;
    for (uint32_t k = i; k < end; k++, counter += stride) {
      counter[0] = uint8_t(k);
      counter[1] = uint8_t(k >> 8);
      counter[2] = uint8_t(k >> 16);
    }
    Sha1Update(ctx, batch, (end - i) * stride);
    if (end - 1 == nextIvRound) iv[nextIvRound / kIvStep] = IvByteOf(ctx);
    i = end;
  }
  WipeMemory(batch, sizeof(batch));
}

}  // namespace

void DeriveKeyFromWide(const char16_t* password, size_t passwordChars, const uint8_t* salt,
                       bool newScheme, uint8_t key[kAesKeySize], uint8_t iv[kAesBlockSize]) {
  if (passwordChars > kMaxPasswordChars) passwordChars = kMaxPasswordChars;
  // The older scheme lets the hash rewrite this buffer (see sha1.h), so it
  // must be our own copy.
  uint8_t input[kMaxPasswordChars * 2 + kSaltSize];
  size_t length = 0;
  for (size_t i = 0; i < passwordChars; i++) {
    input[length++] = uint8_t(password[i]);
    input[length++] = uint8_t(password[i] >> 8);
  }
  if (salt) {
    memcpy(input + length, salt, kSaltSize);
    length += kSaltSize;
  }
  const bool keepInput = newScheme;

  Sha1 ctx;
  Sha1Init(ctx);
  if (!keepInput && length >= kMinRewrittenInput) {
    HashRoundsOneByOne(ctx, input, length, iv);
  } else {
    HashRoundsBatched(ctx, input, length, iv);
  }
  uint32_t digest[5];
  Sha1Final(ctx, digest, keepInput);
  for (int j = 0; j < 4; j++) {
    for (int n = 0; n < 4; n++) key[4 * j + n] = uint8_t(digest[j] >> (8 * n));
  }
  WipeMemory(input, sizeof(input));
  WipeMemory(digest, sizeof(digest));
}

bool DeriveKeyFromPassword(const char* password, const uint8_t* salt, bool newScheme,
                           uint8_t key[kAesKeySize], uint8_t iv[kAesBlockSize]) {
  const size_t length = CappedLength(password);
  if (length == 0) return false;
  char narrow[kMaxPasswordChars + 1];
  memcpy(narrow, password, length);
  narrow[length] = 0;
  char16_t wide[kMaxPasswordChars + 1] = {};
  if (!AnsiToWide(narrow, wide, kMaxPasswordChars + 1)) {
    // Text the code page cannot convert still has to give a key that depends
    // on every byte; take the bytes as they are.
    for (size_t i = 0; i <= length; i++) wide[i] = char16_t(uint8_t(narrow[i]));
  }
  wide[kMaxPasswordChars] = 0;
  DeriveKeyFromWide(wide, WideLength(wide), salt, newScheme, key, iv);
  WipeMemory(narrow, sizeof(narrow));
  WipeMemory(wide, sizeof(wide));
  return true;
}

bool SetupDecryptor(AesDecryptor& aes, const char* password, const uint8_t* salt, bool newScheme,
                    bool olderThan29) {
  if (olderThan29) return false;
  const size_t length = CappedLength(password);
  if (length == 0) return false;

  const bool hasSalt = salt != nullptr;
  for (const DerivedKeyEntry& e : g_keyMemo.entries) {
    if (e.hasSalt == hasSalt && e.newScheme == newScheme &&
        (!hasSalt || memcmp(e.salt, salt, kSaltSize) == 0) &&
        memcmp(e.password, password, length) == 0 && e.password[length] == 0) {
      aes.SetKey(e.key, e.iv);
      return true;
    }
  }

  DerivedKeyEntry& e = g_keyMemo.entries[g_keyMemo.nextToReplace];
  g_keyMemo.nextToReplace = (g_keyMemo.nextToReplace + 1) % 4;
  DeriveKeyFromPassword(password, salt, newScheme, e.key, e.iv);
  g_derivations++;
  memset(e.password, 0, sizeof(e.password));
  memcpy(e.password, password, length);
  e.hasSalt = hasSalt;
  if (hasSalt) {
    memcpy(e.salt, salt, kSaltSize);
  } else {
    memset(e.salt, 0, kSaltSize);
  }
  e.newScheme = newScheme;
  aes.SetKey(e.key, e.iv);
  return true;
}

void ForgetDerivedKeys() {
  WipeMemory(&g_keyMemo, sizeof g_keyMemo);
}

uint32_t KeyDerivationCount() { return g_derivations; }

}  // namespace kav

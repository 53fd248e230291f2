// Crypto benchmark: password key derivation against the same SHA-1 updates
// through OpenSSL, and AES-128-CBC decryption against OpenSSL's EVP, in the
// same run. Times are the process's CPU time, so that other processes on a
// busy machine do not count; each figure is the best of several repetitions,
// taken in turns so that what load remains hurts both sides alike.
//
//   bench_crypto [--portable]   (--portable: our side uses the table code)
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt/cpu_features.h"
#include "crypt/key_derivation.h"

namespace {

struct Clock {
  static double now() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }
};

double Seconds(double from) { return Clock::now() - from; }

const uint8_t kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const char16_t kPassword[] = u"pa55w0rd";  // 8 characters
constexpr size_t kPasswordChars = 8;

volatile uint8_t g_sink;

double OursDerive(bool newScheme, const char16_t* password = kPassword,
                  size_t chars = kPasswordChars) {
  uint8_t key[16], iv[16];
  const auto start = Clock::now();
  kav::DeriveKeyFromWide(password, chars, kSalt, newScheme, key, iv);
  const double t = Seconds(start);
  g_sink = key[0] ^ iv[0];
  return t;
}

// The same updates and finishes as one derivation: per round the input
// (password as UTF-16LE and salt) and three counter bytes, a finished copy
// every 16,384 rounds, then the final digest.
double OpenSslDerive() {
  uint8_t input[kPasswordChars * 2 + 8];
  for (size_t i = 0; i < kPasswordChars; i++) {
    input[2 * i] = uint8_t(kPassword[i]);
    input[2 * i + 1] = uint8_t(kPassword[i] >> 8);
  }
  memcpy(input + kPasswordChars * 2, kSalt, 8);
  uint8_t digest[20];
  uint8_t iv[16];
  const auto start = Clock::now();
  SHA_CTX ctx;
  SHA1_Init(&ctx);
  for (uint32_t i = 0; i < 0x40000; i++) {
    SHA1_Update(&ctx, input, sizeof(input));
    const uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
    SHA1_Update(&ctx, counter, 3);
    if (i % 0x4000 == 0) {
      SHA_CTX copy = ctx;
      SHA1_Final(digest, &copy);
      iv[i / 0x4000] = digest[19];
    }
  }
  SHA1_Final(digest, &ctx);
  const double t = Seconds(start);
  g_sink = digest[0] ^ iv[0];
  return t;
}

constexpr size_t kAesBytes = 64u << 20;

double OursAes(std::vector<uint8_t>& data) {
  const uint8_t key[16] = {0x2b, 0x7e, 0x15, 0x16}, iv[16] = {};
  kav::AesDecryptor aes;
  aes.SetKey(key, iv);
  const auto start = Clock::now();
  // In runs of 64 KB as the data pipe reads them.
  for (size_t pos = 0; pos < data.size(); pos += 65536) aes.CbcDecryptInPlace(data.data() + pos, 65536);
  const double t = Seconds(start);
  g_sink = data[12345];
  return t;
}

double OpenSslAes(std::vector<uint8_t>& data) {
  const uint8_t key[16] = {0x2b, 0x7e, 0x15, 0x16}, iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  const auto start = Clock::now();
  int outLength = 0;
  for (size_t pos = 0; pos < data.size(); pos += 65536) {
    EVP_DecryptUpdate(ctx, data.data() + pos, &outLength, data.data() + pos, 65536);
  }
  const double t = Seconds(start);
  EVP_CIPHER_CTX_free(ctx);
  g_sink = data[12345];
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const bool portable = argc > 1 && std::string(argv[1]) == "--portable";
  kav::ForcePortableCrypto(portable);
  printf("our side: %s (SHA instructions %s, AES instructions %s)\n",
         portable ? "portable code (forced)" : "best available",
         kav::UseShaInstructions() ? "used" : "not used", kav::UseAesInstructions() ? "used" : "not used");

  constexpr int kRepeats = 15;
  double best[3] = {1e9, 1e9, 1e9};  // new scheme, old scheme, OpenSSL
  for (int r = 0; r < kRepeats; r++) {
    best[0] = std::min(best[0], OursDerive(true));
    best[2] = std::min(best[2], OpenSslDerive());
    best[1] = std::min(best[1], OursDerive(false));
  }
  printf("key derivation, 8-character password with salt (best of %d):\n", kRepeats);
  printf("  newer scheme     %8.2f ms   ratio to OpenSSL %.2f\n", best[0] * 1e3, best[0] / best[2]);
  printf("  older scheme     %8.2f ms   ratio to OpenSSL %.2f\n", best[1] * 1e3, best[1] / best[2]);
  printf("  OpenSSL SHA1_*   %8.2f ms   (same updates and finishes)\n", best[2] * 1e3);

  // A 40-character password with the older scheme: the hash rewrites its
  // input, so every round goes through two separate updates.
  const std::u16string longPassword(40, u'x');
  double rewritten = 1e9;
  for (int r = 0; r < 5; r++) {
    rewritten = std::min(rewritten, OursDerive(false, longPassword.data(), longPassword.size()));
  }
  printf("  older scheme, 40 characters (input rewritten)  %.2f ms\n", rewritten * 1e3);

  std::vector<uint8_t> data(kAesBytes);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 131 + (i >> 9));
  double ours = 1e9, theirs = 1e9;
  for (int r = 0; r < 7; r++) {
    ours = std::min(ours, OursAes(data));
    theirs = std::min(theirs, OpenSslAes(data));
  }
  const double mb = double(kAesBytes) / (1 << 20);
  printf("AES-128-CBC decryption of 64 MB (best of 7):\n");
  printf("  ours             %8.1f MB/s   share of OpenSSL %.2f\n", mb / ours, theirs / ours);
  printf("  OpenSSL EVP      %8.1f MB/s\n", mb / theirs);
  return 0;
}

// HeaderBuffer: gathers one header from the archive file, decrypting it in
// whole AES blocks when the archive encrypts its headers, and hands its
// fields to the parser. Reads past the bytes that are there yield zeros, so a
// short or lying header can never make the parser look outside it.
#include <cstring>

#include "archive/archive_reader.h"
#include "crypt/crc32.h"

namespace kav {

namespace {

// Reads as many of count bytes as the file has; a failed read counts as none.
size_t ReadUpTo(DiskFile& file, uint8_t* out, size_t count) {
  size_t total = 0;
  while (total < count) {
    int64_t got = file.ReadInto(out + total, count - total);
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

}  // namespace

void HeaderBuffer::Begin(DiskFile* file, AesDecryptor* aes) {
  source = file;
  decryptor = aes;
  bytes.Clear();
  filled = cursor = decrypted = 0;
}

size_t HeaderBuffer::Fill(size_t n) {
  if (n == 0 || source == nullptr || !source->IsOpen()) return 0;
  if (decryptor == nullptr) {
    bytes.Resize(filled + n);
    size_t got = ReadUpTo(*source, bytes.Data() + filled, n);
    filled += got;
    decrypted = filled;
    return got;
  }
  size_t surplus = decrypted - filled;
  if (n <= surplus) {
    filled += n;
    return n;
  }
  size_t run = n - surplus;
  run = (run + kAesBlockSize - 1) & ~(kAesBlockSize - 1);
  // Resize zero-fills, so a run cut short by the end of the file decrypts
  // zeros rather than bytes of an earlier header.
  bytes.Resize(decrypted + run);
  size_t got = ReadUpTo(*source, bytes.Data() + decrypted, run);
  if (got == 0) return 0;
  decryptor->CbcDecryptInPlace(bytes.Data() + decrypted, run);
  decrypted += run;
  filled += n;
  return n;
}

uint8_t HeaderBuffer::TakeU8() {
  uint8_t v = cursor < filled ? bytes[cursor] : 0;
  Skip(1);
  return v;
}

uint16_t HeaderBuffer::TakeU16() {
  uint16_t lo = TakeU8();
  return static_cast<uint16_t>(lo | (TakeU8() << 8));
}

uint32_t HeaderBuffer::TakeU32() {
  uint32_t lo = TakeU16();
  return lo | (static_cast<uint32_t>(TakeU16()) << 16);
}

void HeaderBuffer::TakeBytes(void* out, size_t count) {
  auto* dst = static_cast<uint8_t*>(out);
  size_t have = Remaining();
  size_t take = count < have ? count : have;
  if (take > 0) std::memcpy(dst, bytes.Data() + cursor, take);
  if (count > take) std::memset(dst + take, 0, count - take);
  Skip(count);
}

void HeaderBuffer::Skip(size_t count) {
  cursor = count > SIZE_MAX - cursor ? SIZE_MAX : cursor + count;
}

uint16_t HeaderBuffer::HeaderChecksum(bool upToCursor) const {
  size_t end = upToCursor && cursor < filled ? cursor : filled;
  if (end <= 2) return 0;
  return static_cast<uint16_t>(Crc32(bytes.Data() + 2, end - 2) & 0xFFFF);
}

}  // namespace kav

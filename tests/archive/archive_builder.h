// Hand-built archive bytes for the reader tests: blocks with correct CRC-16s
// (or deliberately wrong ones), entries, encrypted headers, and a temporary
// file to read them from. Also a recording front end.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "crypt/crc32.h"
#include "crypt/aes.h"
#include "crypt/key_derivation.h"
#include "platform/error_sink.h"
#include "platform/name_capacity.h"
#include "platform/run_services.h"
#include "platform/run_status.h"
#include "platform/ui_ops.h"

namespace kavtest {

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void PutU32(Bytes& b, uint32_t v) {
  PutU16(b, v & 0xFFFF);
  PutU16(b, v >> 16);
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void Append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// "é" in the module's narrow text: UTF-8 on POSIX and on the NT family.
inline const std::string kAnsiEAcute = "\xC3\xA9";

inline const Bytes kMarker = {'K', 'a', 'v', '!', 0x1A, 0x07, 0x00};

// A block header: prefix + body. headerSize is 7 + body unless given; the CRC
// covers offset 2 up to crcEnd (the whole header by default).
struct Block {
  uint8_t type = 0;
  uint16_t flags = 0;
  Bytes body;
  int headerSizeOverride = -1;
  int crcEnd = -1;          // bytes of the header covered by the CRC
  bool corruptCrc = false;  // store a wrong CRC

  Bytes Build() const {
    Bytes h;
    PutU16(h, 0);
    h.push_back(type);
    PutU16(h, flags);
    uint32_t size = headerSizeOverride >= 0 ? uint32_t(headerSizeOverride) : uint32_t(7 + body.size());
    PutU16(h, size);
    Append(h, body);
    size_t end = crcEnd >= 0 ? size_t(crcEnd) : h.size();
    uint16_t crc = uint16_t(kav::Crc32(h.data() + 2, end - 2) & 0xFFFF);
    if (corruptCrc) crc ^= 0x5A5A;
    h[0] = uint8_t(crc);
    h[1] = uint8_t(crc >> 8);
    return h;
  }
};

inline Block MainBlock(uint16_t flags = 0, int cipherVersion = -1) {
  Block b;
  b.type = 0x73;
  b.flags = flags;
  PutU16(b.body, 0);
  PutU32(b.body, 0);
  if (cipherVersion >= 0) {
    b.flags |= 0x0200;
    b.body.push_back(uint8_t(cipherVersion));
  }
  return b;
}

// A file or service entry. Fields default to a stored file of its data.
struct Entry {
  uint8_t type = 0x74;
  uint16_t flags = 0;
  std::string storedName = "file.txt";
  Bytes data;  // the packed data that follows the header
  int64_t packedSizeLow = -1;    // default: data.size()
  int64_t unpackedSizeLow = -1;  // default: data.size()
  uint8_t creatorSystem = 2;
  int64_t contentCrc = -1;  // default: CRC-32 of data
  uint32_t dosModTime = 0x5A8E6B3C;
  uint8_t neededVersion = 29;
  uint8_t packingMethod = '0';
  int nameLengthOverride = -1;
  uint32_t attributes = 0x20;
  uint32_t packedSizeHigh = 0, unpackedSizeHigh = 0;  // with flag 0x0100
  Bytes serviceData;
  Bytes salt;           // with flag 0x0400
  Bytes extendedTimes;  // with flag 0x1000
  Bytes trailing;       // bytes after the parsed fields (flag 0x0008: outside the CRC)
  bool corruptCrc = false;
  int headerSizeOverride = -1;

  Block HeaderBlock() const {
    Block b;
    b.type = type;
    b.flags = flags;
    b.corruptCrc = corruptCrc;
    b.headerSizeOverride = headerSizeOverride;
    Bytes& o = b.body;
    PutU32(o, packedSizeLow >= 0 ? uint32_t(packedSizeLow) : uint32_t(data.size()));
    PutU32(o, unpackedSizeLow >= 0 ? uint32_t(unpackedSizeLow) : uint32_t(data.size()));
    o.push_back(creatorSystem);
    PutU32(o, contentCrc >= 0 ? uint32_t(contentCrc) : kav::Crc32(data.data(), data.size()));
    PutU32(o, dosModTime);
    o.push_back(neededVersion);
    o.push_back(packingMethod);
    PutU16(o, nameLengthOverride >= 0 ? uint32_t(nameLengthOverride) : uint32_t(storedName.size()));
    PutU32(o, attributes);
    if (flags & 0x0100) {
      PutU32(o, packedSizeHigh);
      PutU32(o, unpackedSizeHigh);
    }
    Append(o, storedName);
    Append(o, serviceData);
    if (flags & 0x0400) Append(o, salt);
    if (flags & 0x1000) Append(o, extendedTimes);
    if (flags & 0x0008) b.crcEnd = int(7 + o.size());
    Append(o, trailing);
    return b;
  }
  Bytes Build() const {
    Bytes out = HeaderBlock().Build();
    Append(out, data);
    return out;
  }
};

inline Entry FileEntry(const std::string& name, const std::string& content) {
  Entry e;
  e.storedName = name;
  e.data.assign(content.begin(), content.end());
  return e;
}
inline Entry ServiceEntry(const std::string& name, const std::string& content) {
  Entry e = FileEntry(name, content);
  e.type = 0x7A;
  e.creatorSystem = 0;
  e.attributes = 0;
  return e;
}

inline Block EndBlock(uint16_t flags = 0) {
  Block b;
  b.type = 0x7B;
  b.flags = flags;
  if (flags & 0x0002) PutU32(b.body, 0xDEADBEEF);
  if (flags & 0x0008) PutU16(b.body, 7);
  return b;
}

// Marker, main header, then the given pieces.
inline Bytes Archive(const std::vector<Bytes>& blocks, uint16_t mainFlags = 0) {
  Bytes a = kMarker;
  Append(a, MainBlock(mainFlags).Build());
  for (const Bytes& b : blocks) Append(a, b);
  return a;
}

// ---- AES-128 encryption (the tests' own; the module only decrypts) -------

class AesEncryptor {
 public:
  AesEncryptor(const uint8_t key[16], const uint8_t iv[16]) {
    sbox_ = kav::AesSbox();
    std::memcpy(chain_, iv, 16);
    std::memcpy(rk_[0], key, 16);
    uint8_t rcon = 1;
    for (int r = 1; r <= 10; ++r) {
      uint8_t t[4] = {sbox_[rk_[r - 1][13]], sbox_[rk_[r - 1][14]], sbox_[rk_[r - 1][15]],
                      sbox_[rk_[r - 1][12]]};
      t[0] ^= rcon;
      rcon = Xtime(rcon);
      for (int i = 0; i < 16; ++i) {
        rk_[r][i] = rk_[r - 1][i] ^ (i < 4 ? t[i] : rk_[r][i - 4]);
      }
    }
  }
  void CbcEncrypt(uint8_t* data, size_t length) {
    for (size_t off = 0; off + 16 <= length; off += 16) {
      uint8_t s[16];
      for (int i = 0; i < 16; ++i) s[i] = data[off + i] ^ chain_[i];
      EncryptBlock(s);
      std::memcpy(data + off, s, 16);
      std::memcpy(chain_, s, 16);
    }
  }

 private:
  static uint8_t Xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }
  void EncryptBlock(uint8_t s[16]) {
    for (int i = 0; i < 16; ++i) s[i] ^= rk_[0][i];
    for (int r = 1; r <= 10; ++r) {
      uint8_t t[16];
      for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) t[4 * c + row] = sbox_[s[4 * ((c + row) % 4) + row]];
      }
      if (r != 10) {
        for (int c = 0; c < 4; ++c) {
          uint8_t* col = t + 4 * c;
          uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
          uint8_t all = a0 ^ a1 ^ a2 ^ a3;
          col[0] ^= all ^ Xtime(a0 ^ a1);
          col[1] ^= all ^ Xtime(a1 ^ a2);
          col[2] ^= all ^ Xtime(a2 ^ a3);
          col[3] ^= all ^ Xtime(a3 ^ a0);
        }
      }
      for (int i = 0; i < 16; ++i) s[i] = t[i] ^ rk_[r][i];
    }
  }
  const uint8_t* sbox_;
  uint8_t chain_[16];
  uint8_t rk_[11][16];
};

// The caller's password for the reader (the run's, taken as final), as
// kavpack's list command gives it.
inline bool GivePassword(kav::ArchiveReader& reader, const std::string& text) {
  reader.UseGivenPassword();
  return kav::Password().Set(text.data(), text.size());
}

// An encrypted header as stored: salt, then the header padded to 16 and
// encrypted; the block's data follows unencrypted by this function.
inline Bytes EncryptHeader(const Bytes& header, const std::string& password, const Bytes& salt,
                           bool newScheme = true) {
  uint8_t key[16], iv[16];
  EXPECT_TRUE(kav::DeriveKeyFromPassword(password.c_str(), salt.data(), newScheme, key, iv));
  Bytes padded = header;
  while (padded.size() % 16) padded.push_back(0xA5);
  AesEncryptor aes(key, iv);
  aes.CbcEncrypt(padded.data(), padded.size());
  Bytes out = salt;
  Append(out, padded);
  return out;
}

// ---- Files and the front end ------------------------------------------

class TempFile {
 public:
  explicit TempFile(const Bytes& content) {
    static int serial = 0;
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = (std::filesystem::temp_directory_path() /
             ("kav_reader_" + std::to_string(stamp) + "_" + std::to_string(++serial)))
                .string();
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    EXPECT_TRUE(out.good());
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

inline Bytes ReadWholeFile(const char* path) {
  Bytes out;
  FILE* f = std::fopen(path, "rb");
  if (!f) return out;
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
  std::fclose(f);
  return out;
}

// Records log lines and answers the password prompt with a fixed text.
class RecordingUi : public kav::SilentInterface {
 public:
  void AppendLog(const char* text, bool isError) override {
    (isError ? errors : lines).push_back(text);
  }
  void PumpOneMessage() override { ++pumps; }
  void SetProgress(uint64_t total, uint64_t done) override {
    lastTotal = total;
    lastDone = done;
  }
  bool AskPassword(kav::PasswordKind kind, const char* name) override {
    ++passwordAsks;
    lastKind = kind;
    askedFor = name;
    if (!answers.empty()) {
      password = answers.front();
      answers.erase(answers.begin());
    }
    if (password.empty()) return false;
    return kav::Password().Set(password.data(), password.size());
  }
  std::vector<std::string> errors, lines;
  std::string password;
  std::vector<std::string> answers;  // given in turn before `password`
  std::string askedFor;
  kav::PasswordKind lastKind = kav::PasswordKind::File;
  int passwordAsks = 0;
  int pumps = 0;
  uint64_t lastTotal = 0, lastDone = 0;
};

// Installs a RecordingUi and a fresh run for each test.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { kav::g_errors.Reset(); }

  int Code() const { return kav::g_errors.processResult; }
  std::string OnlyError() const { return ui.errors.size() == 1 ? ui.errors[0] : "<" + std::to_string(ui.errors.size()) + " errors>"; }

  RecordingUi ui;
  kav::RunRecord<kav::RunStatus> runStatus_;
  kav::RunRecord<kav::PasswordHolder> runPassword_;

 private:
  kav::FrontEndScope front_{&ui};
};

}  // namespace kavtest

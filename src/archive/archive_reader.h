// The reading side of the archive block format: the block layouts, the
// decoded header records, HeaderBuffer (one header on its way from the file
// to the parser) and ArchiveReader (the archive file, read header by header).
//
// Every number in the format is little-endian. A header is never trusted:
// lengths are checked before use, bytes a header claims but the file does not
// hold read as zeros, and nothing outside the header's own bytes is parsed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/byte_array.h"
#include "crypt/aes.h"
#include "extract/data_pipe.h"
#include "platform/disk_file.h"
#include "platform/run_state.h"
#include "platform/time_record.h"

namespace kav {

// ---- Format constants --------------------------------------------------

// "Kav!" 1A 07 00: the first 7 bytes of every archive (see archive/marker.h).
constexpr size_t kMarkerSize = 7;

// The marker is searched for in the first kMarkerSearchSpan bytes of a file
// (the self-extractor module in front of it is smaller than that).
constexpr size_t kMarkerSearchBuffer = 0x80000;
constexpr size_t kMarkerSearchRead = kMarkerSearchBuffer - 16;       // 524,272
constexpr size_t kMarkerSearchSpan = kMarkerSize + kMarkerSearchRead;  // 524,279

constexpr size_t kBlockPrefixSize = 7;
constexpr size_t kMainHeaderFixedSize = 13;
// Headers from this distance after the marker's start on are encrypted when
// the archive encrypts its headers (marker plus a 13-byte main header).
constexpr size_t kFirstEncryptedBlockOffset = kMarkerSize + kMainHeaderFixedSize;  // 20
constexpr size_t kEntryFixedSize = 32;  // file/service header up to the name
constexpr size_t kMaxStoredNameBytes = 4095;
constexpr size_t kSaltBytes = 8;
constexpr uint8_t kMaxCipherVersion = 36;

// Block types.
constexpr uint8_t kMainBlock = 0x73;
constexpr uint8_t kFileBlock = 0x74;
constexpr uint8_t kOldCommentBlock = 0x75;
constexpr uint8_t kServiceBlock = 0x7A;
constexpr uint8_t kEndBlock = 0x7B;

// Flag of any block type the reader does not parse: a u32 count of data bytes
// after the header follows the prefix.
constexpr uint16_t kBlockHasExtraData = 0x8000;

// Main header flags.
constexpr uint16_t kMainVolume = 0x0001;
constexpr uint16_t kMainOldComment = 0x0002;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainNewNumbering = 0x0010;
constexpr uint16_t kMainEncryptedHeaders = 0x0080;
constexpr uint16_t kMainFirstVolume = 0x0100;
constexpr uint16_t kMainCipherVersion = 0x0200;

// File and service header flags.
constexpr uint16_t kEntrySplitBefore = 0x0001;   // data continues from the previous volume
constexpr uint16_t kEntrySplitAfter = 0x0002;    // data continues in the next volume
constexpr uint16_t kEntryEncrypted = 0x0004;
constexpr uint16_t kEntryExtraBytes = 0x0008;    // trailing bytes outside the header CRC
constexpr uint16_t kEntrySolid = 0x0010;
constexpr uint16_t kEntryDirectoryMask = 0x00E0;  // all three set: a folder
constexpr uint16_t kEntryLargeSizes = 0x0100;
constexpr uint16_t kEntryUnicodeName = 0x0200;
constexpr uint16_t kEntrySalt = 0x0400;
constexpr uint16_t kEntryVersionSuffix = 0x0800;
constexpr uint16_t kEntryExtendedTimes = 0x1000;

// End header flags.
constexpr uint16_t kEndNextVolume = 0x0001;
constexpr uint16_t kEndDataCrc = 0x0002;
constexpr uint16_t kEndZeroTail = 0x0004;  // only consulted for encrypted headers
constexpr uint16_t kEndVolumeIndex = 0x0008;

// Attribute bit of a volume label entry (hosts 0..2).
constexpr uint32_t kHostAttrVolumeLabel = 0x08;

// ---- Decoded header records ------------------------------------------------

struct BlockPrefix {
  uint16_t headerCrc16 = 0;
  uint8_t blockType = 0;
  uint16_t blockFlags = 0;
  uint16_t headerSize = 0;
};

struct MainBlockHeader {
  uint16_t headerCrc16 = 0;
  uint8_t blockType = kMainBlock;
  uint16_t blockFlags = 0;
  uint16_t headerSize = kMainHeaderFixedSize;
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint8_t cipherVersion = 0;  // 0 unless kMainCipherVersion
};

struct EndBlockHeader {
  uint16_t headerCrc16 = 0;
  uint8_t blockType = kEndBlock;
  uint16_t blockFlags = 0;
  uint32_t archiveDataCrc = 0;
  uint16_t volumeIndex = 0;
};

// A file (0x74) or service (0x7A) block header.
struct EntryHeader {
  uint16_t headerCrc16 = 0;
  uint8_t blockType = 0;
  uint16_t blockFlags = 0;
  uint16_t headerSize = 0;
  uint32_t packedSizeLow = 0;
  uint32_t unpackedSizeLow = 0;
  uint8_t creatorSystem = 0;
  uint32_t contentCrc = 0;
  uint32_t dosModTime = 0;
  uint8_t neededVersion = 0;
  uint8_t packingMethod = 0;
  uint16_t nameLength = 0;
  uint32_t attributes = 0;
  uint32_t packedSizeHigh = 0;
  uint32_t unpackedSizeHigh = 0;
  // OEM code page, backslashes as separators, at most 1023 characters.
  char name[kNameCapacity] = {};
  // Empty when the entry has no Unicode name.
  char16_t wideName[kNameCapacity] = {};
  ByteArray serviceData;  // service blocks: the data kept in the header
  uint8_t entrySalt[kSaltBytes] = {};
  TimeRecord modifiedAt, createdAt, accessedAt, archivedAt;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;

  bool Has(uint16_t flag) const { return (blockFlags & flag) != 0; }
};

// Entry predicates.
inline bool IsDirectoryEntry(const EntryHeader& h) {
  return (h.blockFlags & kEntryDirectoryMask) == kEntryDirectoryMask;
}
inline bool IsVolumeLabelEntry(const EntryHeader& h) {
  return h.creatorSystem <= 2 && (h.attributes & kHostAttrVolumeLabel) != 0;
}
// Attribute words of hosts other than 0..2 mean nothing here: such entries get
// a plain folder or file attribute.
void NormaliseHostAttributes(EntryHeader& h);

// Decodes the packed Unicode form of a name (the bytes after the zero that
// ends the OEM name). oemName must be readable for limit bytes; out holds
// limit units and is always terminated.
void DecodePackedUnicodeName(const char* oemName, const uint8_t* packed, size_t packedCount,
                             char16_t* out, size_t limit);

class ArchiveReader;

// ---- HeaderBuffer ---------------------------------------------------------

// One header on its way from the file to the parser. Take* never read past
// `filled`: bytes the header does not have read as zeros.
class HeaderBuffer {
 public:
  // Prepares for a new header read from source, decrypted by decryptor when
  // given (its chain must already be set up for this header).
  void Begin(ArchiveReader* source, AesDecryptor* decryptor);

  // Makes n more header bytes available; returns how many became available.
  size_t Fill(size_t n);

  uint8_t TakeU8();
  uint16_t TakeU16();
  uint32_t TakeU32();
  // Copies count bytes to out (zeros for the bytes that are not there).
  void TakeBytes(void* out, size_t count);
  // Advances the cursor without copying.
  void Skip(size_t count);

  // Low 16 bits of the CRC-32 of the header from offset 2 up to `filled`,
  // or up to `cursor` when upToCursor; 0 with 2 bytes or fewer.
  uint16_t HeaderChecksum(bool upToCursor) const;

  // Bytes decrypted beyond `filled` (the padding of an encrypted header).
  size_t Surplus() const { return decrypted - filled; }
  size_t Remaining() const { return cursor < filled ? filled - cursor : 0; }

  ByteArray bytes;
  ArchiveReader* source = nullptr;
  size_t filled = 0;
  size_t cursor = 0;
  size_t decrypted = 0;  // with a decryptor: bytes read and decrypted so far
  AesDecryptor* decryptor = nullptr;
};

// ---- ArchiveReader --------------------------------------------------------

// The password field the reader uses for encrypted headers and service data.
// By default the reader's own buffer; the extraction driver points it at the
// run's options.
struct PasswordField {
  char* text = nullptr;
  size_t capacity = 0;
};

class ArchiveReader : public DiskFile {
 public:
  ArchiveReader();
  ~ArchiveReader() override;

  void UsePasswordField(char* text, size_t capacity);
  const char* Password() const { return password.text; }

  // Opens the file (109 on failure) and checks it without tolerance for a
  // bad main header CRC (120 and the file closed on failure).
  bool OpenArchiveFile(const char* name, const char16_t* wideName);
  // Finds the marker, checks the main header, scans the leading service
  // blocks. On success the file stands at the first block after the main
  // header.
  bool ValidateArchive(bool tolerateBadMainCrc);
  // ValidateArchive; on failure message 120 and Abort with code 2.
  void ValidateArchiveOrAbort(bool tolerateBadMainCrc);

  // Reads the header at the current position. Returns the header bytes read,
  // 0 at the end of the archive or when the walk cannot go on.
  size_t LoadNextHeader();
  void SkipToBlockEnd();

  // Reads headers until one of blockType (result: its size); 0 at the end or
  // at an end block when another type is sought.
  size_t ScanForBlockType(uint8_t blockType);
  // Reads headers until a service block named exactly name; 0 at the end.
  size_t ScanForServiceName(const char* name);
  // Fills out with the comment text (no terminator); true when at least one
  // byte was read. The file position is unchanged.
  bool LoadArchiveComment(ByteArray& out);
  // Unpacks the data of the service block just read into memory (resized to
  // its unpacked size) or into file. Exactly one of the two is given.
  bool UnpackServiceData(ByteArray* memory, DiskFile* file);

  // The display name of the archive (for messages).
  const char* ArchiveName() const { return name; }

  PasswordField password;
  char ownPassword[128] = {};  // 127 characters and a terminator
  AesDecryptor headerDecryptor;
  uint8_t blockSalt[kSaltBytes] = {};
  uint8_t marker[kMarkerSize] = {};
  uint8_t lastBlockType = 0;
  BlockPrefix prefix;
  MainBlockHeader mainHeader;
  EntryHeader fileHeader;
  EntryHeader serviceHeader;
  EndBlockHeader endHeader;
  uint64_t blockStart = 0;
  uint64_t blockEnd = 0;
  uint32_t markerOffset = 0;
  bool isSolid = false;
  bool hasComment = false;
  bool encryptedHeaders = false;
  bool headerDamaged = false;
  uint16_t computedHeaderCrc = 0;

  // The pipe for comment and service data (reset before each use).
  DataPipe pipe;
  HeaderBuffer header;

 private:
  bool FindMarker();
  void ParseMainHeader();
  void ParseEndHeader();
  void ParseEntryHeader(EntryHeader& h, bool isService);
  void ReadName(EntryHeader& h);
  void ReadExtendedTimes(EntryHeader& h);
  bool EndBlockTailIsZero();
  bool SetUpHeaderDecryption();
  void ReportCorrupt(const char* what, int code);
  void ScanLeadingServiceBlocks();

  bool headerIsEncrypted_ = false;  // the header being read
  uint64_t knownSize_ = 0;          // the file's length, as last asked
  uint32_t knownSizeSerial_ = ~0u;  // reopenSerial when it was asked
};

}  // namespace kav

// The reading side of the archive block format: the block layouts, the
// decoded header records, HeaderBuffer (one header on its way from the file
// to the parser) and ArchiveReader (reads its archive file header by header
// and shows what it read through a read-only BlockView).
//
// Every number in the format is little-endian. A header is never trusted:
// lengths are checked before use, bytes a header claims but the file does not
// hold read as zeros, and nothing outside the header's own bytes is parsed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/grow_array.h"
#include "format/kav_format.h"
#include "crypt/aes.h"
#include "archive/data_pipe.h"
#include "platform/disk_file.h"
#include "platform/fs.h"
#include "platform/name_capacity.h"
#include "platform/run_status.h"
#include "platform/time_record.h"

namespace kav {

// The format's numbers (kav::format) are used here unqualified.
using namespace format;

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
  // The mode the entry had on a Unix host, kept when its attribute word is
  // normalised; kNoUnixMode for entries of other hosts.
  uint32_t unixMode = kNoUnixMode;
  uint32_t packedSizeHigh = 0;
  uint32_t unpackedSizeHigh = 0;
  // OEM code page, backslashes as separators, at most 1023 characters.
  char name[kNameCapacity] = {};
  // Empty when the entry has no Unicode name.
  char16_t wideName[kNameCapacity] = {};
  GrowArray<uint8_t> serviceData;  // service blocks: the data kept in the header
  uint8_t entrySalt[kSaltBytes] = {};
  TimeRecord modifiedAt, createdAt, accessedAt, archivedAt;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;

  bool Has(uint16_t flag) const { return (blockFlags & flag) != 0; }
  // The archiver did not have the size (written as 0xFFFFFFFF without large
  // sizes; read as "very large"): the data decides where the entry ends.
  bool SizeUnknown() const { return !Has(kEntryLargeSizes) && unpackedSizeHigh == 0x7FFFFFFF; }
};

// Entry predicates.
inline bool IsDirectoryEntry(const EntryHeader& h) {
  return (h.blockFlags & kEntryDirectoryMask) == kEntryDirectoryMask;
}
inline bool IsVolumeLabelEntry(const EntryHeader& h) {
  return h.creatorSystem <= 2 && (h.attributes & kHostAttrVolumeLabel) != 0;
}
// Attribute words of hosts other than 0..2 mean nothing here: such entries get
// a plain folder or file attribute. The word of a Unix host is its mode, which
// stays in unixMode for the backends that can apply it.
void NormaliseHostAttributes(EntryHeader& h);

// Decodes the packed Unicode form of a name (the bytes after the zero that
// ends the OEM name). oemName must be readable for limit bytes; out holds
// limit units and is always terminated.
void DecodePackedUnicodeName(const char* oemName, const uint8_t* packed, size_t packedCount,
                             char16_t* out, size_t limit);

class ArchiveReader;
class PackedStream;

// ---- HeaderBuffer ---------------------------------------------------------

// One header on its way from the file to the parser. Take* never read past
// `filled`: bytes the header does not have read as zeros.
class HeaderBuffer {
 public:
  // Prepares for a new header read from source, decrypted by decryptor when
  // given (its chain must already be set up for this header).
  void Begin(DiskFile* source, AesDecryptor* decryptor);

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

  GrowArray<uint8_t> bytes;
  DiskFile* source = nullptr;
  size_t filled = 0;
  size_t cursor = 0;
  size_t decrypted = 0;  // with a decryptor: bytes read and decrypted so far
  AesDecryptor* decryptor = nullptr;
};

// ---- ArchiveReader --------------------------------------------------------

// The most service data a use can need in memory. The comment holds the
// script with its texts; a self-relative security descriptor is a header,
// two SIDs and two ACLs of at most 64 KB; a stream kept as an extended
// attribute can hold no more than an attribute value can.
constexpr uint32_t kCommentLimit = 1u << 20;
constexpr uint32_t kSecurityDescriptorLimit = 20 + 2 * 68 + 2 * 65535;
constexpr uint32_t kStreamAttributeLimit = 65536;

// What the reader has read, for its callers to look at: the archive's main
// header and traits, and the block the reader stands on. The last header of
// each kind stays until the next one of its kind is read.
struct BlockView {
  // The archive.
  MainBlockHeader main;
  uint32_t markerOffset = 0;  // where the archive starts in its file
  bool isSolid = false;
  bool hasComment = false;
  bool encryptedHeaders = false;
  bool headerDamaged = false;  // a damaged header was met on the way

  // The block last read.
  uint8_t type = 0;
  uint64_t start = 0;  // offset of its header
  uint64_t end = 0;    // offset after its header and data
  uint16_t computedHeaderCrc = 0;
  BlockPrefix prefix;
  EntryHeader file;     // of the last file block
  EntryHeader service;  // of the last service block
  EndBlockHeader endBlock;
};

class ArchiveReader {
 public:
  ArchiveReader();
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  const BlockView& Block() const { return view_; }

  // Encrypted headers and service data use the run's password (Password()).
  // The first encrypted header takes it, asking for it when the run has
  // none; a wrong one is asked for again. After this call the run's password
  // counts as taken already: the caller's last word, so that a wrong one
  // fails the headers instead of being asked for.
  void UseGivenPassword() { passwordTaken_ = true; }
  // Encrypted headers without a password end the walk instead of asking for
  // one (the reader closes the file).
  void NeverAskPassword() { mayAskPassword_ = false; }

  // The archive file. Another volume of a set is opened into the same reader.
  bool OpenExisting(const char* name, const char16_t* wideName = nullptr) {
    return file_.OpenExisting(name, wideName);
  }
  bool OpenExistingOrReport(const char* name, const char16_t* wideName = nullptr) {
    return file_.OpenExistingOrReport(name, wideName);
  }
  bool IsOpen() const { return file_.IsOpen(); }
  bool Release() { return file_.Release(); }
  void MoveTo(int64_t offset) { file_.MoveTo(offset); }
  uint64_t Position() { return file_.Position(); }
  uint64_t SizeOnDisk() { return file_.SizeOnDisk(); }
  // Failed reads and seeks say nothing (a probe of a file that may not be an archive).
  void QuietErrors() { file_.reportErrors = false; }
  // For the packed data of an entry and the volume switch.
  DiskFile& File() { return file_; }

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
  // Extraction's form of the file entry just read: its narrow name in the
  // ANSI code page, its host attributes normalised (NormaliseHostAttributes).
  // Once per header read.
  void PrepareFileEntry();

  // Reads headers until one of blockType (result: its size); 0 at the end or
  // at an end block when another type is sought.
  size_t ScanForBlockType(uint8_t blockType);
  // Reads headers until a service block named exactly name; 0 at the end.
  size_t ScanForServiceName(const char* name);
  // Fills out with the comment text (no terminator); true when at least one
  // byte was read. The file position is unchanged.
  bool LoadArchiveComment(GrowArray<uint8_t>& out);
  // Unpacks the data of the service block just read into memory or into
  // file (exactly one of the two is given). Memory grows as data is decoded
  // and holds at most memoryLimit bytes, the most the block's use can need:
  // a larger unpacked size, data beyond it or data that ends short of it is
  // damage (code 3, false), found without allocating what a header claims.
  bool UnpackServiceData(GrowArray<uint8_t>* memory, DiskFile* file, uint32_t memoryLimit = 0);

  // The display name of the archive (for messages).
  const char* ArchiveName() const { return file_.name; }
  const char16_t* ArchiveWideName() const { return file_.wideName; }

 private:
  bool FindMarker();
  void ParseMainHeader();
  void ParseEndHeader();
  void ParseEntryHeader(EntryHeader& h, bool isService);
  void ReadName(EntryHeader& h);
  void ReadExtendedTimes(EntryHeader& h);
  bool EndBlockTailIsZero();
  bool SetUpHeaderDecryption();
  size_t LoadNextHeaderOnce();
  void ReportCorrupt(const char* what, int code);
  void ScanLeadingServiceBlocks();
  // The continuation of a file entry in the next volume comes with its
  // attributes normalised as the first part's were.
  void NormaliseFileHostAttributes() { NormaliseHostAttributes(view_.file); }
  friend bool SwitchToNextVolume(ArchiveReader& reader, PackedStream* stream);

  DiskFile file_;
  BlockView view_;
  bool mayAskPassword_ = true;
  bool passwordTaken_ = false;  // the run's password is used for this archive's headers
  AesDecryptor headerDecryptor_;
  uint8_t blockSalt_[kSaltBytes] = {};
  uint8_t marker_[kMarkerSize] = {};
  // The pipe for comment and service data (reset before each use).
  DataPipe pipe_;
  HeaderBuffer header_;

  bool headerIsEncrypted_ = false;  // the header being read
  bool headerPasswordAsked_ = false;  // by the header being read
  bool headerPasswordWrong_ = false;  // its CRC failed: ask again
  uint64_t knownSize_ = 0;          // the file's length, as last asked
  uint32_t knownSizeSerial_ = ~0u;  // reopenSerial when it was asked
};

}  // namespace kav

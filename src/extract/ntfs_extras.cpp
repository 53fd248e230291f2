/*
 * Applies the NTFS service blocks that follow a file entry to the file just written.
 * ApplyNtfsBlock dispatches on the block's name: "ACL" goes to ApplySecurity, "STM" goes to
 * ApplyStream, and any other name is ignored. Security descriptors are set only where the system
 * has NTFS streams, and privileges are requested at most once per process through two file-level
 * flags. A stream is written either as "file:stream" or, without NTFS streams, as an extended
 * attribute. Failures record Minor; a stream path that is too long records BadChecksum.
 */
#include "extract/ntfs_extras.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "extract/extract_session.h"
#include "platform/charset.h"
#include "platform/disk_file.h"
#include "platform/error_sink.h"
#include "platform/extract_os.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace kav {
namespace {

// Set on the first call, so the privilege request is never repeated even when it failed; its
// result stays in g_securityPrivilegeHeld.
bool g_privilegesTried = false;
bool g_securityPrivilegeHeld = false;

constexpr uint32_t kReadOnly = 1;
constexpr size_t kMaxStreamPath = 1026;

// Without NTFS streams the content is kept as an extended attribute named
// after the stream (without the leading colon and a trailing ":$DATA").
void ApplyStreamAsAttribute(ArchiveReader& archive, const char* name, const char16_t* stream) {
  char streamName[kNameCapacity];
  if (!WideToAnsi(stream, streamName, sizeof streamName)) return;
  char* start = streamName[0] == ':' ? streamName + 1 : streamName;
  size_t n = std::strlen(start);
  // Strips the suffix, e.g. ":info:$DATA" becomes start "info:$DATA", n=10, cut at index 4, giving
  // "info".
  if (n >= 6 && std::strcmp(start + n - 6, ":$DATA") == 0) start[n - 6] = 0;
  // A name that is empty after stripping writes no attribute and leaves the service data unread.
  if (start[0] == 0) return;
  GrowArray<uint8_t> data;
  if (!archive.UnpackServiceData(&data, nullptr, kStreamAttributeLimit)) return;
  if (!os::WriteStreamAttribute(name, start, data.Data(), data.Size()))
    g_errors.RecordCode(Minor);
}

}  // namespace

void EnablePrivileges() {
  if (g_privilegesTried) return;
  g_privilegesTried = true;
  g_securityPrivilegeHeld = os::RequestSecurityPrivileges();
}

void ApplyNtfsBlock(ArchiveReader& archive, const char* name,
                    const char16_t* wideName) {
  const char* block = archive.Block().service.name;
  if (std::strcmp(block, "ACL") == 0)
    ApplySecurity(archive, name, wideName);
  else if (std::strcmp(block, "STM") == 0)
    ApplyStream(archive, name, wideName);
}

void ApplySecurity(ArchiveReader& archive, const char* name, const char16_t* wideName) {
  // Descriptors exist only on NTFS; elsewhere they are passed over silently.
  if (!os::HasNtfsStreams()) return;
  GrowArray<uint8_t> descriptor;
  if (!archive.UnpackServiceData(&descriptor, nullptr, kSecurityDescriptorLimit)) return;
  EnablePrivileges();
  // The wider information set is asked for only when the privilege request succeeded.
  uint32_t information = g_securityPrivilegeHeld ? 15 : 7;
  if (!os::SetSecurityDescriptor(name, wideName, information, descriptor.Data(),
                                 descriptor.Size()))
    g_errors.RecordCode(Minor);
}

void ApplyStream(ArchiveReader& archive, const char* name, const char16_t* wideName) {
  const GrowArray<uint8_t>& data = archive.Block().service.serviceData;
  // The service data holds the stream name as little-endian UTF-16 bytes; an odd trailing byte is
  // dropped by the division.
  size_t units = data.Size() / 2;
  char16_t streamName[kNameCapacity] = {};
  // Capped at kNameCapacity-1 so the terminator always fits.
  size_t take = units < kNameCapacity - 1 ? units : kNameCapacity - 1;
  if (take) LeBytesToWide(data.Data(), streamName, take);
  streamName[take] = 0;

  if (!os::HasNtfsStreams()) {
    ApplyStreamAsAttribute(archive, name, streamName);
    return;
  }

  // Two spare units beyond kMaxStreamPath; the check below keeps length+units below 1026 so the
  // terminator fits.
  char16_t streamPath[kMaxStreamPath + 2] = {};
  if (wideName && wideName[0])
    WideCopy(streamPath, wideName, kNameCapacity);
  else
    AnsiToWide(name, streamPath, kNameCapacity);
  size_t length = WideLength(streamPath);
  // A one-character name such as "a" becomes ".\a", length 3.
  if (length == 1) {
    // ".\a" so that the single character is not read as a drive letter.
    streamPath[2] = streamPath[0];
    streamPath[0] = u'.';
    streamPath[1] = u'\\';
    streamPath[3] = 0;
    length = 3;
  }
  // E.g. a 1000-unit path plus a 30-unit stream name gives 1030 >= 1026, so nothing is written.
  if (length + units >= kMaxStreamPath) {
    g_errors.RecordCode(BadChecksum);
    return;
  }
  // Appends the raw stream name, which is expected to begin with ':', directly after the file
  // name.
  LeBytesToWide(data.Data(), streamPath + length, units);
  streamPath[length + units] = 0;

  FoundEntry found;
  bool haveFile = FindOne(name, wideName, found);
  bool readOnlyCleared = false;
  // A read-only file would refuse the new stream, so the flag is cleared first and the original
  // attributes are restored at the end.
  if (haveFile && (found.attributes & kReadOnly)) {
    WriteAttributes(name, wideName, found.attributes & ~kReadOnly);
    readOnlyCleared = true;
  }

  char narrowStream[kNameCapacity];
  if (!WideToAnsi(streamPath, narrowStream, sizeof narrowStream)) narrowStream[0] = 0;
  DiskFile stream;
  if (stream.CreateFreshOrReport(narrowStream, streamPath)) {
    // The stream is kept only when unpacking succeeded.
    if (archive.UnpackServiceData(nullptr, &stream)) stream.Release();
  }
  DiskFile file;
  // The times come from the lookup made before the stream was written.
  if (haveFile && file.OpenExisting(name, wideName, true, true)) {
    // Writing a stream touches the file's times: put them back.
    TimeRecord modified = TimeFromFileTime(found.writeTime);
    TimeRecord created = TimeFromFileTime(found.creationTime);
    TimeRecord accessed = TimeFromFileTime(found.accessTime);
    file.StampTimes(&modified, &created, &accessed);
  }
  if (readOnlyCleared) WriteAttributes(name, wideName, found.attributes);
}

}  // namespace kav

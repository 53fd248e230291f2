// Multi-volume sets: the names of the volumes that follow one another, and
// moving an archive reader from one volume of a set to the next.
#pragma once
#include <cstddef>

namespace kav {

class ArchiveReader;
class PackedStream;

// Turns the name of one volume into the name of the next, in place (path
// holds kNameCapacity bytes). legacyNaming: the older scheme, where the
// extension counts .k00, .k01, ... .k99, .l00; otherwise the counter in
// front of the extension counts up (name.part9.kav, name.part10.kav). An
// executable first volume (.exe, .sfx, or no extension) continues as ".kav".
// False, and path unchanged, when the next name would not fit 1023
// characters.
bool AdvanceVolumeName(char* path, bool legacyNaming);

// The offset of the last digit of the newer scheme's volume counter in path
// (0 when the path has no digit).
size_t VolumeCounterPosition(const char* path);

// Closes the reader's current volume, opens the next one and positions it
// (at the continuation of the block it stood on). stream: the packed stream
// of the entry being read, or null.
// True when the reader now stands in the next volume; false when the user
// gave up, the reader then being back in the previous volume where it was.
bool SwitchToNextVolume(ArchiveReader& reader, PackedStream* stream);

}  // namespace kav

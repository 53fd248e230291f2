// Moving an archive reader from one volume of a set to the next.
#pragma once

namespace kav {

class ArchiveReader;
class DataPipe;

// Closes the reader's current volume, opens the next one and positions it
// (at the continuation of the block it stood on). pipe: the data pipe of the
// entry being read, or null; commandLetter: the run's command character.
// True when the reader now stands in the next volume; false when the user
// gave up, the reader then being back in the previous volume where it was.
bool SwitchToNextVolume(ArchiveReader& reader, DataPipe* pipe, char commandLetter);

}  // namespace kav

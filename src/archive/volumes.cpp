#include "archive/volumes.h"

namespace kav {

// Placeholder until multi-volume reading is in: no next volume can be had.
bool SwitchToNextVolume(ArchiveReader&, DataPipe*, char) { return false; }

}  // namespace kav

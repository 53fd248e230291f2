// The archive marker "Kav!" 1A 07 00. The module finds its archive by the
// first marker in its own file, so the module itself must never contain those
// bytes: the marker is kept masked and unmasked only at run time.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

// The first count bytes (at most 7) of the marker.
void CopyArchiveMarker(uint8_t* out, size_t count);
// True when p starts with the first count bytes of the marker.
bool MatchesArchiveMarker(const uint8_t* p, size_t count);

// The 13-byte marker that starts a translation block ("**" "*messages**"),
// kept masked for the same reason.
constexpr size_t kMessagesMarkerSize = 13;
bool MatchesMessagesMarker(const uint8_t* p);

}  // namespace kav

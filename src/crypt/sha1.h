// SHA-1 (FIPS 180-1) as the password key derivation uses it.
//
// One behaviour is our own and archives depend on it: when Sha1Update is
// called with keepInput clear, every whole 64-byte block that it takes straight
// from the caller's bytes (the blocks after the ones needed to fill the
// context's partial buffer) is compressed in place, and afterwards holds the
// message schedule words W[64]..W[79], each stored as a little-endian 32-bit
// number. Blocks assembled in the context's own buffer never touch the
// caller's bytes. With keepInput set the caller's bytes are left alone. The
// digest is the same either way; the older key scheme hashes its input
// repeatedly without keepInput, so long inputs change from round to round and
// that change is part of the derived key.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

struct Sha1 {
  uint32_t state[5];   // h0..h4
  uint64_t bitCount;   // message length so far, in bits
  uint8_t buffer[64];  // partial block
};

void Sha1Init(Sha1& ctx);

// Hashes count bytes. With keepInput clear, whole blocks taken straight from
// data are rewritten as described above (so data must be writable).
void Sha1Update(Sha1& ctx, uint8_t* data, size_t count, bool keepInput);

// Hashes count bytes and never writes to them.
void Sha1Update(Sha1& ctx, const void* data, size_t count);

// Pads, gives the five state words h0..h4 and wipes the context. keepInput
// only concerns caller bytes, and the padding never comes from the caller, so
// the flag has no effect here; it is taken for symmetry with Sha1Update.
void Sha1Final(Sha1& ctx, uint32_t digest[5], bool keepInput = true);

// The 20-byte digest: h0..h4, each big-endian.
void Sha1DigestBytes(const uint32_t digest[5], uint8_t out[20]);

}  // namespace kav

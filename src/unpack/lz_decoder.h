// LzDecoder: turns the packed data of one entry of compression version 29 or
// 36 into its bytes. The stream is a sequence of blocks: LZ blocks coded with
// four canonical Huffman alphabets, and PPMd blocks. Both may carry filter
// records that transform a stretch of output before it leaves the decoder.
// Output collects in a 4 MB circular window that is handed to the UnpackIo
// when it is about to be overwritten and at the end of each entry.
//
// One decoder serves a whole extraction run: InitWindow once (Decode does it
// on first use), then for every compressed entry set expectedSize and call
// Decode. Entries of a solid stream continue the previous entry's state.
// Damaged data ends decoding early without a message; the caller's size and
// CRC checks report it. Only running out of memory is reported (fatally).
//
// HOOKS. Filter and PPMd support live in their own files and reach the fields
// below directly (the struct is deliberately open):
//   lz_filter_hooks.cpp
//     ReadFilterFromLz()     main symbol 257; false ends the entry.
//     ReadFilterFromPpm()    PPMd escape code 3; false ends the entry.
//     FlushPendingFilters(s) called by FlushWindow with s = flushedPos; hands
//                            on the bytes before each complete pending block
//                            (EmitRange), runs its filters, writes their output
//                            (WriteFilterOutput) and advances s past the block.
//                            Returns false, after setting flushedPos itself,
//                            when a block is not yet complete; FlushWindow then
//                            stops. On true FlushWindow emits s..decodePos.
//     ResetFilters()         drops every filter (non-solid reset).
//     ReleaseFilters()       frees all filter memory (destruction).
//   lz_ppm_hooks.cpp
//     StartPpmBlock()        ReadTableSet found bit 7 of the aligned header
//                            byte set (blockKind is already 1; nothing of the
//                            header consumed). Reads the header; false ends
//                            the entry.
//     DecodePpmStep()        one step of a PPMd block: a byte, or an escape
//                            code (0 new tables: ReadTableSet; 2 end; 3 filter
//                            record; 4 match; 5 run; else the escape byte).
//                            False ends the entry (the window is flushed).
//                            Matches must call MakeRoomFor(length) first: they
//                            may exceed the 260 bytes the main loop keeps free.
//     ReleasePpm()           frees the model memory (destruction).
// Members those files need are appended at the end of LzDecoder (append only).
#pragma once
#include <cstdint>

#include "unpack/bit_reader.h"
#include "unpack/filter_queue.h"
#include "unpack/huff_table.h"
#include "unpack/ppm_input.h"
#include "unpack/ppm_model.h"
#include "unpack/unpack_io.h"

namespace kav {

struct LzDecoder {
  static constexpr uint32_t kWindowSize = 0x400000;
  static constexpr uint32_t kWindowMask = kWindowSize - 1;
  // Bytes the main loop keeps free ahead of decodePos: the longest LZ copy.
  static constexpr uint32_t kMaxLzMatch = 260;
  static constexpr uint32_t kMainSymbols = 299;
  static constexpr uint32_t kDistanceSymbols = 60;
  static constexpr uint32_t kLowDistanceSymbols = 17;
  static constexpr uint32_t kRepeatLengthSymbols = 28;
  static constexpr uint32_t kBitLengthSymbols = 20;
  static constexpr uint32_t kTableSetSize =
      kMainSymbols + kDistanceSymbols + kLowDistanceSymbols + kRepeatLengthSymbols;  // 404

  explicit LzDecoder(UnpackIo* io);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Obtains (and clears) the window, or adopts the caller's; then resets the
  // state as for a non-solid entry.
  void InitWindow(uint8_t* shared = nullptr);
  // Decodes one entry. Versions other than 29 and 36 read and produce nothing.
  void Decode(int version, bool solid);
  // The entry's filter programs ran out of their step budget: decoding
  // stopped early and the entry's data is damaged.
  bool FilterBudgetSpent() const { return filters.machine.budgetSpent; }

  // ---- building blocks, also used by the filter and PPMd code ----
  void ResetState(bool solid);
  bool ReadTableSet();
  bool ReadBlockEnd();
  void CopyMatch(uint32_t length, uint32_t distance);
  void CopyMatchBytewise(uint32_t length, uint32_t distance);
  template <bool kReference>
  void DecodeLoop();
  void StoreLiteral(uint8_t byte) { window[decodePos++ & kWindowMask] = byte; }
  // True when a copy of `length` bytes could reach flushedPos: fewer than
  // length + 1 free bytes ahead of decodePos. Equal positions mean the window
  // is empty, so a copy must never fill it to the last byte: the next step
  // would take the full window for an empty one and overwrite 4 MB of output
  // before handing it on.
  static bool WindowNearlyFull(uint32_t flushed, uint32_t decode, uint32_t length) {
    uint32_t room = (flushed - decode) & kWindowMask;
    return room != 0 && room <= length;
  }
  // Flushes when a copy of `length` bytes could reach flushedPos.
  void MakeRoomFor(uint32_t length);
  void FlushWindow();
  void EmitRange(uint32_t from, uint32_t to);
  void EmitBytes(const uint8_t* data, uint32_t size);
  // Filter output goes out in full, not clipped to expectedSize.
  void WriteFilterOutput(const uint8_t* data, uint32_t size);

  // ---- hooks (see above) ----
  bool ReadFilterFromLz();
  bool ReadFilterFromPpm();
  bool FlushPendingFilters(uint32_t& start);
  void ResetFilters();
  void ReleaseFilters();
  bool StartPpmBlock();
  bool DecodePpmStep();
  void ReleasePpm();

  // ---- state ----
  InputReader input;  // bytePos, bitPos, buffer, dataEnd, refillMark
  UnpackIo* io;
  uint32_t ppmEscape = 2;
  bool tablesValid = false;
  HuffTable mainTable;
  HuffTable distanceTable;
  HuffTable lowDistanceTable;
  HuffTable repeatLengthTable;
  HuffTable bitLengthTable;
  uint32_t recentDistances[4] = {};
  uint32_t repeatDistance = 0;
  uint32_t repeatLength = 0;
  uint32_t decodePos = 0;
  uint32_t flushedPos = 0;
  uint8_t prevLengths[kTableSetSize] = {};
  int blockKind = 0;  // 0 LZ, 1 PPMd
  uint8_t* window = nullptr;
  bool sharedWindow = false;
  int64_t expectedSize = 0;
  int64_t producedSize = 0;
  uint32_t lowRepeatValue = 0;
  uint32_t lowRepeatLeft = 0;
  // Tests: decode LZ blocks with the plain algorithms (bound comparisons for
  // every symbol, byte-by-byte copies) instead of the lookup tables and block
  // copies; both must give identical results on any input.
  bool referencePaths = false;
  // What the fast loop needs of a short main or distance code in one load,
  // filled with the tables of each table set (entry layout in
  // lz_decoder.cpp); 0 where the code is longer than the lookup table
  // resolves.
  uint32_t mainFast[1u << HuffTable::kQuickBits] = {};
  uint32_t distanceFast[1u << HuffTable::kQuickBits] = {};

  // ---- appended by the filter and PPMd code (append only) ----
  // Filter machine, known and pending filters (lz_filter_hooks.cpp).
  FilterQueue filters;
  // PPMd model and the input as its byte source (lz_ppm_hooks.cpp). Bytes of
  // a record inside a PPMd block come from ppm.DecodeByte() (-1: failure).
  PpmModel ppm;
  PpmInput ppmInput{&input};
};

}  // namespace kav

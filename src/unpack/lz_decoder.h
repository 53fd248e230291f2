// LzDecoder: turns the packed data of one entry of compression version 29 or
// 36 into its bytes. The stream is a sequence of blocks: LZ blocks coded with
// four canonical Huffman alphabets, and PPMd blocks. Both may carry filter
// records that transform a stretch of output before it leaves the decoder.
// Output collects in a 4 MB circular window that is handed to the UnpackIo
// when it is about to be overwritten and at the end of each entry.
//
// One decoder serves a whole extraction run: for every compressed entry call
// Decode. Entries of a solid stream continue the previous entry's state.
// Decode tells how the entry ended; it never reports anything itself, and
// running out of memory ends the entry (OutOfMemory) instead of the process.
//
// Filter and PPMd support live in their own files (lz_filter_hooks.cpp,
// lz_ppm_hooks.cpp) as members of this class; the filter bookkeeping and the
// model sit behind their own classes (FilterQueue, PpmModel).
#pragma once
#include <cstdint>

#include "unpack/bit_reader.h"
#include "unpack/filter_queue.h"
#include "unpack/huff_table.h"
#include "unpack/ppm_input.h"
#include "unpack/ppm_model.h"
#include "unpack/unpack_io.h"

namespace kav {

class LzDecoder {
 public:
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

  // Decodes one entry of expectedSize bytes (what goes past it is dropped,
  // except filter output). Versions other than 29 and 36 read and produce
  // nothing and are Damaged.
  DecodeResult Decode(int version, bool solid, int64_t expectedSize);
  // Decodes LZ blocks with the plain algorithms (bound comparisons for every
  // symbol, byte-by-byte copies) instead of the lookup tables and block
  // copies; both must give identical results on any input. For tests.
  void UsePlainPaths(bool on) { referencePaths_ = on; }

  // True when a copy of `length` bytes could reach flushedPos: fewer than
  // length + 1 free bytes ahead of decodePos. Equal positions mean the window
  // is empty, so a copy must never fill it to the last byte: the next step
  // would take the full window for an empty one and overwrite 4 MB of output
  // before handing it on.
  static bool WindowNearlyFull(uint32_t flushed, uint32_t decode, uint32_t length) {
    uint32_t room = (flushed - decode) & kWindowMask;
    return room != 0 && room <= length;
  }

 private:
  // Fuzz targets drive single steps of PPMd blocks through it.
  friend class LzDecoderProbe;

  // Why decoding stopped (set where it stops; Decode maps it to a result).
  enum class Stop {
    kNone,
    kEndMarker,   // the entry's end code
    kOutputFull,  // more than expectedSize came
    kEndedEarly,  // the input ran out or a header asked for no model:
                  // no proof of damage, the caller's checks decide
    kDamaged,     // something no writer makes
    kOutOfMemory,
  };
  class FilterOutput;
  bool StopWith(Stop why) {
    stop_ = why;
    return false;
  }

  // Obtains (and clears) the window and the input buffer once.
  bool ObtainMemory();
  void ResetState(bool solid);
  bool ReadTableSet();
  bool ReadBlockEnd();
  void CopyMatch(uint32_t length, uint32_t distance);
  template <bool kReference>
  void DecodeLoop();
  void StoreLiteral(uint8_t byte) { window_[decodePos_++ & kWindowMask] = byte; }
  // Flushes when a copy of `length` bytes could reach flushedPos.
  void MakeRoomFor(uint32_t length);
  void FlushWindow();
  void EmitRange(uint32_t from, uint32_t to);
  void EmitBytes(const uint8_t* data, uint32_t size);
  // Filter output goes out in full, not clipped to expectedSize.
  void WriteFilterOutput(const uint8_t* data, uint32_t size);

  // Filter records (lz_filter_hooks.cpp): main symbol 257 and PPMd escape
  // code 3. False ends the entry (stop_ tells why).
  bool ReadFilterFromLz();
  bool ReadFilterFromPpm();
  bool AddFilter(uint8_t first, const uint8_t* bytes, uint32_t length);
  // Called by FlushWindow with start = flushedPos: hands on the bytes before
  // each complete pending block, runs its filters, writes their output and
  // advances start past the block. False, after setting flushedPos itself,
  // when a block is not yet complete (FlushWindow then stops) or memory ran
  // out; on true FlushWindow emits start..decodePos.
  bool FlushPendingFilters(uint32_t& start);

  // PPMd blocks (lz_ppm_hooks.cpp). StartPpmBlock: ReadTableSet found bit 7
  // of the aligned header byte set (nothing of the header consumed).
  // DecodePpmStep: one step of a PPMd block, a run of literals or an escape
  // code (0 new tables; 2 end; 3 filter record; 4 match; 5 run; else the
  // escape byte). Both return false to end the entry (stop_ tells why).
  bool StartPpmBlock();
  bool DecodePpmStep();

  InputReader input_;
  UnpackIo* io_;
  Stop stop_ = Stop::kNone;
  uint32_t ppmEscape_ = 2;
  bool tablesValid_ = false;
  int blockKind_ = 0;  // 0 LZ, 1 PPMd
  HuffTable mainTable_;
  HuffTable distanceTable_;
  HuffTable lowDistanceTable_;
  HuffTable repeatLengthTable_;
  HuffTable bitLengthTable_;
  uint32_t recentDistances_[4] = {};
  uint32_t repeatDistance_ = 0;
  uint32_t repeatLength_ = 0;
  uint32_t lowRepeatValue_ = 0;
  uint32_t lowRepeatLeft_ = 0;
  uint32_t decodePos_ = 0;
  uint32_t flushedPos_ = 0;
  uint8_t prevLengths_[kTableSetSize] = {};
  uint8_t* window_ = nullptr;
  int64_t expectedSize_ = 0;
  int64_t producedSize_ = 0;
  bool referencePaths_ = false;
  // What the fast loop needs of a short main or distance code in one load,
  // filled with the tables of each table set (entry layout in
  // lz_decoder.cpp); 0 where the code is longer than the lookup table
  // resolves.
  uint32_t mainFast_[1u << HuffTable::kQuickBits] = {};
  uint32_t distanceFast_[1u << HuffTable::kQuickBits] = {};

  // Known and pending filters, and the machine that runs them.
  FilterQueue filters_;
  // The model of PPMd blocks and the input as its byte source. Bytes of a
  // record inside a PPMd block come from ppm_.DecodeByte() (-1: damage).
  PpmModel ppm_;
  PpmInput ppmInput_{&input_};
};

}  // namespace kav

// Filter records and the pending-filter bookkeeping, driven with records from
// the creator's record encoder over a window like the decoder's.
#include <gtest/gtest.h>

#include "filter_harness.h"
#include "unpack/bit_reader.h"

namespace filtertest {
namespace {

using kavpack::FilterRecordFields;

// Writes R5 and global 0x2C (the use count) and R0 into the first 12 bytes
// of its block.
const char* kReportUse = R"(
    mov [0], r5
    mov r1, [r3+0x2C]
    mov [4], r1
    mov [8], r0
)";

FilterRecordFields NewFilter(uint32_t number, const std::string& source, uint32_t length) {
  FilterRecordFields f;
  f.numberField = number + 1;
  f.blockLength = length;
  f.code = kavpack::AssembleFilter(source);
  return f;
}

uint32_t Word(const Bytes& b, size_t at) { return kav::LoadLe32(b.data() + at); }

TEST(FilterQueue, UseCountsAndLastBlockLength) {
  WindowHarness h;
  ASSERT_TRUE(h.Add(NewFilter(0, kReportUse, 12)));
  h.Put(Bytes(12, 0));
  FilterRecordFields again;  // no number: the last filter; no length: its last one
  again.registers[0] = 77;
  ASSERT_TRUE(h.Add(again));
  h.Put(Bytes(12, 0));
  FilterRecordFields third;
  third.numberField = 1;
  ASSERT_TRUE(h.Add(third));
  h.Put(Bytes(12, 0));
  ASSERT_TRUE(h.Flush());
  ASSERT_EQ(h.out.size(), 36u);
  for (uint32_t run = 0; run < 3; run++) {
    EXPECT_EQ(Word(h.out, 12 * run), run) << run;      // R5
    EXPECT_EQ(Word(h.out, 12 * run + 4), run) << run;  // global 0x2C
  }
  EXPECT_EQ(Word(h.out, 20), 77u);  // register mask
  EXPECT_EQ(Word(h.out, 32), 0u);   // registers start at 0 for every record
}

TEST(FilterQueue, NumberZeroDropsEverything) {
  WindowHarness h;
  ASSERT_TRUE(h.Add(NewFilter(0, kReportUse, 12)));
  ASSERT_TRUE(h.Add(NewFilter(1, "not [0]", 12)));
  EXPECT_EQ(h.queue.KnownCount(), 2u);
  FilterRecordFields reset = NewFilter(0, kReportUse, 12);
  reset.numberField = 0;
  ASSERT_TRUE(h.Add(reset));
  EXPECT_EQ(h.queue.KnownCount(), 1u);
  h.Put(Bytes(12, 0));
  ASSERT_TRUE(h.Flush());
  EXPECT_EQ(Word(h.out, 0), 0u);  // a fresh filter: use count 0, and only one run
  FilterRecordFields beyond;
  beyond.numberField = 3;  // filter 2 while only filter 0 is known
  EXPECT_FALSE(h.Add(beyond));
}

TEST(FilterQueue, FileOffsetsAndAdd258) {
  WindowHarness h;
  h.Put(Bytes(300, 0x11));
  ASSERT_TRUE(h.Flush());  // 300 bytes produced before the block
  FilterRecordFields f = NewFilter(0, "mov [0], r6\n mov r1, [r3+0x24]\n mov [4], r1\n mov r1, [r3+0x28]\n mov [8], r1", 12);
  f.offset = 2;
  f.add258 = true;  // the block starts 260 bytes ahead
  ASSERT_TRUE(h.Add(f));
  h.Put(Bytes(272, 0x22));
  ASSERT_TRUE(h.Flush());
  ASSERT_EQ(h.out.size(), 300u + 272u);
  EXPECT_EQ(h.out[300 + 259], 0x22);
  EXPECT_EQ(Word(h.out, 560), 560u);  // R6: bytes before the block
  EXPECT_EQ(Word(h.out, 564), 560u);
  EXPECT_EQ(Word(h.out, 568), 0u);
}

TEST(FilterQueue, ExtraGlobalDataAndStaticData) {
  WindowHarness h;
  FilterRecordFields f = NewFilter(0, ".static 5A\n mov r0, [r3+0x40]\n mov [0], r0\n movzx r1, [r3+0x43]\n mov [4], r1", 8);
  f.globalData = Bytes{1, 2, 3};
  ASSERT_TRUE(h.Add(f));
  h.Put(Bytes(8, 0));
  ASSERT_TRUE(h.Flush());
  // Global data from 0x40, the static data right after it.
  EXPECT_EQ(Word(h.out, 0), 0x5A030201u);
  EXPECT_EQ(Word(h.out, 4), 0x5Au);
}

TEST(FilterQueue, ChainedFiltersOverOneBlock) {
  WindowHarness h;
  // The first filter halves the block (keeps every second byte, output
  // behind the block); the second, whose length equals that output, adds 1.
  ASSERT_TRUE(h.Add(NewFilter(0, R"(
      mov r0, 0
      mov r1, r4
  next:
      cmp r0, r4
      jae done
      mov.b [r1], [r0]
      add r0, 2
      inc r1
      jmp next
  done:
      mov [r3+0x20], r4
      shr r4, 1
      mov [r3+0x1C], r4
  )", 8)));
  ASSERT_TRUE(h.Add(NewFilter(1, "mov r0, 0\n again: add.b [r0], 1\n inc r0\n cmp r0, r4\n jb again", 4)));
  h.Put({10, 0, 20, 0, 30, 0, 40, 0, 99});
  ASSERT_TRUE(h.Flush());
  EXPECT_EQ(h.out, (Bytes{11, 21, 31, 41, 99}));
}

TEST(FilterQueue, IncompleteBlockWaits) {
  WindowHarness h;
  h.Put({1, 2});
  ASSERT_TRUE(h.Add(NewFilter(0, "not [0]", 4)));
  h.Put({3, 4});
  EXPECT_FALSE(h.Flush());
  EXPECT_EQ(h.out, (Bytes{1, 2}));  // the bytes before the block went out
  h.Put({5, 6, 7});
  ASSERT_TRUE(h.Flush());
  EXPECT_EQ(h.out, (Bytes{1, 2, 0xFC, 0xFB, 0xFA, 0xF9, 7}));
}

TEST(FilterQueue, BlockAWholeWindowTurnAheadWaitsForWrap) {
  WindowHarness h;
  // The decoder at 100 has almost lapped the bytes not yet handed on, which
  // start at 50. A block at 60 lies a whole window turn ahead: the flush
  // before that turn must skip it once.
  h.Put(Bytes(100, 0));
  ASSERT_TRUE(h.Flush());
  h.flushedPos = 50;
  FilterRecordFields f = NewFilter(0, "not [0]", 4);
  f.offset = kav::kFilterWindowSize - 40;
  ASSERT_TRUE(h.Add(f));
  EXPECT_EQ(h.queue.PendingAt(0)->waitsForWrap, 1);
  FilterRecordFields g = NewFilter(1, "not [0]", 4);
  g.offset = 10;
  ASSERT_TRUE(h.Add(g));
  EXPECT_EQ(h.queue.PendingAt(1)->waitsForWrap, 0);
}

TEST(FilterQueue, FailingRecords) {
  // Code of size 0 fails in the code step: no pending run, the block passes.
  {
    WindowHarness h;
    FilterRecordFields f;
    f.numberField = 1;
    f.blockLength = 4;
    kavpack::EncodedFilterRecord r = kavpack::EncodeFilterRecord(f);
    Bytes body = r.body;
    body.push_back(0);  // code size 0 (number form 00 0000)
    EXPECT_EQ(h.queue.AddFilter(r.flags, body.data(), static_cast<uint32_t>(body.size()), 0, 0),
              kav::FilterAdd::kUnusable);
    EXPECT_EQ(h.queue.PendingAt(0), nullptr);
    h.Put({1, 2, 3, 4});
    ASSERT_TRUE(h.Flush());
    EXPECT_EQ(h.out, (Bytes{1, 2, 3, 4}));
  }
  // Extra global data of 0x10000 bytes fails late: the run still happens.
  {
    WindowHarness h;
    Bytes code = kavpack::AssembleFilter("not [0]");
    kavpack::FilterBitWriter w;
    w.PutNumber(1);  // filter 0
    w.PutNumber(0);  // offset
    w.PutNumber(4);  // length
    w.PutNumber(static_cast<uint32_t>(code.size()));
    for (uint8_t b : code) w.Put(b, 8);
    w.PutNumber(0x10000);  // extra global data size: too large
    Bytes body = w.Bytes();
    const uint8_t flags = kav::kRecordHasNumber | kav::kRecordHasLength | kav::kRecordHasGlobalData;
    EXPECT_EQ(h.queue.AddFilter(flags, body.data(), static_cast<uint32_t>(body.size()), 0, 0),
              kav::FilterAdd::kUnusable);
    h.Put({1, 2, 3, 4});
    ASSERT_TRUE(h.Flush());
    EXPECT_EQ(h.out, (Bytes{0xFE, 0xFD, 0xFC, 0xFB}));
  }
  // Records cut short read zeros and stay inside their bytes.
  {
    WindowHarness h;
    const uint8_t cut[] = {0xFF};
    h.queue.AddFilter(0xF8, cut, 1, 0, 0);
    h.queue.AddFilter(0x80, cut, 0, 0, 0);
  }
}

TEST(FilterQueue, BlocksBeyondMachineMemoryStayInside) {
  // A block longer than the machine memory is copied only as far as the
  // memory reaches; the output size is read back modulo the memory size.
  WindowHarness h;
  ASSERT_TRUE(h.Add(NewFilter(0, "not [0]", 0x50000)));
  h.Put(Bytes(0x50000, 0x0F));
  ASSERT_TRUE(h.Flush());
  ASSERT_EQ(h.out.size(), 0x10000u);
  EXPECT_EQ(h.out[0], 0xF0);
  EXPECT_EQ(h.out[4], 0x0F);
  // A block that can never be complete keeps waiting without harm.
  WindowHarness w;
  ASSERT_TRUE(w.Add(NewFilter(0, "not [0]", 0xFFFFFFFF)));
  w.Put(Bytes(1000, 1));
  EXPECT_FALSE(w.Flush());
  EXPECT_TRUE(w.out.empty());
}

TEST(FilterQueue, PendingSlotsAreReusedInOrder) {
  WindowHarness h;
  ASSERT_TRUE(h.Add(NewFilter(0, "inc.b [0]", 1)));
  h.Put({0});
  ASSERT_TRUE(h.Flush());
  EXPECT_EQ(h.queue.PendingAt(0), nullptr);
  FilterRecordFields again;
  ASSERT_TRUE(h.Add(again));
  EXPECT_EQ(h.queue.PendingSlots(), 1u);  // the emptied slot was taken
  h.Put({5});
  ASSERT_TRUE(h.Flush());
  EXPECT_EQ(h.out, (Bytes{1, 6}));
}

// A hostile stream could otherwise grow the filter lists with every few
// bytes it adds: past the limits a record makes the stream damaged, while
// the runs already scheduled stay intact and slots freed by a flush are
// taken again.
TEST(FilterQueue, ListsAreBounded) {
  {
    WindowHarness h;
    // Each run has its own block, far ahead: nothing runs before the flush.
    const uint32_t ahead = 0x100000;
    FilterRecordFields record = NewFilter(0, "inc.b [0]", 1);
    for (uint32_t i = 0; i < kav::kMaxPendingFilters; i++) {
      record.offset = ahead + i;
      ASSERT_TRUE(h.Add(record)) << i;
      record.numberField.reset();
      record.code.clear();
    }
    record.offset = ahead + kav::kMaxPendingFilters;
    EXPECT_FALSE(h.Add(record));
    EXPECT_EQ(h.queue.PendingSlots(), kav::kMaxPendingFilters);
    h.Put(Bytes(ahead + kav::kMaxPendingFilters + 1, 7));
    ASSERT_TRUE(h.Flush());
    ASSERT_EQ(h.out.size(), ahead + kav::kMaxPendingFilters + 1);
    EXPECT_EQ(Bytes(h.out.begin() + ahead, h.out.end() - 1), Bytes(kav::kMaxPendingFilters, 8));
    EXPECT_EQ(h.out.back(), 7);  // the refused record never ran
    record.offset = 0;
    EXPECT_TRUE(h.Add(record));
  }
  {
    // Known filters, each run and flushed before the next comes.
    WindowHarness h;
    for (uint32_t n = 0; n < kav::kMaxKnownFilters; n++) {
      ASSERT_TRUE(h.Add(NewFilter(n, "inc.b [0]", 1))) << n;
      h.Put({0});
      ASSERT_TRUE(h.Flush());
    }
    EXPECT_FALSE(h.Add(NewFilter(kav::kMaxKnownFilters, "inc.b [0]", 1)));
    EXPECT_EQ(h.queue.KnownCount(), kav::kMaxKnownFilters);
    EXPECT_EQ(h.out, Bytes(kav::kMaxKnownFilters, 1));
  }
  {
    // The code they are loaded from; dropping every filter starts afresh.
    WindowHarness h;
    const uint32_t size = kav::kMaxKnownCodeBytes / 32;
    auto big = [&](uint32_t n) {
      FilterRecordFields f = NewFilter(n, "", 1);
      f.code = Bytes(size, 0x55);
      return f;
    };
    for (uint32_t n = 0; n < 32; n++) ASSERT_TRUE(h.Add(big(n))) << n;
    EXPECT_FALSE(h.Add(big(32)));
    FilterRecordFields reset = big(0);
    reset.numberField = 0;
    EXPECT_TRUE(h.Add(reset));
  }
}

TEST(FilterQueue, RecordStreamBytesCarryLengthCodes) {
  struct Case {
    size_t codeSize;
    uint8_t lengthCode;
  };
  for (const Case& c : {Case{0, 1}, Case{10, 6}, Case{300, 7}}) {
    FilterRecordFields f;
    f.numberField = 1;
    f.code = Bytes(c.codeSize, 0x55);
    Bytes stream = kavpack::FilterRecordStreamBytes(kavpack::EncodeFilterRecord(f));
    uint32_t code = stream[0] & 7;
    uint32_t length = code + 1;
    size_t at = 1;
    if (code == 6) length = stream[at++] + 7;
    else if (code == 7) { length = stream[1] * 256 + stream[2]; at = 3; }
    EXPECT_EQ(code, c.lengthCode) << c.codeSize;
    EXPECT_EQ(stream.size(), at + length) << c.codeSize;
  }
}

}  // namespace
}  // namespace filtertest

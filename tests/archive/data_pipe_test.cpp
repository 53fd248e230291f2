// The data pipe: its packed stream (bounded reads, the part CRC, decryption
// in whole blocks), its unpacked sink (memory, nowhere, no CRC), stored
// copies and the throttled pump.
#include <gtest/gtest.h>

#include <memory>

#include "archive_builder.h"
#include "archive/data_pipe.h"
#include "platform/ticks.h"

using namespace kavtest;
using kav::ArchiveReader;
using kav::DataPipe;

namespace {

class Pipe : public ReaderTest {
 protected:
  // An archive with one file entry carrying data; the reader stands at the
  // start of the data and the pipe is set up for the entry.
  void Prepare(const Bytes& data, uint16_t flags = 0) {
    Entry e = FileEntry("f", "");
    e.data = data;
    e.flags = flags;
    file_ = std::make_unique<TempFile>(Archive({e.Build(), FileEntry("next", "").Build()}));
    ASSERT_TRUE(reader.OpenExisting(file_->path()));
    ASSERT_TRUE(reader.ValidateArchive(false));
    ASSERT_NE(reader.LoadNextHeader(), 0u);
    pipe.packed.Begin(&reader, &reader.Block().file, reader.Block().file.packedSize);
  }
  static Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + i / 251);
    return b;
  }

  ArchiveReader reader;
  DataPipe pipe;
  std::unique_ptr<TempFile> file_;
};

TEST_F(Pipe, ReadsNeverPassPackedLeft) {
  Bytes data = Pattern(100);
  Prepare(data);
  pipe.packed.Begin(&reader, &reader.Block().file, 40);
  uint8_t buf[64];
  ASSERT_EQ(pipe.ReadPacked(buf, 64), 40);
  EXPECT_EQ(Bytes(buf, buf + 40), Bytes(data.begin(), data.begin() + 40));
  EXPECT_EQ(pipe.ReadPacked(buf, 64), 0);
  EXPECT_EQ(pipe.packed.ReadSoFar(), 40);
  EXPECT_EQ(pipe.packed.Left(), 0u);
  EXPECT_EQ(pipe.packed.PartCrc(), 0xFFFFFFFFu);  // kept for split entries only
}

TEST_F(Pipe, ProgressReportsTheBlockPosition) {
  Prepare(Pattern(32));
  pipe.packed.SetArchiveSize(5000);
  uint8_t buf[32];
  ASSERT_EQ(pipe.ReadPacked(buf, 32), 32);
  EXPECT_EQ(ui.lastTotal, 5000u);
  EXPECT_EQ(ui.lastDone, reader.Block().start + 32);
  EXPECT_GE(ui.pumps, 1);
}

TEST_F(Pipe, SourceNotOpenFails) {
  uint8_t buf[16];
  EXPECT_EQ(pipe.ReadPacked(buf, 16), -1);
  Prepare(Pattern(16));
  reader.Release();
  EXPECT_EQ(pipe.ReadPacked(buf, 16), -1);
}

TEST_F(Pipe, SplitEntryKeepsThePartCrcAndFailsWithoutTheNextVolume) {
  Bytes data = Pattern(50);
  Prepare(data, 0x0002);
  uint8_t buf[64];
  // The volume switch cannot find a next volume here.
  EXPECT_EQ(pipe.ReadPacked(buf, 64), -1);
  EXPECT_TRUE(pipe.packed.VolumeSwitchFailed());
  EXPECT_EQ(pipe.packed.PartCrc(), ~kav::Crc32(data.data(), data.size()));
}

TEST_F(Pipe, DecryptionPadsToWholeBlocks) {
  uint8_t key[16], iv[16];
  Bytes salt(8, 0x42);
  ASSERT_TRUE(kav::DeriveKeyFromPassword("pw", salt.data(), true, key, iv));
  Bytes plain = Pattern(32);
  Bytes cipher = plain;
  AesEncryptor(key, iv).CbcEncrypt(cipher.data(), cipher.size());
  Prepare(cipher);
  pipe.packed.Begin(&reader, &reader.Block().file, 20);
  pipe.packed.ConfigureDecryptor(36, "pw", salt.data(), true);
  EXPECT_EQ(pipe.packed.DecryptVersion(), 36u);
  // The 12 bytes after the 20 read are decrypted with them: the caller's
  // buffer already holds the rest of the block.
  uint8_t buf[32];
  memcpy(buf, cipher.data(), 32);
  ASSERT_EQ(pipe.ReadPacked(buf, 32), 20);
  EXPECT_EQ(Bytes(buf, buf + 32), plain);

  pipe.packed.ConfigureDecryptor(0, "pw", nullptr, true);
  EXPECT_EQ(pipe.packed.DecryptVersion(), 0u);
  pipe.packed.ConfigureDecryptor(36, "", nullptr, true);
  EXPECT_EQ(pipe.packed.DecryptVersion(), 0u);
}

TEST_F(Pipe, MemoryDestinationDropsWhatDoesNotFit) {
  uint8_t target[10] = {};
  pipe.unpacked.BeginMemory(target, 10);
  const uint8_t a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {7, 7, 7, 7, 7, 7}, c[4] = {8, 9, 10, 11};
  pipe.WriteUnpacked(a, 6);
  pipe.WriteUnpacked(b, 6);  // does not fit: dropped whole
  pipe.WriteUnpacked(c, 4);
  EXPECT_EQ(Bytes(target, target + 10), (Bytes{1, 2, 3, 4, 5, 6, 8, 9, 10, 11}));
  EXPECT_EQ(pipe.unpacked.Written(), 16u);
  Bytes all = {1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 7, 8, 9, 10, 11};
  EXPECT_EQ(pipe.unpacked.Crc(), ~kav::Crc32(all.data(), all.size()));
}

TEST_F(Pipe, NoOutputAndNoCrc) {
  TempFile out(Bytes{});
  kav::DiskFile target;
  ASSERT_TRUE(target.CreateFresh(out.path()));
  // No file: counted and checked, written nowhere (a test).
  pipe.unpacked.Begin(nullptr);
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  pipe.WriteUnpacked(data, 5);
  EXPECT_EQ(pipe.unpacked.Written(), 5u);
  EXPECT_EQ(pipe.unpacked.Crc(), ~kav::Crc32(data, 5));
  // Written, counted, but not checked.
  pipe.unpacked.Begin(&target, false);
  pipe.WriteUnpacked(data, 5);
  EXPECT_EQ(pipe.unpacked.Written(), 5u);
  EXPECT_EQ(pipe.unpacked.Crc(), 0xFFFFFFFFu);
  target.Release();
  EXPECT_EQ(ReadWholeFile(out.path()), Bytes(data, data + 5));
}

TEST_F(Pipe, CopyStoredMovesExactlyTheUnpackedSize) {
  struct Case {
    size_t packed, unpacked;
  } cases[] = {{200000, 200000}, {200000, 150000}, {0, 0}, {65536, 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed);
    reader.Release();
    pipe.Reset();
    Bytes data = Pattern(c.packed);
    Prepare(data);
    TempFile out(Bytes{});
    kav::DiskFile target;
    ASSERT_TRUE(target.CreateFresh(out.path()));
    pipe.unpacked.Begin(&target);
    EXPECT_EQ(pipe.CopyStored(c.unpacked), kav::DecodeResult::Ok);
    target.Release();
    EXPECT_EQ(ReadWholeFile(out.path()), Bytes(data.begin(), data.begin() + c.unpacked));
    EXPECT_EQ(pipe.packed.ReadSoFar(), int64_t(c.packed));  // read to the end regardless
    EXPECT_EQ(pipe.unpacked.Crc(), ~kav::Crc32(data.data(), c.unpacked));
  }
}

TEST_F(Pipe, PumpIsQuietForTheFirst100Ms) {
  for (int i = 0; i < 50; ++i) pipe.PumpThrottled();
  EXPECT_EQ(ui.pumps, 0);
  pipe.pumpStartTick = kav::TickCount() - 1000;  // as if the first call were long ago
  pipe.PumpThrottled();
  EXPECT_EQ(ui.pumps, 1);
}

TEST_F(Pipe, CancelIsAUserBreak) {
  EXPECT_EXIT(
      {
        kav::Status().Cancel();
        pipe.PumpThrottled();  // within the quiet period: nothing happens
        pipe.pumpStartTick = kav::TickCount() - 1000;
        pipe.PumpThrottled();
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(Pipe, CancelWhileDataMovesStopsTheCopyAndIsReportedToTheCaller) {
  // The caller (extraction or service data) ends the run; the pipe itself
  // only stops moving data.
  Bytes data = Pattern(200000);
  Prepare(data);
  TempFile out(Bytes{});
  kav::DiskFile target;
  ASSERT_TRUE(target.CreateFresh(out.path()));
  pipe.unpacked.Begin(&target);
  pipe.pumpStartTick = kav::TickCount() - 1000;
  pipe.pumpClockStarted = true;
  kav::Status().Cancel();
  kav::DecodeResult result = pipe.CopyStored(data.size());
  kav::Status().cancel = kav::CancelState::Running;
  EXPECT_EQ(result, kav::DecodeResult::Cancelled);
  EXPECT_TRUE(pipe.StopRequested());
  EXPECT_LT(pipe.packed.ReadSoFar(), int64_t(data.size()));
}

}  // namespace

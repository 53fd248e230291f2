// The read-ahead buffer and the cached position of DiskFile must be invisible:
// a buffered file answers every read, seek and position question exactly as
// an unbuffered one does, whatever the order of the calls.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/disk_file.h"
#include "platform/os.h"
#include "test_support.h"

namespace kav {
namespace {

// Byte i is (i * 7 + 3) % 251, so offset 0 holds 3 and offset 1 holds 10. Because 7 and 251 share
// no factor, the pattern repeats only every 251 bytes, and a read from a wrong offset shows up.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}

// Counts each read that reaches the system while CountingRead is hooked in; each one is passed on
// to os::ReadFile.
int g_backendReads = 0;
bool CountingRead(intptr_t handle, void* buffer, size_t count, size_t* got) {
  ++g_backendReads;
  return os::ReadFile(handle, buffer, count, got);
}

TEST(ReadAhead, AnswersLikeAnUnbufferedFileUnderRandomReadsAndSeeks) {
  test::ScratchFolder dir;
  const std::string path = dir.Path("data.bin");
  const std::string content = Pattern(1000);
  std::ofstream(path, std::ios::binary) << content;

  DiskFile plain, buffered;
  ASSERT_TRUE(plain.OpenExisting(path.c_str()));
  ASSERT_TRUE(buffered.OpenExisting(path.c_str()));
  buffered.UseReadAhead(64);  // small, so reads straddle its end all the time

  // The fixed seed makes every run take the same 4000 steps, so a failing step can be replayed.
  std::mt19937 random(12345);
  const size_t readSizes[] = {0, 1, 3, 7, 63, 64, 65, 130, 200};
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const uint64_t here = plain.Position();
    // Cases 0 to 2 make reads three chances in seven. The rest seek absolutely, relatively or from
    // the end, or check the size and a guarded read.
    switch (random() % 7) {
      case 0:
      case 1:
      case 2: {
        const size_t n = readSizes[random() % std::size(readSizes)];
        std::string a(n, 'a'), b(n, 'b');
        const int64_t gotA = plain.ReadInto(a.data(), n);
        const int64_t gotB = buffered.ReadInto(b.data(), n);
        ASSERT_EQ(gotA, gotB);
        ASSERT_EQ(a.substr(0, gotA), b.substr(0, gotB));
        // Past the end the two files must still agree with each other, but there is no content to
        // compare with.
        if (here < content.size()) {
          ASSERT_EQ(b.substr(0, gotB), content.substr(here, gotB));
        }
        break;
      }
      case 3: {
        const int64_t to = random() % 1100;  // past the end too
        plain.MoveTo(to);
        buffered.MoveTo(to);
        break;
      }
      case 4: {
        // Small steps land next to the buffered range's ends most often.
        int64_t by = random() % 2 ? static_cast<int64_t>(random() % 7) - 3
                                  : static_cast<int64_t>(random() % 161) - 80;
        // A move that would go below zero becomes no move, so both files get valid targets.
        if (static_cast<int64_t>(here) + by < 0) by = 0;
        plain.MoveTo(by, SeekOrigin::Current);
        buffered.MoveTo(by, SeekOrigin::Current);
        break;
      }
      case 5: {
        const int64_t back = -static_cast<int64_t>(random() % 100);
        plain.MoveTo(back, SeekOrigin::End);
        buffered.MoveTo(back, SeekOrigin::End);
        break;
      }
      default: {
        ASSERT_EQ(buffered.SizeOnDisk(), content.size());
        // The guard must restore the buffered position, because the plain file is not moved and
        // the two positions are compared after the switch.
        PositionGuard guard(buffered);
        buffered.MoveTo(static_cast<int64_t>(random() % 1000));
        buffered.ReadOneByte();
        break;
      }
    }
    ASSERT_EQ(plain.Position(), buffered.Position());
  }
}

TEST(ReadAhead, SmallReadsCostOneSystemReadPerBufferful) {
  test::ScratchFolder dir;
  const std::string path = dir.Path("data.bin");
  const std::string content = Pattern(1000);
  std::ofstream(path, std::ios::binary) << content;
  DiskFile file;
  ASSERT_TRUE(file.OpenExisting(path.c_str()));
  file.UseReadAhead(256);
  g_backendReads = 0;
  std::string seen;
  std::string whole(1000, '\0');
  int readsBefore = 0, wholeReads = 0;
  {
    // Counting lasts only while the hooks object is in scope.
    FileIoHooksForTests hooks({nullptr, CountingRead});
    char piece[7];
    int64_t got;
    while ((got = file.ReadInto(piece, sizeof piece)) > 0) seen.append(piece, got);
    // Reads as large as the buffer go straight to the file.
    file.MoveTo(0);
    readsBefore = g_backendReads;
    // 1000 bytes exceeds the 256-byte buffer, so a single system read is expected.
    EXPECT_EQ(file.ReadInto(whole.data(), whole.size()), 1000);
    wholeReads = g_backendReads - readsBefore;
  }
  EXPECT_EQ(seen, content);
  EXPECT_EQ(whole, content);
  // Four fills, then the end is met by the read that ends the last piece
  // and again by the one that returns 0 (as without a buffer).
  EXPECT_LE(readsBefore, 6);
  EXPECT_EQ(wholeReads, 1);
}

TEST(ReadAhead, WritesAndTruncationHappenAtTheLogicalPosition) {
  test::ScratchFolder dir;
  const std::string path = dir.Path("update.bin");
  std::ofstream(path, std::ios::binary) << "0123456789abcdef";
  {
    DiskFile file;
    ASSERT_TRUE(file.OpenExisting(path.c_str(), nullptr, true));
    file.UseReadAhead(64);
    char two[2];
    ASSERT_EQ(file.ReadInto(two, 2), 2);  // the whole file is buffered now
    // The write must land at offset 2, where the caller stands, not past the buffered range. The
    // bytes read next show it did.
    file.WriteAll("XY", 2);
    EXPECT_EQ(file.Position(), 4u);
    EXPECT_EQ(file.ReadOneByte(), '4');
    file.MoveTo(8);
    EXPECT_EQ(file.ReadOneByte(), '8');
    // After '8' is read the position is 9, so the file is cut to 9 bytes.
    file.EndHere();
    EXPECT_EQ(file.SizeOnDisk(), 9u);
    ASSERT_TRUE(file.Release());
  }
  std::ifstream in(path, std::ios::binary);
  std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, "01XY45678");
}

TEST(ReadAhead, ReopeningDropsWhatWasBuffered) {
  test::ScratchFolder dir;
  const std::string first = dir.Path("one.bin");
  const std::string second = dir.Path("two.bin");
  std::ofstream(first, std::ios::binary) << "first volume";
  std::ofstream(second, std::ios::binary) << "SECOND";
  DiskFile file;
  // The read-ahead size is set before any open and stays in force across OpenExisting.
  file.UseReadAhead(64);
  ASSERT_TRUE(file.OpenExisting(first.c_str()));
  file.MoveTo(6);
  EXPECT_EQ(file.ReadOneByte(), 'v');
  ASSERT_TRUE(file.OpenExisting(second.c_str()));
  EXPECT_EQ(file.Position(), 0u);
  EXPECT_EQ(file.ReadOneByte(), 'S');
  // Reading 'D' shows the second file was read, and the next read at its end gives 0.
  file.MoveTo(5);  // inside the old file's buffered range, not the new one's
  EXPECT_EQ(file.ReadOneByte(), 'D');
  EXPECT_EQ(file.ReadOneByte(), 0);
}

TEST(DiskFile, CreateNewMakesOnlyFilesThatAreNotThere) {
  test::ScratchFolder dir;
  const std::string taken = dir.Path("taken.txt");
  std::ofstream(taken, std::ios::binary) << "keep";
  DiskFile file;
  bool parentMissing = true;
  // An existing file is refused and left as it was, and parentMissing is false because the folder
  // exists.
  EXPECT_FALSE(file.CreateNew(taken.c_str(), nullptr, &parentMissing));
  EXPECT_FALSE(parentMissing);
  EXPECT_FALSE(file.CreateNew(dir.Path("no/such/folder.txt").c_str(), nullptr, &parentMissing));
  EXPECT_TRUE(parentMissing);
  const std::string fresh = dir.Path("fresh.txt");
  ASSERT_TRUE(file.CreateNew(fresh.c_str(), nullptr, &parentMissing));
  EXPECT_FALSE(file.IsStreamDevice());
  EXPECT_EQ(file.Position(), 0u);
  file.WriteAll("new", 3);
  // The file grows to 5 bytes and the position returns to 0, so the first byte read is the 'n'
  // just written.
  file.PresizeAndRewind(5);
  EXPECT_EQ(file.Position(), 0u);
  EXPECT_EQ(file.SizeOnDisk(), 5u);
  EXPECT_EQ(file.ReadOneByte(), 'n');
  ASSERT_TRUE(file.Release());
  std::ifstream in(taken, std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep");
}

}  // namespace
}  // namespace kav

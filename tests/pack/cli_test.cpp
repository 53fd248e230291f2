// What the command line turns into: options for the writer and encoders,
// and one clear usage error for everything it refuses.
#include <gtest/gtest.h>

#include "cli.h"

using kavpack::CommandLine;
using kavpack::ParseCommandLine;
using kavpack::UsageError;

namespace {
// Wraps ParseCommandLine so each test can list its arguments inline.
CommandLine Parse(std::initializer_list<const char*> args) {
  return ParseCommandLine(std::vector<std::string>(args.begin(), args.end()));
}
}  // namespace

TEST(Cli, CreateOptions) {
  // One create line sets nearly every option at once. Values come attached (-m5, -oout.exe,
  // --ppmd=8:64) or as the next argument (--filter x86, -C base).
  CommandLine cl = Parse({"create", "-m5", "--solid", "--ppmd=8:64", "--filter", "x86", "--filter=delta:4",
                          "--sfx", "mod", "--comment=c.txt", "--password-file", "pw", "--encrypt-headers",
                          "--crypt-version", "29", "--volume-size", "10m", "--old-naming", "--times",
                          "--reproducible", "-v", "-C", "base", "-oout.exe", "a", "--", "-b"});
  ASSERT_EQ(cl.command, CommandLine::Command::Create);
  const auto& o = cl.create;
  EXPECT_EQ(o.output, "out.exe");
  EXPECT_EQ(o.baseDir, "base");
  // "--" ends option parsing, so "-b" after it is an input, kept in order after "a".
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"a", "-b"}));
  EXPECT_EQ(o.level, 5);
  EXPECT_EQ(o.encoder.level, 5);
  EXPECT_TRUE(o.encoder.solid);
  EXPECT_TRUE(o.encoder.ppmdAuto);
  EXPECT_EQ(o.encoder.ppmdOrder, 8);
  EXPECT_EQ(o.encoder.ppmdMemoryMb, 64);
  EXPECT_EQ(o.encoder.filters, (std::vector<std::string>{"x86", "delta:4"}));
  EXPECT_EQ(o.sfxModule, "mod");
  EXPECT_EQ(o.commentFile, "c.txt");
  EXPECT_EQ(cl.passwordFile, "pw");
  EXPECT_TRUE(o.encryptHeaders);
  EXPECT_EQ(o.cryptVersion, 29);
  // "10m" is 10 << 20 = 10485760 bytes.
  EXPECT_EQ(o.volumeSize, 10u << 20);
  EXPECT_TRUE(o.olderNaming && o.extendedTimes && o.reproducible && o.verbose);

  // Defaults: level 3, crypt version 36, PPMd order 0 (off) and no password.
  CommandLine plain = Parse({"create", "-o", "x.kav", "in"});
  EXPECT_EQ(plain.create.level, 3);
  EXPECT_EQ(plain.create.cryptVersion, 36);
  EXPECT_EQ(plain.create.encoder.ppmdOrder, 0);
  EXPECT_FALSE(plain.create.password.has_value());

  // A bare --ppmd takes order 6 and 16 MB.
  CommandLine ppmd = Parse({"create", "--ppmd", "-o", "x", "in"});
  EXPECT_EQ(ppmd.create.encoder.ppmdOrder, 6);
  EXPECT_EQ(ppmd.create.encoder.ppmdMemoryMb, 16);

  CommandLine list = Parse({"list", "-p", "a.kav"});
  EXPECT_EQ(list.command, CommandLine::Command::List);
  EXPECT_EQ(list.listArchive, "a.kav");
  EXPECT_TRUE(list.promptPassword);

  // Extract takes -C with an attached value and puts the archive name in listArchive, like list.
  CommandLine x = Parse({"x", "-Cdest", "--overwrite", "-v", "--password-file", "pw", "setup"});
  EXPECT_EQ(x.command, CommandLine::Command::Extract);
  EXPECT_EQ(x.listArchive, "setup");
  EXPECT_EQ(x.extractDir, "dest");
  EXPECT_TRUE(x.overwrite && x.verbose);
  EXPECT_EQ(x.passwordFile, "pw");
  CommandLine t = Parse({"test", "-p", "a.kav"});
  EXPECT_EQ(t.command, CommandLine::Command::Test);
  EXPECT_TRUE(t.promptPassword);
  EXPECT_TRUE(Parse({"create", "-q", "-o", "x", "in"}).quiet);

  // With no -j the thread count is at least one; -j and --jobs take the value attached, separated
  // or after "=".
  EXPECT_GE(plain.create.threads, 1u);  // one per processor
  EXPECT_EQ(Parse({"create", "-j", "3", "-o", "x", "in"}).create.threads, 3u);
  EXPECT_EQ(Parse({"create", "-j1", "-o", "x", "in"}).create.threads, 1u);
  EXPECT_EQ(Parse({"create", "--jobs=12", "-o", "x", "in"}).create.threads, 12u);
}

TEST(Cli, RefusedCommandLines) {
  // Each line must throw UsageError. The joined arguments name the case that did not. Refusals
  // include an unknown level (-m6), solid with level 0, a value given to --solid, a zero volume
  // size or -j0, and test with -C or --overwrite.
  std::vector<std::vector<const char*>> bad = {
      {},
      {"extract"},
      {"create", "in"},                                   // no output
      {"create", "-o", "x"},                              // no input
      {"create", "-o"},                                   // option without value
      {"create", "-m6", "-o", "x", "in"},
      {"create", "--password=secret", "-o", "x", "in"},   // never on the command line
      {"create", "-psecret", "-o", "x", "in"},
      {"create", "-p", "--password-file", "f", "-o", "x", "in"},
      {"create", "--encrypt-headers", "-o", "x", "in"},   // no password source
      {"create", "--crypt-version", "20", "-o", "x", "in"},
      {"create", "--ppmd=1", "-o", "x", "in"},
      {"create", "--ppmd=6:0", "-o", "x", "in"},
      {"create", "-m0", "--solid", "-o", "x", "in"},
      {"create", "--solid=yes", "-o", "x", "in"},
      {"create", "--volume-size", "0", "-o", "x", "in"},
      {"create", "--bogus", "-o", "x", "in"},
      {"create", "-j0", "-o", "x", "in"},
      {"create", "--jobs", "many", "-o", "x", "in"},
      {"list"},
      {"list", "a", "b"},
      {"list", "--solid", "a"},
      {"test"},
      {"test", "-C", "d", "a"},                           // test writes nothing anywhere
      {"test", "--overwrite", "a"},
      {"extract", "a", "b"},
      {"extract", "-q", "a"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const char* a : args) joined += std::string(a) + " ";
    EXPECT_THROW(ParseCommandLine(std::vector<std::string>(args.begin(), args.end())), UsageError) << joined;
  }
}

// Options the others make pointless are said, not refused.
TEST(Cli, PointlessOptionsAreSaid) {
  struct Case {
    std::vector<const char*> args;
    const char* warning;  // a word of the one warning, or null for none
  };
  // --old-naming warns only without --volume-size, and --crypt-version only without -p or
  // --password-file.
  const Case cases[] = {
      {{"create", "--old-naming", "-o", "x", "in"}, "--old-naming"},
      {{"create", "--old-naming", "--volume-size", "1m", "-o", "x", "in"}, nullptr},
      {{"create", "--crypt-version", "29", "-o", "x", "in"}, "--crypt-version"},
      {{"create", "--crypt-version", "29", "--password-file", "pw", "-o", "x", "in"}, nullptr},
      {{"create", "--crypt-version", "29", "-p", "-o", "x", "in"}, nullptr},
  };
  for (const Case& c : cases) {
    CommandLine cl = ParseCommandLine(std::vector<std::string>(c.args.begin(), c.args.end()));
    if (!c.warning) {
      EXPECT_TRUE(cl.warnings.empty()) << c.args[1];
      continue;
    }
    // A warned case gives exactly one warning, which starts with "warning: " and names the option.
    ASSERT_EQ(cl.warnings.size(), 1u) << c.warning;
    EXPECT_NE(cl.warnings[0].find(c.warning), std::string::npos) << cl.warnings[0];
    EXPECT_EQ(cl.warnings[0].rfind("warning: ", 0), 0u) << cl.warnings[0];
  }
}

TEST(Cli, Sizes) {
  EXPECT_EQ(kavpack::ParseSize("1000"), 1000u);
  EXPECT_EQ(kavpack::ParseSize("64k"), 65536u);
  EXPECT_EQ(kavpack::ParseSize("2M"), 2u << 20);
  EXPECT_EQ(kavpack::ParseSize("3g"), 3ull << 30);
  // "99999999999999999999" is above 2^64 ≈ 1.8e19. 17179869184 is 2^34, so with g it is 2^34 ×
  // 2^30 = 2^64 bytes, one past the largest 64-bit value. Both must be refused, not wrap.
  for (const char* bad : {"", "k", "-1", "1.5m", "10kb", "99999999999999999999", "17179869184g"})
    EXPECT_THROW(kavpack::ParseSize(bad), UsageError) << bad;
}

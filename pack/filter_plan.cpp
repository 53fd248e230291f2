#include "filter_plan.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "filter_code.h"
#include "format/kav_format.h"
#include "filter_transforms.h"

namespace kavpack {

namespace {

constexpr uint32_t kKindX86CallJump = kav::format::kStandardX86CallJump;
constexpr uint32_t kKindRgb = kav::format::kStandardRgb;
constexpr uint32_t kKindAudio = kav::format::kStandardAudio;
constexpr uint32_t kKindDelta = kav::format::kStandardDelta;

// Blocks stay below the decoder's limits with room to spare; bigger blocks
// only save a few record bytes.
constexpr size_t kX86Block = 0x30000;
constexpr size_t kBehindBlock = 0x1D000;
// Below this a filter record costs more than it can save.
constexpr size_t kMinRegion = 512;
constexpr uint32_t kMaxChannels = 64;

uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

uint32_t ParseCount(const std::string& name, size_t colon) {
  if (colon == std::string::npos || colon + 1 >= name.size())
    throw std::invalid_argument("filter " + name + " needs a number, as in delta:4");
  const std::string digits = name.substr(colon + 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6)
    throw std::invalid_argument("bad number in filter " + name);
  return static_cast<uint32_t>(std::stoul(digits));
}

FilterSpec DetectExecutable(const uint8_t* data, size_t size) {
  FilterSpec none;
  if (size >= 0x40 && data[0] == 'M' && data[1] == 'Z') {
    uint32_t pe = Le32(data + 0x3C);
    if (pe <= size - 4 && std::memcmp(data + pe, "PE\0\0", 4) == 0) return {FilterSpec::kX86, 0, 0, size};
  }
  if (size >= 0x14 && std::memcmp(data, "\x7F" "ELF", 4) == 0) {
    uint32_t machine = data[5] == 2 ? (data[0x12] << 8 | data[0x13]) : Le16(data + 0x12);
    if (machine == 3 || machine == 62) return {FilterSpec::kX86, 0, 0, size};  // i386, x86-64
  }
  return none;
}

FilterSpec DetectBitmap(const uint8_t* data, size_t size) {
  FilterSpec none;
  if (size < 54 || data[0] != 'B' || data[1] != 'M') return none;
  uint32_t offset = Le32(data + 10);
  uint32_t header = Le32(data + 14);
  if (header < 40 || Le16(data + 26) != 1 || Le16(data + 28) != 24 || Le32(data + 30) != 0) return none;
  int32_t width = static_cast<int32_t>(Le32(data + 18));
  int32_t height = static_cast<int32_t>(Le32(data + 22));
  if (width <= 0 || height == 0 || width > 0x100000 || offset >= size) return none;
  uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
  uint64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  size_t end = static_cast<size_t>(std::min<uint64_t>(size, offset + stride * rows));
  // Rows that hold whole pixels suit the RGB predictor; padded rows would
  // shift its channels, so they get the plain 3-channel delta instead.
  if (stride % 3 == 0 && stride < kBehindBlock) return {FilterSpec::kRgb, static_cast<uint32_t>(stride), offset, end};
  return {FilterSpec::kDelta, 3, offset, end};
}

FilterSpec DetectWave(const uint8_t* data, size_t size) {
  FilterSpec none;
  if (size < 44 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return none;
  uint32_t blockAlign = 0;
  bool pcm = false;
  for (size_t pos = 12; pos + 8 <= size;) {
    uint32_t chunk = Le32(data + pos + 4);
    if (std::memcmp(data + pos, "fmt ", 4) == 0 && chunk >= 16 && pos + 24 <= size) {
      uint32_t format = Le16(data + pos + 8);
      pcm = format == 1 || format == 0xFFFE;
      blockAlign = Le16(data + pos + 20);
    } else if (std::memcmp(data + pos, "data", 4) == 0) {
      if (!pcm || blockAlign == 0 || blockAlign > kMaxChannels) return none;
      size_t start = pos + 8;
      size_t end = static_cast<size_t>(std::min<uint64_t>(size, uint64_t{start} + chunk));
      return {FilterSpec::kAudio, blockAlign, start, end};
    }
    pos += 8 + static_cast<size_t>(chunk) + (chunk & 1);
  }
  return none;
}

// Whether converting the calls of a block is likely to pay: most E8/E9
// bytes must look like calls or jumps to places inside the file (in data
// and resources they are mostly not, and converting them only adds noise).
bool LooksLikeCode(const uint8_t* data, size_t size, size_t blockStart, size_t blockSize) {
  size_t matches = 0, plausible = 0;
  const uint8_t* block = data + blockStart;
  for (size_t p = 0; p + 5 <= blockSize;) {
    if (block[p] != 0xE8 && block[p] != 0xE9) {
      p++;
      continue;
    }
    int64_t target = static_cast<int64_t>(blockStart + p + 5) + static_cast<int32_t>(Le32(block + p + 1));
    matches++;
    if (target >= 0 && target < static_cast<int64_t>(size)) plausible++;
    p += 5;
  }
  return plausible >= 16 && plausible * 2 >= matches;
}

}  // namespace

FilterSpec ParseFilterName(const std::string& name) {
  size_t colon = name.find(':');
  std::string kind = name.substr(0, colon);
  FilterSpec spec;
  if (kind == "x86" && colon == std::string::npos) {
    spec.kind = FilterSpec::kX86;
  } else if (kind == "delta" || kind == "audio") {
    spec.kind = kind == "delta" ? FilterSpec::kDelta : FilterSpec::kAudio;
    spec.parameter = ParseCount(name, colon);
    if (spec.parameter < 1 || spec.parameter > kMaxChannels)
      throw std::invalid_argument("filter " + name + ": channels must be 1 to 64");
  } else if (kind == "rgb") {
    spec.kind = FilterSpec::kRgb;
    spec.parameter = ParseCount(name, colon);
    if (spec.parameter < 3 || spec.parameter % 3 != 0 || spec.parameter >= kBehindBlock)
      throw std::invalid_argument("filter " + name + ": the row length in bytes must be a multiple of 3");
  } else {
    throw std::invalid_argument("unknown filter " + name + " (x86, delta:N, rgb:W, audio:N)");
  }
  spec.regionEnd = SIZE_MAX;
  return spec;
}

// Executables inside other data (an archive of programs, a disk image): the
// x86 filter is planned from the first one on; blocks that do not look like
// code are left alone as in any executable.
FilterSpec DetectEmbeddedExecutable(const uint8_t* data, size_t size) {
  if (size < 0x41) return {};
  const size_t last = size - 0x40;  // a header needs this much after it
  auto next = [&](uint8_t byte, size_t from) -> size_t {
    if (from > last) return SIZE_MAX;
    const void* hit = std::memchr(data + from, byte, last - from + 1);
    return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - data) : SIZE_MAX;
  };
  size_t elf = next(0x7F, 1), mz = next('M', 1);
  while (elf != SIZE_MAX || mz != SIZE_MAX) {
    size_t at = std::min(elf, mz);
    if (DetectExecutable(data + at, size - at).kind == FilterSpec::kX86) return {FilterSpec::kX86, 0, at, size};
    if (at == elf) elf = next(0x7F, at + 1);
    if (at == mz) mz = next('M', at + 1);
  }
  return {};
}

FilterSpec DetectFilter(const uint8_t* data, size_t size) {
  for (auto detect : {DetectExecutable, DetectBitmap, DetectWave, DetectEmbeddedExecutable}) {
    FilterSpec spec = detect(data, size);
    if (spec.kind != FilterSpec::kNone) return spec;
  }
  return {};
}

FilterPlan PlanFilters(const uint8_t* data, size_t size, const std::vector<std::string>& requested) {
  FilterPlan plan;
  plan.spec = requested.empty() ? DetectFilter(data, size) : ParseFilterName(requested.front());
  FilterSpec& spec = plan.spec;
  spec.regionEnd = std::min(spec.regionEnd, size);
  if (spec.kind == FilterSpec::kNone || spec.regionStart >= spec.regionEnd ||
      spec.regionEnd - spec.regionStart < kMinRegion)
    return plan;

  uint32_t kind = 0;
  size_t block = kBehindBlock;
  switch (spec.kind) {
    case FilterSpec::kX86: kind = kKindX86CallJump; block = kX86Block; break;
    case FilterSpec::kDelta: kind = kKindDelta; block -= block % spec.parameter; break;
    case FilterSpec::kRgb: kind = kKindRgb; block -= block % spec.parameter; break;
    case FilterSpec::kAudio: kind = kKindAudio; block -= block % spec.parameter; break;
    default: return plan;
  }

  plan.data.assign(data, data + size);
  bool first = true;
  uint32_t lastLength = 0;
  for (size_t start = spec.regionStart; start < spec.regionEnd; start += block) {
    size_t n = std::min(block, spec.regionEnd - start);
    if (n < 16) break;  // a tail too short to gain anything
    uint8_t* bytes = plan.data.data() + start;
    // The decoder passes the block's offset in the entry as its file position.
    const uint32_t filePos = static_cast<uint32_t>(start);
    if (spec.kind == FilterSpec::kX86) {
      if (!LooksLikeCode(data, size, start, n)) continue;
      if (!ForwardX86(bytes, n, filePos, true)) {
        std::copy(data + start, data + start + n, bytes);  // leave this block alone
        continue;
      }
    } else {
      std::vector<uint8_t> coded;
      if (spec.kind == FilterSpec::kDelta) coded = ForwardDelta(bytes, n, spec.parameter);
      else if (spec.kind == FilterSpec::kRgb) coded = ForwardRgb(bytes, n, spec.parameter, 0);
      else coded = ForwardAudio(bytes, n, spec.parameter);
      std::copy(coded.begin(), coded.end(), bytes);
    }

    FilterRecordFields fields;
    if (first) {
      fields.numberField = 0;  // drop earlier filters, define filter 0
      fields.code = StandardFilterCode(kind);
    }
    if (first || n != lastLength) fields.blockLength = static_cast<uint32_t>(n);
    // R0: channels, or the row length plus 3 as the RGB predictor takes it.
    if (spec.kind == FilterSpec::kRgb) fields.registers[0] = spec.parameter + 3;
    else if (spec.kind != FilterSpec::kX86) fields.registers[0] = spec.parameter;
    EncodedFilterRecord encoded = EncodeFilterRecord(fields);
    plan.records.push_back(FilterRecord{start, encoded.flags, std::move(encoded.body)});
    first = false;
    lastLength = static_cast<uint32_t>(n);
  }
  if (plan.records.empty()) std::vector<uint8_t>().swap(plan.data);
  return plan;
}

}  // namespace kavpack

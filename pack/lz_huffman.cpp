#include "lz_huffman.h"

#include <algorithm>
#include <vector>

namespace kavpack {

void BuildCodeLengths(const uint32_t* freq, unsigned count, unsigned maxLength, uint8_t* lengths) {
  std::vector<unsigned> used;
  for (unsigned i = 0; i < count; i++) {
    lengths[i] = 0;
    if (freq[i] != 0) used.push_back(i);
  }
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return;
  }
  // Sort by frequency (ties by symbol) and build the tree with two queues.
  std::sort(used.begin(), used.end(), [&](unsigned a, unsigned b) {
    return freq[a] != freq[b] ? freq[a] < freq[b] : a < b;
  });
  size_t n = used.size();
  std::vector<uint64_t> weight(2 * n);
  std::vector<int> parent(2 * n, -1);
  for (size_t i = 0; i < n; i++) weight[i] = freq[used[i]];
  size_t leaf = 0, inner = n, next = n;
  auto take = [&]() -> size_t {
    if (leaf < n && (inner >= next || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  while (next < 2 * n - 1) {
    size_t a = take();
    size_t b = take();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = static_cast<int>(next);
    next++;
  }
  // Depths: the root is the last node.
  std::vector<unsigned> depth(2 * n, 0);
  for (size_t i = 2 * n - 2; i-- > 0;) depth[i] = depth[parent[i]] + 1;
  unsigned counts[64] = {};
  for (size_t i = 0; i < n; i++) counts[std::min<unsigned>(depth[i], 63)]++;
  // Fold everything beyond the limit onto the limit, then repair the Kraft sum
  // by lengthening the longest codes that are still shorter than the limit.
  for (unsigned l = maxLength + 1; l < 64; l++) {
    counts[maxLength] += counts[l];
    counts[l] = 0;
  }
  uint64_t total = 0;
  for (unsigned l = 1; l <= maxLength; l++) total += static_cast<uint64_t>(counts[l]) << (maxLength - l);
  while (total > (1ull << maxLength)) {
    counts[maxLength]--;
    for (unsigned l = maxLength - 1; l > 0; l--) {
      if (counts[l] != 0) {
        counts[l]--;
        counts[l + 1] += 2;
        break;
      }
    }
    total--;
  }
  // Shortest codes to the most frequent symbols (the end of `used`).
  size_t pos = n;
  for (unsigned l = 1; l <= maxLength; l++) {
    for (unsigned c = 0; c < counts[l]; c++) lengths[used[--pos]] = static_cast<uint8_t>(l);
  }
}

void BuildCanonicalCodes(const uint8_t* lengths, unsigned count, uint16_t* codes) {
  unsigned perLength[16] = {};
  for (unsigned i = 0; i < count; i++) perLength[lengths[i] & 15]++;
  perLength[0] = 0;
  unsigned nextCode[16] = {};
  unsigned code = 0;
  for (unsigned l = 1; l < 16; l++) {
    code = (code + perLength[l - 1]) << 1;
    nextCode[l] = code;
  }
  for (unsigned i = 0; i < count; i++) {
    codes[i] = lengths[i] ? static_cast<uint16_t>(nextCode[lengths[i]]++) : 0;
  }
}

}  // namespace kavpack

// lookup3's hashlittle, byte-wise: blocks of twelve bytes are mixed into three
// 32-bit words, the last block is padded with zeros and the words are finalised.
#include "foundation/localiser/Lookup3.h"

#include <bit>

namespace foundation {
namespace {

struct TState {
  uint32_t a, b, c;
};

void Mix(TState& s) {
  s.a -= s.c; s.a ^= std::rotl(s.c, 4);  s.c += s.b;
  s.b -= s.a; s.b ^= std::rotl(s.a, 6);  s.a += s.c;
  s.c -= s.b; s.c ^= std::rotl(s.b, 8);  s.b += s.a;
  s.a -= s.c; s.a ^= std::rotl(s.c, 16); s.c += s.b;
  s.b -= s.a; s.b ^= std::rotl(s.a, 19); s.a += s.c;
  s.c -= s.b; s.c ^= std::rotl(s.b, 4);  s.b += s.a;
}

void Final(TState& s) {
  s.c ^= s.b; s.c -= std::rotl(s.b, 14);
  s.a ^= s.c; s.a -= std::rotl(s.c, 11);
  s.b ^= s.a; s.b -= std::rotl(s.a, 25);
  s.c ^= s.b; s.c -= std::rotl(s.b, 16);
  s.a ^= s.c; s.a -= std::rotl(s.c, 4);
  s.b ^= s.a; s.b -= std::rotl(s.a, 14);
  s.c ^= s.b; s.c -= std::rotl(s.b, 24);
}

// Bytes 0..3 go to a, 4..7 to b, 8..11 to c, each word little-endian; a short
// block leaves the missing bytes at zero.
void AddBlock(TState& s, std::span<const uint8_t> block) {
  uint32_t* words[3] = {&s.a, &s.b, &s.c};
  for (size_t i = 0; i < block.size(); ++i) *words[i / 4] += uint32_t(block[i]) << (8 * (i % 4));
}

}  // namespace

uint32_t hashlittle(std::span<const uint8_t> key, uint32_t initval) {
  const uint32_t start = 0xdeadbeefu + uint32_t(key.size()) + initval;
  TState s{start, start, start};
  while (key.size() > 12) {
    AddBlock(s, key.first(12));
    Mix(s);
    key = key.subspan(12);
  }
  if (key.empty()) return s.c;
  AddBlock(s, key);
  Final(s);
  return s.c;
}

}  // namespace foundation

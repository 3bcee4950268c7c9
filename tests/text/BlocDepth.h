// How deep a bloc tree is, for the tests and the markup harness that check that laying out a
// text keeps its lines side by side.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "text/SrtBloc.h"

namespace stttest {

// The deepest chain of blocs below a bloc (the bloc alone: 0), walked without recursion.
inline int32_t Depth(const stt::TSrtBloc& root) {
  int32_t deepest = 0;
  std::vector<std::pair<const stt::TSrtBloc*, int32_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    const auto [bloc, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (int32_t i = 0; i < bloc->Blocs().Count(); ++i) pending.emplace_back(&bloc->Blocs()[i], depth + 1);
  }
  return deepest;
}

}  // namespace stttest

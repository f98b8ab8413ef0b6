// live-probe.h: a container element that counts its live objects.
//
// Every construction adds one to `s_nLive` and every destruction takes one
// away, so a test can check that a container constructs and destroys each
// element exactly once. It declares itself relocatable (it holds no pointer
// into itself), so containers that move elements by a byte move accept it.
#pragma once

#include <type_traits>

namespace zemo::test {

struct CLiveProbe {
  static inline int s_nLive = 0;
  int n = 0;

  CLiveProbe() { ++s_nLive; }
  CLiveProbe(int v) : n(v) { ++s_nLive; }
  CLiveProbe(const CLiveProbe& o) : n(o.n) { ++s_nLive; }
  CLiveProbe& operator=(const CLiveProbe&) = default;
  ~CLiveProbe() { --s_nLive; }
  bool operator==(const CLiveProbe& o) const { return n == o.n; }
  bool operator<(const CLiveProbe& o) const { return n < o.n; }
  using tav_relocatable = std::true_type;
};

}  // namespace zemo::test

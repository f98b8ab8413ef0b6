// tav-msort.cpp: the top-down merge of `tav_msort_with_tmp`.
#include "portable/core/tav-msort.h"

#include <cstring>

void tav_msort_with_tmp(const tav_msort_param* p, void* b, size_t n) {
  if (n < 2) return;
  const size_t s = p->s;
  const size_t n1 = n / 2;
  char* b1 = static_cast<char*>(b);
  char* b2 = b1 + n1 * s;
  tav_msort_with_tmp(p, b1, n1);
  tav_msort_with_tmp(p, b2, n - n1);
  size_t n1Left = n1;
  size_t n2Left = n - n1;
  char* tmp = p->t;
  while (n1Left > 0 && n2Left > 0) {
    // Only a strictly greater first element yields: ties keep their order.
    if (p->cmp(b1, b2, p->arg) > 0) {
      memcpy(tmp, b2, s);
      b2 += s;
      --n2Left;
    } else {
      memcpy(tmp, b1, s);
      b1 += s;
      --n1Left;
    }
    tmp += s;
  }
  if (n1Left > 0) memcpy(tmp, b1, n1Left * s);
  // What is left of the second half already stands in its final place.
  memcpy(b, p->t, (n - n2Left) * s);
}

// tav-socket-internal.h: helpers the vSocket source files share; not for
// use outside tav-socket*.cpp (include tav-socket.h instead).
#pragma once

#include <cstdint>

#include "portable/core/tav-string.h"

// Milliseconds of a monotonic clock: time-out windows must not move when
// the wall clock (or a test's time source) is set.
int64_t TavSockNowMs();

// The deadline of a retry window of `nTimeoutSec` less one second, counted
// from `nStartMs`.
inline int64_t TavSockWindowEnd(int64_t nStartMs, int nTimeoutSec) {
  return nStartMs + (static_cast<int64_t>(nTimeoutSec) - 1) * 1000;
}

// The text of the oldest queued TLS library error ("" when none).
// TODO: use the TLS unit's error text function once it exists, so every
// TLS message of the system has the same form.
TAV::CStringT<char> TavSockTlsErrorText();

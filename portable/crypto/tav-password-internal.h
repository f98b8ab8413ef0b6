// tav-password-internal.h: helpers shared by the password units only;
// include tav-password.h instead.
#pragma once

#include <openssl/crypto.h>

#include "portable/core/tav-string.h"

// Cleanses and empties a string the caller made itself (so that it owns
// its block and the cleansing reaches the only copy of the bytes).
inline void TavCleanseString(TAV::CStringT<char>& str) {
  if (str.IsEmpty()) return;
  int nLength = str.GetLength();
  char* p = str.GetBuffer();
  if (p != nullptr) OPENSSL_cleanse(p, static_cast<size_t>(nLength));
  str.Empty();
}

// tav-password-gen.h: random passwords from chosen character classes.
//
// `TavGeneratePassword` draws every character from the cryptographic
// generator (tav-random.h). Classes, in their order of use: upper-case
// letters ("ABCDEFGHIJKLMNOPQRSTUVWXYZ", without look-alikes no I and O),
// lower-case letters (without look-alikes no l), the caller's special
// characters (never reduced), digits ("0123456789", without look-alikes
// "23456789" unless digits are the only class), or instead of all of them
// the 16 hexadecimal digits "0123456789ABCDEF". The password holds at
// least one character of each chosen letter class and of the special
// characters, and at least `minDigits` digits (1 when 0 or less, the whole
// length when more), each as far as the length allows.
//
// Thread-safety: any number of calls may run at once.
#pragma once

#include <cstdint>

#include "portable/core/tav-string.h"

struct TavPasswordGeneratorOptions {
  bool useHex = false;               // hexadecimal digits only; the other classes are ignored
  bool useLower = false;             // lower-case letters
  bool useUpper = false;             // upper-case letters
  bool useDigits = false;            // digits
  int32_t minDigits = 0;             // the fewest digits when digits are chosen
  TAV::CStringT<char> specialChars;  // special characters to include; empty: none
  bool avoidLookAlikes = false;      // leave out characters that are easily confused
};

// Empties `sPassword`, then fills it with `nLength` random characters. No
// class chosen is a caller error: soft assertion, empty password.
void TavGeneratePassword(const TavPasswordGeneratorOptions& opts, int nLength,
                         TAV::CStringT<char>& sPassword);

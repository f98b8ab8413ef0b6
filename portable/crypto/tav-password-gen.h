// tav-password-gen.h: random passwords from chosen character classes,
// random passphrases from a caller's word list, the strength of a
// generated password, and random numbers below a bound.
//
// `TavGeneratePassword` draws every character from the cryptographic
// generator (tav-random.h), each choice by rejection sampling, so that no
// character is likelier than another. Classes, in their order of use:
// upper-case letters ("ABCDEFGHIJKLMNOPQRSTUVWXYZ", without look-alikes no
// I and O), lower-case letters (without look-alikes no l), the caller's
// special characters (never reduced), digits ("0123456789", without
// look-alikes "23456789" unless digits are the only class), or instead of
// all of them the 16 hexadecimal digits "0123456789ABCDEF". The password
// holds at least one character of each chosen letter class and of the
// special characters, and at least `minDigits` digits (1 when 0 or less,
// the whole length when more), each as far as the length allows.
//
// Usage:
//   TavPasswordGeneratorOptions o;
//   o.useUpper = o.useLower = o.useDigits = true;
//   o.specialChars = "!#";
//   TAV::CStringT<char> sPassword;
//   TavGeneratePassword(o, 16, sPassword);
//   unsigned nBits = TavGetPasswordBitStrength(o, 16);  // what the options give
//
// Thread-safety: any number of calls may run at once.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

struct TavPasswordGeneratorOptions {
  bool useHex = false;               // hexadecimal digits only; the other classes are ignored
  bool useLower = false;             // lower-case letters
  bool useUpper = false;             // upper-case letters; passphrase: capitalise each word
  bool useDigits = false;            // digits; passphrase: one random digit after each word
  int32_t minDigits = 0;             // the fewest digits when digits are chosen
  TAV::CStringT<char> specialChars;  // special characters to include; passphrase: the separator
  bool avoidLookAlikes = false;      // leave out characters that are easily confused
};

// Empties `sPassword`, then fills it with `nLength` random characters. No
// class chosen is a caller error: soft assertion, empty password; so is a
// random generator that cannot be set up.
void TavGeneratePassword(const TavPasswordGeneratorOptions& opts, int nLength,
                         TAV::CStringT<char>& sPassword);
// `nWords` distinct words of `words` (all of them, in random order, when
// the list is shorter), each capitalised when `useUpper` and followed by
// one random digit 0 to 9 when `useDigits`, with `specialChars` between
// two words. Empty for an empty list or a count of 0 or less.
TAV::CStringT<char> TavGeneratePassphrase(int nWords, const TavPasswordGeneratorOptions& opts,
                                          const TAV::CTavArray<TAV::CStringT<char>>& words);
// The strength in whole bits (rounded) of a password of `nLength`
// characters made with `opts`: log2 of the number of passwords that hold a
// character of every chosen class. The class sizes follow the options
// alone (a digits-only password with `avoidLookAlikes` is counted with 8
// digits, hexadecimal with `avoidLookAlikes` with 14), so the figure never
// overstates what the generator gives. 0 when no class is chosen; a length
// below 1 is a caller error: soft assertion and 0.
unsigned int TavGetPasswordBitStrength(const TavPasswordGeneratorOptions& opts, int nLength);
// The strength in whole bits (rounded) of passwords of `nLength` characters
// over classes of the given sizes, holding a character of every class
// (when `nLength` is below the number of classes, of as many classes as
// there are characters). REQUIRES: at least one class, `nLength` >= 1.
int GetBitStrength(const TAV::CTavArray<double>& sizes, int nLength);

// A strong random number from 0 to `nBound` - 1, every value equally
// likely. A bound of 0 is the fatal assertion "range>0".
unsigned int TavGenerateRandomNumber(unsigned int nBound);
uint64_t TavGenerateRandomNumber64(uint64_t nBound);

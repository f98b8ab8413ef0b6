// tav-pwd-meter.h: the password strength meter: how hard a password is to
// guess, in bits, and a level from 0 (weakest) to 4 (strongest).
//
// The meter explains the password as the cheapest sequence of pieces an
// attacker who knows the patterns would try: dictionary words and names
// (ranked lists, tav-pwd-meter-lists.h, built into one dictionary on first
// use), words of the user's own (cost 0), runs of one repeated character,
// runs with a constant character step, and brute-force stretches between
// them. Each piece costs log2 of the guesses it needs:
//   dictionary word   log2(rank)                 ("password" is cheap)
//   repeat, sequence  log2(C x length)           C of the first character
//   brute force       length x log2(C)           C of the classes present
// where C is 10 for digits, 26 for each ASCII letter case, 33 for the
// symbols (the blank, the grave accent and !@$%^&*()_+-={}[]:";',.<>/?\|#)
// and 65408 for a character of none of these. Only the first 100 UTF-16
// units count, which bounds the work to 5050 dictionary look-ups.
//
// The ranked lists begin: surnames "smith", "johnson", "williams",
// "jones"; male names "james", "john", "robert", "michael"; female names
// "mary", "patricia", "linda", "barbara"; English words "the", "be",
// "and", "of", "a"; then the commonest passwords. A word in several lists
// takes its best rank.
//
// Usage:
//   int nLevel = TavGetPasswordStrengthLevel(sPassword, nullptr);   // 0..4
//   TAV::CTavArray<CPatternMatch> pieces;
//   double bits = CalcPasswordStrength(sPassword, &userWords, pieces);
//
// Thread-safety: any thread may call any function. The dictionary is built
// once under the critical section "g_PasswordMeterDictionaryCs" and never
// changed afterwards, so estimates read it without the lock.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// One piece of a password as the meter explains it.
class CPatternMatch {
 public:
  enum EnPattern : int32_t { enDictionary = 0, enRepeat = 1, enSequence = 2, enBruteForce = 3 };
  using tav_relocatable = std::true_type;

  // Positions -1, brute force, empty token, rank 0.
  CPatternMatch() = default;
  CPatternMatch(int32_t nStart, int32_t nEnd, const TAV::CStringT<char16_t>& sToken,
                EnPattern ePattern, int32_t nRank = 0)
      : start(nStart), end(nEnd), pattern(ePattern), token(sToken), rank(nRank) {}
  CPatternMatch(const CPatternMatch&) = default;
  CPatternMatch& operator=(const CPatternMatch&) = default;

  int32_t start = -1;                // first UTF-16 unit of the piece
  int32_t end = -1;                  // last unit (inclusive)
  EnPattern pattern = enBruteForce;  // the kind of piece
  double score = 0;                  // cost in bits (CalcMatchScore)
  TAV::CStringT<char16_t> token;     // the piece's text, in the password's case
  int32_t rank = 0;                  // dictionary rank (1 = commonest); 0 otherwise
};

// The level 0 to 4 of `sPassword`: its strength in bits, rounded, through
// `TavGetPasswordStrengthLevelByPercentage`. `pUserWords` (UTF-8, any case;
// null for none) are words of the user's own, such as names and e-mail
// parts, which cost nothing.
int TavGetPasswordStrengthLevel(const TAV::CStringT<char16_t>& sPassword,
                                const TAV::CTavArray<TAV::CStringT<char>>* pUserWords);
// The level of a strength of `nBits`: 79 and more 4, 52 to 78 3, 40 to 51
// 2, 20 to 39 1, below 20 0.
int TavGetPasswordStrengthLevelByPercentage(int nBits);
// The strength of `sPassword` in bits; `pieces` gets the pieces that
// explain it, in position order, covering every unit of the first 100 once
// (the cheapest cover found, with brute-force fillers between the chosen
// patterns). 0 and no pieces for an empty password.
double CalcPasswordStrength(const TAV::CStringT<char16_t>& sPassword,
                            const TAV::CTavArray<TAV::CStringT<char>>* pUserWords,
                            TAV::CTavArray<CPatternMatch>& pieces);
// The cost of one piece in bits, by its pattern, token and rank (see the
// top of this file).
double CalcMatchScore(const CPatternMatch& match);
// The dictionary: every word of the ranked lists with its best rank. Built
// on the first call, then shared and never changed.
const TAV::CTavMap<TAV::CStringT<char>, int>& TavGetPasswordMeterDictionary();

// The character classes of the meter, each on one UTF-16 unit.
namespace TavPwdMeter {
bool IsDigit(char16_t ch);   // "0" to "9"
bool IsLower(char16_t ch);   // "a" to "z"
bool IsHigher(char16_t ch);  // "A" to "Z"
bool IsLetter(char16_t ch);  // either ASCII letter range
bool IsSymbol(char16_t ch);  // one of the 32 symbols above (not the tilde)
// Whether any (`IsAny`) or every (`IsAll`) unit of `s` is in the class.
bool IsAny(const TAV::CStringT<char16_t>& s, bool (*pfnClass)(char16_t));
bool IsAll(const TAV::CStringT<char16_t>& s, bool (*pfnClass)(char16_t));
}  // namespace TavPwdMeter

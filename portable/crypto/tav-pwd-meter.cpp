// tav-pwd-meter.cpp: the password strength meter.
//
// An estimate has three passes over the (at most 100-unit) password P:
//  1. Candidates: every run of two or more equal units (repeat), every run
//     of three or more units with one constant step between neighbours
//     (sequence; a step of 0 is one too), and every substring whose
//     lower-case form is a dictionary or user word.
//  2. Cover: dynamic programming over the positions. best[i] is the
//     cheapest cost of P[0..i], either best[i-1] plus one brute-force
//     unit (6.53 bits, about log2 of the 95 printable ASCII characters)
//     or a candidate ending at i plus the best cost before its start;
//     ties keep brute force, then the earlier candidate.
//  3. Result: walk the remembered candidates back from the end, fill the
//     gaps with brute-force pieces scored on their own characters, and
//     add up the scores. (The walk stops before position 0, so a piece
//     that ends there is never used: a one-letter word at the start goes
//     into a filler.)
#include "portable/crypto/tav-pwd-meter.h"

#include <cmath>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-pwd-meter-lists.h"
#include "portable/sys/tav-lock.h"

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;
using CDictionary = TAV::CTavMap<CStr, int>;

namespace {

constexpr int kMaxUnits = 100;
constexpr double kBruteForceUnit = 6.53;
constexpr int kLevels[] = {0, 20, 40, 52, 79};
constexpr char16_t kSymbols[] = u" `!@$%^&*()_+-={}[]:\";',.<>/?\\|#";
static_assert(sizeof kSymbols / sizeof kSymbols[0] == 33, "32 symbols and the terminator");

QzAutoCriticalSection g_PasswordMeterDictionaryCs("g_PasswordMeterDictionaryCs");
CDictionary g_PasswordMeterDictionary(17, 0.75f, 0.25f, 2.25f, 10);

double Log2(double x) { return std::log(x) / std::log(2.0); }

// The class size of one unit for repeats and sequences.
double UnitClassSize(char16_t ch) {
  if (TavPwdMeter::IsDigit(ch)) return 10;
  if (TavPwdMeter::IsLetter(ch)) return 26;
  if (TavPwdMeter::IsSymbol(ch)) return 33;
  return 65408;
}

// The size of the alphabet a brute-force attacker must try for `s`.
double AlphabetSize(const CWStr& s) {
  double n = 0;
  if (TavPwdMeter::IsAny(s, TavPwdMeter::IsDigit)) n += 10;
  if (TavPwdMeter::IsAny(s, TavPwdMeter::IsHigher)) n += 26;
  if (TavPwdMeter::IsAny(s, TavPwdMeter::IsLower)) n += 26;
  if (TavPwdMeter::IsAny(s, TavPwdMeter::IsSymbol)) n += 33;
  return n == 0 ? 65408 : n;
}

void AddPiece(const CWStr& p, int nStart, int nEnd, CPatternMatch::EnPattern e,
              TAV::CTavArray<CPatternMatch>& out) {
  out.Add(CPatternMatch(nStart, nEnd, p.Mid(nStart, nEnd - nStart + 1), e));
}

void FindRepeats(const CWStr& p, TAV::CTavArray<CPatternMatch>& out) {
  const int n = p.GetLength();
  int nOpen = -1;
  for (int i = 0; i + 1 < n; ++i) {
    if (p[i] == p[i + 1]) {
      if (nOpen < 0) nOpen = i;
    } else if (nOpen >= 0) {
      AddPiece(p, nOpen, i, CPatternMatch::enRepeat, out);
      nOpen = -1;
    }
  }
  if (nOpen >= 0) AddPiece(p, nOpen, n - 1, CPatternMatch::enRepeat, out);
}

void FindSequences(const CWStr& p, TAV::CTavArray<CPatternMatch>& out) {
  const int n = p.GetLength();
  if (n < 3) return;
  TAV::CTavArray<int> diffs;
  for (int i = 0; i + 1 < n; ++i) diffs.Add(static_cast<int>(p[i]) - static_cast<int>(p[i + 1]));
  const int nDiffs = static_cast<int>(diffs.GetCount());
  int nOpen = -1;
  for (int k = 0; k < nDiffs - 1; ++k) {
    if (diffs[k] == diffs[k + 1]) {
      if (nOpen < 0) nOpen = k;
    } else if (nOpen >= 0) {
      AddPiece(p, nOpen, k + 1, CPatternMatch::enSequence, out);
      nOpen = -1;
    }
  }
  if (nOpen >= 0) AddPiece(p, nOpen, n - 1, CPatternMatch::enSequence, out);
}

void FindWords(const CWStr& p, const TAV::CTavArray<CStr>& userWords,
               TAV::CTavArray<CPatternMatch>& out) {
  const CDictionary& dict = TavGetPasswordMeterDictionary();
  const CWStr sLower = p.ToLower();
  const int n = p.GetLength();
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      const CStr sWord = GfUnicodeToUtf8(sLower.Mid(i, j - i));
      const CDictionary::CPair* pPair = dict.Lookup(sWord);
      if (pPair != nullptr)
        out.Add(
            CPatternMatch(i, j - 1, p.Mid(i, j - i), CPatternMatch::enDictionary, pPair->m_value));
      for (size_t u = 0; u < userWords.GetCount(); ++u) {
        if (userWords[u] == sWord) {
          out.Add(CPatternMatch(i, j - 1, p.Mid(i, j - i), CPatternMatch::enDictionary, 1));
          break;
        }
      }
    }
  }
}

// The cheapest cover's pieces, in position order (pass 2 and the walk back
// of pass 3); indexes into `candidates`.
void ChooseCover(int n, const TAV::CTavArray<CPatternMatch>& candidates,
                 TAV::CTavArray<int>& chosen) {
  TAV::CTavArray<double> best(static_cast<size_t>(n), 0);
  TAV::CTavArray<int> bestPiece(static_cast<size_t>(n), 0);
  double r = 0;
  for (int i = 0; i < n; ++i) {
    r += kBruteForceUnit;
    bestPiece[i] = -1;
    for (size_t c = 0; c < candidates.GetCount(); ++c) {
      const CPatternMatch& m = candidates[c];
      if (m.end != i) continue;
      const double cost = m.score + (m.start == 0 ? 0 : best[m.start - 1]);
      if (r > cost) {
        r = cost;
        bestPiece[i] = static_cast<int>(c);
      }
    }
    best[i] = r;
  }
  TAV::CTavArray<int> reversed;
  for (int k = n - 1; k > 0; --k) {
    if (bestPiece[k] < 0) continue;
    reversed.Add(bestPiece[k]);
    k = candidates[bestPiece[k]].start;
  }
  for (size_t i = reversed.GetCount(); i-- > 0;) chosen.Add(reversed[i]);
}

void AddFiller(const CWStr& p, int nStart, int nEnd, TAV::CTavArray<CPatternMatch>& pieces) {
  AddPiece(p, nStart, nEnd, CPatternMatch::enBruteForce, pieces);
  CPatternMatch& m = pieces[pieces.GetCount() - 1];
  m.score = CalcMatchScore(m);
}

}  // namespace

namespace TavPwdMeter {

bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }
bool IsLower(char16_t ch) { return ch >= u'a' && ch <= u'z'; }
bool IsHigher(char16_t ch) { return ch >= u'A' && ch <= u'Z'; }
bool IsLetter(char16_t ch) { return IsLower(ch) || IsHigher(ch); }
bool IsSymbol(char16_t ch) {
  for (char16_t s : kSymbols) {
    if (s != 0 && s == ch) return true;
  }
  return false;
}

bool IsAny(const CWStr& s, bool (*pfnClass)(char16_t)) {
  for (int i = 0; i < s.GetLength(); ++i) {
    if (pfnClass(s[i])) return true;
  }
  return false;
}

bool IsAll(const CWStr& s, bool (*pfnClass)(char16_t)) {
  for (int i = 0; i < s.GetLength(); ++i) {
    if (!pfnClass(s[i])) return false;
  }
  return true;
}

}  // namespace TavPwdMeter

const CDictionary& TavGetPasswordMeterDictionary() {
  QzCritSecLock lock(g_PasswordMeterDictionaryCs, "TavGetPasswordMeterDictionary");
  if (!g_PasswordMeterDictionary.IsEmpty()) return g_PasswordMeterDictionary;
  const struct {
    const char* const* ppszWords;
    int nSize;
  } lists[] = {
      {tav_password_meter_dictionary_surnames_ranked,
       tav_password_meter_dictionary_surnames_ranked_size},
      {tav_password_meter_dictionary_male_names_ranked,
       tav_password_meter_dictionary_male_names_ranked_size},
      {tav_password_meter_dictionary_female_names_ranked,
       tav_password_meter_dictionary_female_names_ranked_size},
      {tav_password_meter_dictionary_english_words_ranked,
       tav_password_meter_dictionary_english_words_ranked_size},
      {tav_password_meter_dictionary_passwords_ranked,
       tav_password_meter_dictionary_passwords_ranked_size},
  };
  for (const auto& list : lists) {
    for (int j = 0; j < list.nSize; ++j) {
      const CStr sWord(list.ppszWords[j]);
      CDictionary::CPair* pPair = g_PasswordMeterDictionary.Lookup(sWord);
      if (pPair == nullptr)
        g_PasswordMeterDictionary.SetAt(sWord, j + 1);
      else if (pPair->m_value > j + 1)
        pPair->m_value = j + 1;
    }
  }
  return g_PasswordMeterDictionary;
}

double CalcMatchScore(const CPatternMatch& m) {
  const int nLength = m.token.GetLength();
  switch (m.pattern) {
    case CPatternMatch::enDictionary:
      return m.rank <= 1 ? 0 : Log2(m.rank);
    case CPatternMatch::enRepeat:
    case CPatternMatch::enSequence:
      if (nLength == 0) return 0;
      return Log2(UnitClassSize(m.token[0]) * nLength);
    default:
      return nLength * Log2(AlphabetSize(m.token));
  }
}

double CalcPasswordStrength(const CWStr& sPassword, const TAV::CTavArray<CStr>* pUserWords,
                            TAV::CTavArray<CPatternMatch>& pieces) {
  pieces.RemoveAll();
  if (sPassword.IsEmpty()) return 0;
  const CWStr p = sPassword.Left(kMaxUnits);
  const int n = p.GetLength();
  TAV::CTavArray<CStr> userWords;
  if (pUserWords != nullptr) {
    // Through UTF-16, so that user words are lowered by the same Unicode
    // mapping as the password (a capital E acute matches a small one).
    for (size_t i = 0; i < pUserWords->GetCount(); ++i)
      userWords.Add(GfUnicodeToUtf8(GfUtf8ToUnicode((*pUserWords)[i]).ToLower()));
  }
  TAV::CTavArray<CPatternMatch> candidates;
  FindRepeats(p, candidates);
  FindSequences(p, candidates);
  FindWords(p, userWords, candidates);
  for (size_t i = 0; i < candidates.GetCount(); ++i)
    candidates[i].score = CalcMatchScore(candidates[i]);
  TAV::CTavArray<int> chosen;
  ChooseCover(n, candidates, chosen);
  int nCursor = 0;
  for (size_t i = 0; i < chosen.GetCount(); ++i) {
    const CPatternMatch& m = candidates[chosen[i]];
    if (m.start > nCursor) AddFiller(p, nCursor, m.start - 1, pieces);
    pieces.Add(m);
    nCursor = m.end + 1;
  }
  if (nCursor < n) AddFiller(p, nCursor, n - 1, pieces);
  double bits = 0;
  for (size_t i = 0; i < pieces.GetCount(); ++i) bits += pieces[i].score;
  return bits;
}

int TavGetPasswordStrengthLevelByPercentage(int nBits) {
  int nLevel = 4;
  while (nLevel > 0 && nBits < kLevels[nLevel]) --nLevel;
  return nLevel;
}

int TavGetPasswordStrengthLevel(const CWStr& sPassword, const TAV::CTavArray<CStr>* pUserWords) {
  TAV::CTavArray<CPatternMatch> pieces;
  const double bits = CalcPasswordStrength(sPassword, pUserWords, pieces);
  return TavGetPasswordStrengthLevelByPercentage(static_cast<int>(bits + 0.5));
}

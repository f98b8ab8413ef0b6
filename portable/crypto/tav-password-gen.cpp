// tav-password-gen.cpp: the password and passphrase generator and the
// strength of its passwords.
//
// The required characters (one of each chosen class, the minimum of
// digits) are gathered first and then inserted at random positions into a
// run of characters drawn from the whole alphabet, so the password does not
// reveal where they stand.
//
// The strength counts the passwords of length L over k classes of sizes
// s1..sk that hold a character of every class, by inclusion and exclusion:
// the sum over every subset S of the classes of (-1)^(k-|S|) (sum of S)^L.
// The terms are summed as powers of their ratio to the largest one, T^L
// (T the sum of all sizes), so that long passwords do not overflow a
// double: bits = L log2 T + log2(1 + sum of sign(t) (|t|/T)^L).
#include "portable/crypto/tav-password-gen.h"

#include <cmath>

#include "portable/core/tav-set.h"
#include "portable/core/tav-string-util-scan.h"
#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-random.h"

using CStr = TAV::CStringT<char>;

namespace {

char RandomOf(const CStr& sSet) {
  return sSet[static_cast<int>(TavGenerateRandomUInt(static_cast<uint32_t>(sSet.GetLength())))];
}

void AddClass(const char* pszSet, CStr& sAlphabet, CStr& sRequired) {
  CStr sSet(pszSet);
  sAlphabet += sSet;
  sRequired += RandomOf(sSet);
}

// The alphabet and the required characters of the options.
void Gather(const TavPasswordGeneratorOptions& o, int nLength, CStr& sAlphabet, CStr& sRequired) {
  if (o.useHex) {
    sAlphabet = "0123456789ABCDEF";
    return;
  }
  if (o.useUpper) {
    AddClass(o.avoidLookAlikes ? "ABCDEFGHJKLMNPQRSTUVWXYZ" : "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
             sAlphabet, sRequired);
  }
  if (o.useLower) {
    AddClass(o.avoidLookAlikes ? "abcdefghijkmnopqrstuvwxyz" : "abcdefghijklmnopqrstuvwxyz",
             sAlphabet, sRequired);
  }
  if (!o.specialChars.IsEmpty()) AddClass(o.specialChars, sAlphabet, sRequired);
  if (!o.useDigits) return;
  bool bReduce = o.avoidLookAlikes && (!sAlphabet.IsEmpty() || !sRequired.IsEmpty());
  CStr sDigits(bReduce ? "23456789" : "0123456789");
  sAlphabet += sDigits;
  int nDigits = o.minDigits > nLength ? nLength : (o.minDigits <= 0 ? 1 : o.minDigits);
  for (int i = 0; i < nDigits; ++i) sRequired += RandomOf(sDigits);
}

// The random generator is ready (a soft assertion when it is not).
bool RandomReady() {
  TavTermErr err;
  CStr sErr;
  if (TavCryptoInit(err, sErr)) return true;
  TAV_ASSERT_EX(false, 0, "FALSE", 0);
  return false;
}

// The number of passwords with one character of each of a subset of
// classes: a running total and the product of the sizes so far.
class PartialNumberOfPossiblePasswordsForLesserLengthGatherer {
 public:
  static PartialNumberOfPossiblePasswordsForLesserLengthGatherer Create(double& total) {
    return PartialNumberOfPossiblePasswordsForLesserLengthGatherer(total, 1.0);
  }
  PartialNumberOfPossiblePasswordsForLesserLengthGatherer Accumulate(double x) const {
    return PartialNumberOfPossiblePasswordsForLesserLengthGatherer(m_total, m_product * x);
  }
  void EndSubset() const { m_total += m_product; }

 private:
  PartialNumberOfPossiblePasswordsForLesserLengthGatherer(double& total, double product)
      : m_total(total), m_product(product) {}
  double& m_total;
  double m_product;
};

// The inclusion-exclusion terms: each subset appends the sum of its sizes,
// negated for the subsets that are subtracted.
class BitStrengthTermsGatherer {
 public:
  static BitStrengthTermsGatherer Create(TAV::CTavArray<double>& terms, bool bNegate) {
    return BitStrengthTermsGatherer(terms, bNegate, 0.0);
  }
  BitStrengthTermsGatherer Accumulate(double x) const {
    return BitStrengthTermsGatherer(m_terms, m_bNegate, m_sum + x);
  }
  void EndSubset() const { m_terms.Add(m_bNegate ? -m_sum : m_sum); }

 private:
  BitStrengthTermsGatherer(TAV::CTavArray<double>& terms, bool bNegate, double sum)
      : m_terms(terms), m_bNegate(bNegate), m_sum(sum) {}
  TAV::CTavArray<double>& m_terms;
  bool m_bNegate;
  double m_sum;
};

// Visits every `m`-element subset of `values[first..]` once, in
// lexicographic order of indices, ending each with `EndSubset`.
template <typename V, typename G>
void EnumAllSubsetsOfLength(const TAV::CTavArray<V>& values, size_t m, const G& gatherer,
                            size_t first = 0) {
  for (size_t i = first; i + m <= values.GetCount(); ++i) {
    const G g = gatherer.Accumulate(values[i]);
    if (m > 1)
      EnumAllSubsetsOfLength(values, m - 1, g, i + 1);
    else
      g.EndSubset();
  }
}

double Factorial(int n) {
  double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

}  // namespace

void TavGeneratePassword(const TavPasswordGeneratorOptions& opts, int nLength, CStr& sPassword) {
  sPassword.Empty();
  if (!RandomReady()) return;
  CStr sAlphabet, sRequired;
  Gather(opts, nLength, sAlphabet, sRequired);
  if (sAlphabet.IsEmpty()) {
    TAV_SOFTASSERT(!sAlphabet.IsEmpty());
    return;
  }
  for (int i = sRequired.GetLength(); i < nLength; ++i) sPassword += RandomOf(sAlphabet);
  while (sPassword.GetLength() < nLength && !sRequired.IsEmpty()) {
    int iReq =
        static_cast<int>(TavGenerateRandomUInt(static_cast<uint32_t>(sRequired.GetLength())));
    char ch = sRequired[iReq];
    sRequired.Delete(iReq, 1);
    uint32_t nSlots = static_cast<uint32_t>(sPassword.GetLength()) + 1;
    int iAt = sPassword.IsEmpty() ? 0 : static_cast<int>(TavGenerateRandomUInt(nSlots));
    sPassword.Insert(iAt, ch);
  }
  TAV_ASSERT(sPassword.GetLength() == nLength || nLength <= 0);
}

CStr TavGeneratePassphrase(int nWords, const TavPasswordGeneratorOptions& opts,
                           const TAV::CTavArray<CStr>& words) {
  CStr sResult;
  const size_t nList = words.GetCount();
  if (nWords <= 0 || nList == 0 || !RandomReady()) return sResult;
  const size_t nCount = static_cast<size_t>(nWords) < nList ? static_cast<size_t>(nWords) : nList;
  CTavSet<uint32_t> used;
  for (size_t n = 0; n < nCount; ++n) {
    uint32_t iWord;
    do {
      iWord = TavGenerateRandomUInt(static_cast<uint32_t>(nList));
    } while (used.Find(iWord));
    used.AddItem(iWord);
    CStr sWord = words[iWord];
    if (opts.useUpper) StrCapitalizeFirstCharUtf8(sWord);
    if (opts.useDigits) sWord += static_cast<char>('0' + TavGenerateRandomUInt(10));
    sResult += sWord;
    if (n + 1 < nCount) sResult += opts.specialChars;
  }
  return sResult;
}

int GetBitStrength(const TAV::CTavArray<double>& sizes, int nLength) {
  const size_t k = sizes.GetCount();
  TAV_ASSERT(k > 0 && nLength >= 1);
  if (k == 0 || nLength < 1) return 0;
  double bits;
  if (static_cast<size_t>(nLength) < k) {
    double total = 0;
    EnumAllSubsetsOfLength(sizes, static_cast<size_t>(nLength),
                           PartialNumberOfPossiblePasswordsForLesserLengthGatherer::Create(total));
    bits = std::log(Factorial(nLength) * total) / std::log(2.0);
  } else {
    TAV::CTavArray<double> terms;
    for (size_t j = 0; j < k; ++j)
      EnumAllSubsetsOfLength(sizes, k - j, BitStrengthTermsGatherer::Create(terms, j % 2 == 1));
    const double T = terms[0];
    double S = 0;
    for (size_t i = 1; i < terms.GetCount(); ++i) {
      const double t = terms[i];
      S += (t > 0 ? 1 : -1) * std::pow(std::fabs(t) / T, nLength);
    }
    bits = (nLength * std::log(T) + std::log(1 + S)) / std::log(2.0);
  }
  return static_cast<int>(bits + 0.5);
}

unsigned int TavGetPasswordBitStrength(const TavPasswordGeneratorOptions& opts, int nLength) {
  if (nLength < 1) {
    TAV_SOFTASSERT(nLength >= 1);
    return 0;
  }
  if (opts.useHex) {
    const double nSymbols = opts.avoidLookAlikes ? 14 : 16;
    return static_cast<unsigned int>(nLength * std::log(nSymbols) / std::log(2.0) + 0.5);
  }
  TAV::CTavArray<double> sizes;
  if (opts.useDigits) sizes.Add(opts.avoidLookAlikes ? 8 : 10);
  if (opts.useUpper) sizes.Add(opts.avoidLookAlikes ? 24 : 26);
  if (opts.useLower) sizes.Add(opts.avoidLookAlikes ? 25 : 26);
  if (!opts.specialChars.IsEmpty()) sizes.Add(opts.specialChars.GetLength());
  if (sizes.IsEmpty()) return 0;
  return static_cast<unsigned int>(GetBitStrength(sizes, nLength));
}

unsigned int TavGenerateRandomNumber(unsigned int nBound) {
  RandomReady();
  return TavGenerateRandomUInt(nBound);
}

uint64_t TavGenerateRandomNumber64(uint64_t nBound) {
  RandomReady();
  return TavGenerateRandomUInt64(nBound);
}

// tav-encode-base32.cpp: Base32 text of one-time-password keys.
//
// Five bytes make a 40-bit group, written as eight 5-bit characters from
// the high end. The decoder works block by block on the same groups; its
// strict mode accepts only the padding lengths an encoder can produce,
// the lenient mode any padding, keeping the whole bytes that remain.
#include "portable/crypto/tav-encode.h"

#include <climits>
#include <cstdint>

#include "portable/core/tav-base.h"

namespace {

const char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr int kBlockChars = 8;
constexpr int kBlockBytes = 5;

// Characters written for a last group of 0 to 5 bytes.
constexpr int kCharsForBytes[] = {0, 2, 4, 5, 7, 8};
// Bytes a block with 0 to 7 padding characters gives in strict mode; 0
// marks a padding length no encoder produces.
constexpr int kStrictBytesForPad[] = {5, 4, 0, 3, 2, 0, 1, 0};

int DecodeBase32Char(char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= '2' && ch <= '7') return ch - '2' + 26;
  return -1;
}

// Decodes one block of 8 characters and appends its bytes; false on a
// character or a padding length the mode refuses. `bPadSeen` carries the
// rule that padding may only end the text from block to block.
bool DecodeBlock(const char* p, bool bStrict, bool& bPadSeen, TAV::CStringT<char>& sOut) {
  uint64_t nGroup = 0;
  int nPad = 0;
  for (int k = 0; k < kBlockChars; ++k) {
    nGroup <<= 5;
    if (p[k] == '=') {
      bPadSeen = true;
      ++nPad;
      continue;
    }
    const int nValue = DecodeBase32Char(p[k]);
    if (bPadSeen || nValue < 0) return false;
    nGroup |= uint64_t(nValue);
  }
  if (nPad >= kBlockChars) return false;
  const int nBytes = bStrict ? kStrictBytesForPad[nPad] : (40 - 5 * nPad) / 8;
  if (bStrict && nBytes == 0) return false;
  for (int j = 0; j < nBytes; ++j) sOut.AppendChar(char((nGroup >> (32 - 8 * j)) & 0xFF));
  return true;
}

}  // namespace

TAV::CStringT<char> TavBase32Encode(const TAV::CStringT<char>& str) {
  const int nLength = str.GetLength();
  const long long nOutLength = (static_cast<long long>(nLength) + 4) / 5 * 8;
  // A text that long cannot be held by the string class.
  if (nOutLength > INT_MAX) TAV::ThrowMemoryException();
  TAV::CStringT<char> sOut;
  if (!sOut.Preallocate(int(nOutLength))) TAV::ThrowMemoryException();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(str.GetRawString());
  for (int i = 0; i < nLength; i += kBlockBytes) {
    const int nBytes = nLength - i < kBlockBytes ? nLength - i : kBlockBytes;
    uint64_t nGroup = 0;
    for (int j = 0; j < kBlockBytes; ++j) nGroup = (nGroup << 8) | (j < nBytes ? p[i + j] : 0u);
    const int nChars = kCharsForBytes[nBytes];
    for (int k = 0; k < kBlockChars; ++k) {
      sOut.AppendChar(k < nChars ? kBase32Alphabet[(nGroup >> (35 - 5 * k)) & 0x1F] : '=');
    }
  }
  return sOut;
}

bool TavBase32Decode8(const TAV::CStringT<char>& sText, TAV::CStringT<char>& sOut, bool bStrict) {
  // Decoded apart and handed over at the end, so that `sOut` may be the
  // very string that holds the text.
  TAV::CStringT<char> sBytes;
  const int nLength = sText.GetLength();
  bool bOk = nLength % kBlockChars == 0;
  bool bPadSeen = false;
  for (int i = 0; bOk && i < nLength; i += kBlockChars) {
    bOk = DecodeBlock(sText.GetRawString() + i, bStrict, bPadSeen, sBytes);
  }
  sOut = sBytes;
  return bOk;
}

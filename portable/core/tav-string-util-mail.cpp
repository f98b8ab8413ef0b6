// tav-string-util-mail.cpp: encoded words of mail headers, quoted-printable
// text and phone numbers for display.
//
// Encoded words follow RFC 2047: the encoder writes "Q" words of at most 75
// characters that never split a UTF-8 character, encodes every byte that
// the rules for phrases do not allow as is, and folds the words onto lines
// of their own; the decoder joins adjacent encoded words without the white
// space between them.
#include "portable/core/tav-core-crypto.h"
#include "portable/core/tav-string-util.h"

namespace {

constexpr int kMaxWord = 75;
const char kWordStart[] = "=?utf-8?q?";

bool IsWhite(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

bool AllWhite(const TAV::CStringT<char>& s) {
  for (int i = 0; i < s.GetLength(); ++i) {
    if (!IsWhite(s[i])) return false;
  }
  return true;
}

void DecodeQ(const TAV::CStringT<char>& t, TAV::CStringT<char>& sOut) {
  for (int i = 0; i < t.GetLength(); ++i) {
    if (t[i] == '_') {
      sOut.AppendChar(' ');
    } else if (t[i] == '=' && i + 2 < t.GetLength()) {
      sOut += StrHexToBytes(t.Mid(i + 1, 2));
      i += 2;
    } else {
      sOut.AppendChar(t[i]);
    }
  }
}

// Decodes one word ("=?charset?enc?text?=" and what follows inside the
// word): true with the decoded bytes and the trailer after "?=".
bool DecodeWord(const TAV::CStringT<char>& w, TAV::CStringT<char>& sDecoded,
                TAV::CStringT<char>& sTrailer) {
  if (w.GetLength() < 9 || w[0] != '=' || w[1] != '?') return false;
  const int q1 = w.Find('?', 3);
  const int q2 = q1 < 0 ? -1 : w.Find('?', q1 + 2);
  const int qEnd = q2 < 0 ? -1 : w.Find("?=", q2 + 2);
  if (qEnd < 0) return false;
  TAV::CStringT<char> sCharset = w.Mid(2, q1 - 2);
  sCharset.MakeLower();
  if (sCharset != "iso-8859-1" && sCharset != "windows-1252" && sCharset != "utf-8" &&
      sCharset.Find("ascii") < 0) {
    return false;
  }
  TAV::CStringT<char> sEncoding = w.Mid(q1 + 1, q2 - q1 - 1);
  sEncoding.MakeLower();
  const TAV::CStringT<char> sText = w.Mid(q2 + 1, qEnd - q2 - 1);
  sDecoded.Empty();
  if (sEncoding == "q") {
    DecodeQ(sText, sDecoded);
  } else if (sEncoding != "b" ||
             !TavCoreBase64Decode(sText.GetRawString(), sText.GetLength(), sDecoded)) {
    return false;
  }
  sTrailer = w.Mid(qEnd + 2);
  return true;
}

// The bytes of `s` from `i` that make one character: a lead byte and its
// continuation bytes, or a single byte.
int CharLength(const TAV::CStringT<char>& s, int i) {
  int n = 1;
  if (static_cast<unsigned char>(s[i]) >= 0xC0) {
    while (i + n < s.GetLength() && n < 4 &&
           (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) {
      ++n;
    }
  }
  return n;
}

// A byte as the "Q" encoding of a phrase writes it.
void AppendQ(unsigned char b, TAV::CStringT<char>& s) {
  const bool bPlain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                      b == '!' || b == '*' || b == '+' || b == '-' || b == '/';
  if (bPlain) {
    s.AppendChar(static_cast<char>(b));
  } else if (b == ' ') {
    s.AppendChar('_');
  } else {
    s.AppendFormat("=%02X", b);
  }
}

// The quoted-printable body writer: lines of at most 76 characters with
// soft breaks, white space before a line end encoded.
class CQpBodyWriter {
 public:
  void Byte(unsigned char b) {
    TAV::CStringT<char> sToken;
    if ((b >= 33 && b <= 126 && b != '=') || b == ' ' || b == '\t') {
      sToken.AppendChar(static_cast<char>(b));
    } else {
      sToken.AppendFormat("=%02X", b);
    }
    Put(sToken);
  }
  void LineEnd() {
    EncodeTrailingWhite();
    m_sOut += "\r\n";
    m_nLine = 0;
  }
  TAV::CStringT<char> Finish() {
    EncodeTrailingWhite();
    return m_sOut;
  }

 private:
  void Put(const TAV::CStringT<char>& sToken) {
    if (m_nLine + sToken.GetLength() > 75) {
      m_sOut += "=\r\n";
      m_nLine = 0;
    }
    m_sOut += sToken;
    m_nLine += sToken.GetLength();
  }
  // A space or tab that ends a line is written "=20" or "=09".
  void EncodeTrailingWhite() {
    const int n = m_sOut.GetLength();
    if (m_nLine == 0 || n == 0 || (m_sOut[n - 1] != ' ' && m_sOut[n - 1] != '\t')) return;
    const unsigned char b = static_cast<unsigned char>(m_sOut[n - 1]);
    m_sOut.Delete(n - 1, 1);
    --m_nLine;
    TAV::CStringT<char> sToken;
    sToken.AppendFormat("=%02X", b);
    Put(sToken);
  }

  TAV::CStringT<char> m_sOut;
  int m_nLine = 0;
};

const char* const g_phone_country_2ch_prefixes[] = {
    "+20", "+27", "+28", "+30", "+31", "+32", "+33", "+34", "+36", "+39", "+40", "+41",
    "+43", "+44", "+45", "+46", "+47", "+48", "+49", "+51", "+52", "+53", "+54", "+55",
    "+56", "+57", "+58", "+60", "+61", "+62", "+63", "+64", "+65", "+66", "+81", "+82",
    "+83", "+84", "+86", "+89", "+90", "+91", "+92", "+93", "+94", "+95", "+98"};

}  // namespace

TAV::CStringT<char> TavDecodeMessageHeaderStr_RFC2047_BQ(const TAV::CStringT<char>& sValue) {
  TAV::CStringT<char> sOut;
  sOut.Preallocate(sValue.GetLength());
  TAV::CStringT<char> sPending;  // the trailer of the last encoded word
  bool bLastEncoded = false;
  const int n = sValue.GetLength();
  for (int i = 0; i < n;) {
    const int iSpace = sValue.Find(' ', i);
    const int iEnd = iSpace < 0 ? n : iSpace + 1;
    const TAV::CStringT<char> sWord = sValue.Mid(i, iEnd - i);
    TAV::CStringT<char> sDecoded;
    TAV::CStringT<char> sTrailer;
    if (DecodeWord(sWord, sDecoded, sTrailer)) {
      if (!(bLastEncoded && AllWhite(sPending))) sOut += sPending;
      sOut += sDecoded;
      sPending = sTrailer;
      bLastEncoded = true;
    } else {
      sOut += sPending;
      sPending.Empty();
      sOut += sWord;
      bLastEncoded = false;
    }
    i = iEnd;
  }
  sOut += sPending;
  return sOut;
}

void TavDecodeQuotedPrintable(const TAV::CStringT<char>& sEncoded, TAV::CStringT<char>& sOut) {
  sOut.Empty();
  const int n = sEncoded.GetLength();
  auto at = [&](int i) { return i < n ? sEncoded[i] : '\0'; };
  auto isHex = [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'); };
  for (int i = 0; i < n; ++i) {
    if (sEncoded[i] != '=') {
      sOut.AppendChar(sEncoded[i]);
    } else if (at(i + 1) == '\r' && at(i + 2) == '\n') {
      i += 2;
    } else if (at(i + 1) == '\n') {
      i += 1;
    } else if (isHex(at(i + 1)) && isHex(at(i + 2))) {
      sOut += StrHexToBytes(sEncoded.Mid(i + 1, 2));
      i += 2;
    } else {
      sOut.AppendChar('=');
    }
  }
}

TAV::CStringT<char> TavEncodeQuotedPrintable(const TAV::CStringT<char>& sText) {
  bool bPlain = true;
  for (int i = 0; i < sText.GetLength() && bPlain; ++i) {
    const unsigned char b = static_cast<unsigned char>(sText[i]);
    bPlain = b >= 0x20 && b <= 0x7E;
  }
  if (bPlain) return sText;
  const int nRoom = kMaxWord - static_cast<int>(sizeof kWordStart - 1) - 2;
  TAV::CStringT<char> sOut(kWordStart);
  int nWord = 0;  // payload characters of the open word
  for (int i = 0; i < sText.GetLength();) {
    const int nChar = CharLength(sText, i);
    TAV::CStringT<char> sChunk;
    for (int k = 0; k < nChar; ++k) AppendQ(static_cast<unsigned char>(sText[i + k]), sChunk);
    if (nWord > 0 && nWord + sChunk.GetLength() > nRoom) {
      sOut += "?=\r\n ";
      sOut += kWordStart;
      nWord = 0;
    }
    sOut += sChunk;
    nWord += sChunk.GetLength();
    i += nChar;
  }
  sOut += "?=";
  return sOut;
}

TAV::CStringT<char> TavEncodeQuotedPrintableBody(const TAV::CStringT<char>& sText) {
  CQpBodyWriter writer;
  for (int i = 0; i < sText.GetLength(); ++i) {
    if (sText[i] == '\r' && i + 1 < sText.GetLength() && sText[i + 1] == '\n') {
      writer.LineEnd();
      ++i;
    } else if (sText[i] == '\n') {
      writer.LineEnd();
    } else {
      writer.Byte(static_cast<unsigned char>(sText[i]));
    }
  }
  return writer.Finish();
}

TAV::CStringT<char> TavGetFormattedPhoneNumber(const TAV::CStringT<char>& sNumber) {
  TAV::CStringT<char> s;
  for (int i = 0; i < sNumber.GetLength(); ++i) {
    const char ch = sNumber[i];
    if (ch == '+' || (ch >= '0' && ch <= '9')) s.AppendChar(ch);
  }
  const int n = s.GetLength();
  if (n == 0 || s[0] != '+') return s;
  if (n >= 2 && (s[1] == '1' || s[1] == '7')) {
    if (n <= 8) return s;
    return s.Left(2) + " (" + s.Mid(2, 3) + ") " + s.Mid(5, 3) + "-" + s.Mid(8);
  }
  const unsigned long nPrefixes =
      sizeof g_phone_country_2ch_prefixes / sizeof g_phone_country_2ch_prefixes[0];
  if (n >= 4 && FindInSortedArray(g_phone_country_2ch_prefixes, nPrefixes, s.Left(3), true) >= 0) {
    return s.Left(3) + " " + s.Mid(3);
  }
  if (n > 4) return s.Left(4) + " " + s.Mid(4);
  return s;
}

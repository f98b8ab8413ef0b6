// tav-mail-addr.cpp: the normal form of an e-mail address.
#include "portable/mail/tav-mail-addr.h"

#include <cstring>

#include "portable/core/tav-codepage.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsMailboxChar(char c) {
  return IsAsciiAlnum(c) || (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~.", c) != nullptr);
}

}  // namespace

void QzNormalizeEmail(TAV::CStringT<char>& sAddr) {
  sAddr.Trim();
  const int nLen = sAddr.GetLength();
  if (nLen == 0) return;
  char* p = sAddr.GetBuffer();
  if (p == nullptr) return;  // out of memory: the text stays as it is
  for (int i = 0; i < nLen; i++) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!IsMailboxChar(c) && c != '@') c = '-';
    p[i] = c;
  }
  sAddr.ReleaseBuffer(nLen);
}

// ---------------------------------------------------------------------------
// Host labels, senders and display names.

namespace {

bool IsPassingNameChar(unsigned char c) {
  return IsAsciiAlnum(static_cast<char>(c)) || c == ' ' ||
         (c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

bool IsSpecialNameChar(unsigned char c) {
  return c != 0 && std::strchr("()<>[]:;@,.", c) != nullptr;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const CStr& s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.GetRawString());
  const int n = s.GetLength();
  for (int i = 0; i < n;) {
    const unsigned char c = p[i];
    int nMore = 0;
    unsigned int cp = 0;
    if (c < 0x80) {
      i++;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      nMore = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      nMore = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      nMore = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (int k = 1; k <= nMore; k++) {
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((nMore == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (nMore == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    i += nMore + 1;
  }
  return true;
}

CStr TrimRightGt(CStr s) {
  s.Trim();
  while (!s.IsEmpty() && s[s.GetLength() - 1] == '>') s = s.Left(s.GetLength() - 1);
  return s;
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

CStr DecodeQ(const CStr& s) {
  CStr out;
  const int n = s.GetLength();
  for (int i = 0; i < n; i++) {
    const char c = s[i];
    if (c == '_') {
      out += ' ';
    } else if (c == '=' && i + 2 < n) {
      const int h = HexVal(s[i + 1]), l = HexVal(s[i + 2]);
      if (h >= 0 && l >= 0) out.AppendChar(static_cast<char>(h * 16 + l));
      i += 2;
    } else {
      out.AppendChar(c);
    }
  }
  return out;
}

// Finds "=?", then `pszMarker` after it, then "?=" after that: the word's
// start, the set, the encoded text and the index after the word.
bool FindWord(const CStr& s, const char* pszMarker, int& nStart, CStr& sSet, CStr& sEnc,
              int& nEnd) {
  nStart = s.Find("=?");
  if (nStart < 0) return false;
  const int nMark = s.Find(pszMarker, nStart + 2);
  if (nMark < 0) return false;
  const int nClose = s.Find("?=", nMark + 3);
  if (nClose < 0) return false;
  sSet = s.Mid(nStart + 2, nMark - nStart - 2);
  sEnc = s.Mid(nMark + 3, nClose - nMark - 3);
  nEnd = nClose + 2;
  return true;
}

}  // namespace

bool QzIsGoodHostChar(char ch) { return IsAsciiAlnum(ch) || ch == '-' || ch == '_'; }

void QzNormalizeHost(CStr& sHost) {
  sHost.Trim();
  const int nLen = sHost.GetLength();
  if (nLen == 0) return;
  char* p = sHost.GetBuffer();
  if (p == nullptr) return;
  for (int i = 0; i < nLen; i++)
    if (!QzIsGoodHostChar(p[i])) p[i] = '-';
  sHost.ReleaseBuffer(nLen);
}

bool QzIsIpV4Addr(const CStr& s) {
  if (s.IsEmpty()) return false;
  int nDots = 0;
  for (int i = 0; i < s.GetLength(); i++) {
    if (s[i] == '.') {
      nDots++;
    } else if (s[i] < '0' || s[i] > '9') {
      return false;
    }
  }
  return nDots <= 3;
}

void TavGetNameEmailFromSender(const CStr& sSender, CStr& sName, CStr& sEmail) {
  const int nQ1 = sSender.Find('"');
  const int nQ2 = nQ1 >= 0 ? sSender.Find('"', nQ1 + 1) : -1;
  if (nQ2 >= 0) {
    const CStr sRest = sSender.Mid(nQ2 + 1);
    const int nLt = sRest.Find('<');
    if (nLt >= 0) {
      sName = sSender.Mid(nQ1, nQ2 - nQ1 + 1);
      sName.Trim();
      sEmail = TrimRightGt(sRest.Mid(nLt + 1));
      return;
    }
  } else {
    const int nLt = sSender.Find('<');
    if (nLt >= 0) {
      sName = sSender.Left(nLt);
      sName.Trim();
      sEmail = TrimRightGt(sSender.Mid(nLt + 1));
      return;
    }
  }
  if (sSender.Find('@') >= 0) {
    sName.Empty();
    sEmail = sSender;
  } else {
    sName = sSender;
    sEmail.Empty();
  }
}

CStr TavGetEmailFromSender(const CStr& sSender) {
  CStr sName, sEmail;
  TavGetNameEmailFromSender(sSender, sName, sEmail);
  sEmail.MakeLower();
  return sEmail;
}

CStr TavEncodeStr_Q(const CStr& sText) {
  CStr out;
  for (int i = 0; i < sText.GetLength(); i++) {
    const char c = sText[i];
    if (IsAsciiAlnum(c)) {
      out.AppendChar(c);
    } else {
      out.AppendFormat("=%02X", static_cast<unsigned char>(c));
    }
  }
  return out;
}

bool TavEncodeDisplayNameForEmail(const CStr& sName, CStr& sOut, TavTermErr& err, CStr& sErr) {
  bool bWord = false, bQuote = false;
  for (int i = 0; i < sName.GetLength(); i++) {
    const unsigned char c = static_cast<unsigned char>(sName[i]);
    if (IsPassingNameChar(c)) continue;
    if (c == '<') {
      bWord = true;
    } else if (IsSpecialNameChar(c)) {
      bQuote = true;
    } else if (c > 0x7F) {
      if (!IsValidUtf8(sName)) {
        err = TavTErr_Failure;
        sErr = "Bad UTF-8 encoding in name";
        return false;
      }
      bWord = true;
      break;
    } else {
      sOut.Empty();
      err = TavTErr_Failure;
      sErr = "Invalid character in name";
      return false;
    }
  }
  if (bWord) {
    sOut = "=?utf-8?q?" + TavEncodeStr_Q(sName) + "?=";
  } else if (bQuote) {
    sOut = "\"" + sName + "\"";
  } else {
    sOut = sName;
  }
  return true;
}

CStr TavMakeEmailWithName(const CStr& sEmail, const CStr& sName, TavTermErr& err, CStr& sErr) {
  if (sName.IsEmpty()) return sEmail;
  CStr sEnc;
  if (!TavEncodeDisplayNameForEmail(sName, sEnc, err, sErr) || sEnc.IsEmpty()) return sEmail;
  return sEnc + " <" + sEmail + ">";
}

int _CheckEmailDisplayNameWord(const CStr& sWord) {
  bool bSpecial = false;
  for (int i = 0; i < sWord.GetLength(); i++) {
    const unsigned char c = static_cast<unsigned char>(sWord[i]);
    if (c > 0x7F) return 2;
    if (IsSpecialNameChar(c)) {
      bSpecial = true;
    } else if (!IsPassingNameChar(c)) {
      return 3;
    }
  }
  return bSpecial ? 1 : 0;
}

void TavDecodeUtf8_BQ(CStr& sText) {
  // A converted word may come out longer than it went in; the bound keeps
  // a text built to decode into new words forever from doing so.
  for (int nPass = 0; nPass < 4096; nPass++) {
    int nStart = 0, nEnd = 0;
    CStr sSet, sEnc, sDec;
    const char* pszKind = "B";
    if (FindWord(sText, "?b?", nStart, sSet, sEnc, nEnd) ||
        FindWord(sText, "?B?", nStart, sSet, sEnc, nEnd)) {
      sDec = TavBase64Decode8(sEnc);
    } else if (FindWord(sText, "?q?", nStart, sSet, sEnc, nEnd) ||
               FindWord(sText, "?Q?", nStart, sSet, sEnc, nEnd)) {
      pszKind = "Q";
      sDec = DecodeQ(sEnc);
    } else {
      return;
    }
    CStr sOut;
    if (StrEqNoCase(sSet, "utf-8")) {
      sOut = sDec;
      g_lf.WriteDateLogFmtA("  %s-decode: UTF-8: frA='%s' toA='%s'\n", pszKind, sEnc.GetRawString(),
                            sOut.GetRawString());
    } else {
      CStr sErr;
      if (!TavCodePageToUnicode(sDec, sSet, true, sOut, sErr)) {
        g_lf.WriteDateLogFmtA("  %s-decode: ENC=%s: frA='%s' err=%s\n", pszKind,
                              sSet.GetRawString(), sEnc.GetRawString(), sErr.GetRawString());
        return;
      }
      g_lf.WriteDateLogFmtA("  %s-decode: ENC=%s: frA='%s' toA='%s'\n", pszKind,
                            sSet.GetRawString(), sEnc.GetRawString(), sOut.GetRawString());
    }
    sText = sText.Left(nStart) + sOut + sText.Mid(nEnd);
  }
}

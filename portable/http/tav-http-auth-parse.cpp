// tav-http-auth-parse.cpp: the tokenizer and parser of authentication
// header values, and the choice of the strongest scheme.
//
// The grammar is looser than RFC 7235: challenges may be separated by ";"
// (the header reader joins repeated lines with "; ") or by ",", and after a
// comma a bare word not followed by "=" starts the next challenge. The
// parser walks the value once, left to right; its only look-back is the
// position after the last comma, to which it returns when the word read as
// a parameter name turns out to be the next scheme's name. Quoted strings
// have no escape character, as the system's peers expect. Quoted text is
// never taken for a separator: `realm=";"` is a value, not the end of a
// scheme.
//
// Bounds: every read is checked against the length, an unclosed quote ends
// at the end of the text, and the scheme and parameter counts are capped
// (kTavAuthMaxSchemes, kTavAuthMaxParams), so a hostile header cannot grow
// the maps without limit.

#include "portable/http/tav-http-auth.h"

namespace {

using TAV::CStringT;

// One token and how it was written. A separator is kept as its character
// alone: most tokens of a header are separators, and they are only
// compared, so they cost no string.
struct CAuthToken {
  CStringT<char> sText;  // empty for a separator
  char chSep = '\0';     // the separator ("," ";" or "="), or 0
  bool bEnd = false;     // the text had ended; sText is empty
  bool bQuoted = false;  // a quoted string: never a separator

  bool IsBare(char ch) const { return chSep == ch || (!bEnd && !bQuoted && IsOne(ch)); }
  // The token's text, a separator included.
  CStringT<char> Text() const { return chSep != '\0' ? CStringT<char>(&chSep, 1) : sText; }

 private:
  bool IsOne(char ch) const { return sText.GetLength() == 1 && sText[0] == ch; }
};

bool IsBareDelimiter(char ch, bool bEqualIsToken) {
  return ch == ' ' || ch == '\t' || ch == '"' || ch == ',' || ch == ';' ||
         (bEqualIsToken && ch == '=');
}

CAuthToken ReadToken(const CStringT<char>& sText, bool bEqualIsToken, int& nPos) {
  CAuthToken tok;
  const char* p = sText.GetRawString();
  const int nLen = sText.GetLength();
  if (nPos < 0 || nPos > nLen) nPos = nLen;
  while (nPos < nLen && (p[nPos] == ' ' || p[nPos] == '\t')) nPos++;
  if (nPos >= nLen) {
    tok.bEnd = true;
    return tok;
  }
  const char ch = p[nPos];
  if (ch == ',' || ch == ';' || (bEqualIsToken && ch == '=')) {
    tok.chSep = ch;
    nPos++;
    return tok;
  }
  if (ch == '"') {
    const int nStart = ++nPos;
    while (nPos < nLen && p[nPos] != '"') nPos++;
    tok.sText = CStringT<char>(p + nStart, nPos - nStart);
    tok.bQuoted = true;
    if (nPos < nLen) nPos++;  // the closing quote
    return tok;
  }
  const int nStart = nPos;
  while (nPos < nLen && !IsBareDelimiter(p[nPos], bEqualIsToken)) nPos++;
  tok.sText = CStringT<char>(p + nStart, nPos - nStart);
  return tok;
}

// What the parse of one scheme's tail leads to.
enum class CNext { NextScheme, Finish, Fail };

class CAuthParser {
 public:
  CAuthParser(const CStringT<char>& sHeader, QzAuthMethodMap& methods, bool bCredentials,
              TavTermErr& err, CStringT<char>& sErr)
      : m_sHeader(sHeader),
        m_methods(methods),
        m_bCredentials(bCredentials),
        m_err(err),
        m_sErr(sErr) {}

  // Parses every scheme; false with the error set.
  bool Run() {
    for (;;) {
      CAuthToken name = ReadToken(m_sHeader, false, m_nPos);
      if (name.bEnd) return true;
      if (name.IsBare(',') || name.IsBare(';')) continue;  // an empty list element
      CStringT<char> sName = name.Text();
      sName.MakeLower().Trim();
      if (sName.IsEmpty()) continue;
      QzAuthMethod* pRec = AddScheme(sName);
      if (pRec == nullptr) return false;
      CNext next = ParseSchemeTail(*pRec);
      if (next == CNext::Fail) return false;
      if (next == CNext::Finish) return true;
    }
  }

 private:
  QzAuthMethod* AddScheme(const CStringT<char>& sName) {
    if (m_methods.Lookup(sName) == nullptr &&
        m_methods.GetCount() >= static_cast<uint64_t>(kTavAuthMaxSchemes)) {
      Fail(static_cast<TavErrType>(9), "too many auth schemes");
      return nullptr;
    }
    QzAuthMethod& rec = m_methods[sName];
    rec.m_sNameA = sName;
    rec.m_sTokenA.Empty();
    return &rec;
  }

  CNext ParseSchemeTail(QzAuthMethod& rec) {
    const CStringT<char>& sName = rec.m_sNameA;
    if (sName == "ntlm" || sName == "negotiate" || sName == "kerberos") {
      // These schemes carry one opaque blob and end the value; without a
      // blob, a separator lets another challenge follow. A bare "," is a
      // separator too, never a blob.
      CAuthToken tok = ReadToken(m_sHeader, false, m_nPos);
      if (tok.bEnd) return CNext::Finish;
      if (tok.IsBare(';') || tok.IsBare(',')) return CNext::NextScheme;
      rec.m_sTokenA = tok.Text();
      return CNext::Finish;
    }
    if (m_bCredentials && (sName == "basic" || sName == "tavmd5")) {
      // Equals is not a token here, so Base64 padding stays in the token.
      CAuthToken tok = ReadToken(m_sHeader, false, m_nPos);
      if (tok.bEnd) return CNext::Finish;
      if (tok.IsBare(';')) return CNext::NextScheme;
      rec.m_sTokenA = tok.Text();
    }
    return ParseParams(rec);
  }

  CNext ParseParams(QzAuthMethod& rec) {
    int nAfterComma = -1;
    for (;;) {
      CAuthToken name = ReadToken(m_sHeader, true, m_nPos);
      if (name.bEnd) return CNext::Finish;
      if (name.IsBare(';')) return CNext::NextScheme;
      if (name.IsBare(',')) {  // an empty list element
        nAfterComma = m_nPos;
        continue;
      }
      CAuthToken eq = ReadToken(m_sHeader, true, m_nPos);
      if (!eq.IsBare('=')) {
        if (nAfterComma >= 0 && !eq.IsBare(',') && !eq.IsBare(';')) {
          m_nPos = nAfterComma;  // the name was the next scheme's
          return CNext::NextScheme;
        }
        return Fail(static_cast<TavErrType>(9), "bad = after name");
      }
      CAuthToken value = ReadToken(m_sHeader, true, m_nPos);
      if (value.bEnd) return Fail(static_cast<TavErrType>(9), "bad token after name =");
      if (!StoreParam(rec, name.Text(), value.Text())) return CNext::Fail;
      CAuthToken sep = ReadToken(m_sHeader, true, m_nPos);
      if (sep.bEnd) return CNext::Finish;
      if (sep.IsBare(';')) return CNext::NextScheme;
      if (!sep.IsBare(',')) return Fail(static_cast<TavErrType>(9), "no , after name=value");
      nAfterComma = m_nPos;
    }
  }

  bool StoreParam(QzAuthMethod& rec, const CStringT<char>& sName, const CStringT<char>& sValue) {
    if (rec.m_params.Lookup(sName) == nullptr &&
        rec.m_params.GetCount() >= static_cast<uint64_t>(kTavAuthMaxParams)) {
      Fail(static_cast<TavErrType>(9), "too many auth parameters");
      return false;
    }
    rec.m_params[sName] = sValue;
    return true;
  }

  CNext Fail(TavErrType eKind, const char* pszText) {
    m_err = eKind;
    m_sErr = pszText;
    return CNext::Fail;
  }

  const CStringT<char>& m_sHeader;
  QzAuthMethodMap& m_methods;
  const bool m_bCredentials;
  TavTermErr& m_err;
  CStringT<char>& m_sErr;
  int m_nPos = 0;
};

}  // namespace

TAV::CStringT<char> QzAuthMethod::GetParam(const TAV::CStringT<char>& sName) const {
  const CParams::CPair* pPair = m_params.Lookup(sName);
  return pPair != nullptr ? pPair->m_value : TAV::CStringT<char>();
}

int TavAuthMethodRank(enTavAuthMethod eMethod) {
  switch (eMethod) {
    case TavAuth_Digest:
      return 2;
    case TavAuth_Ntlm:
      return 3;
    case TavAuth_Passport:
      return 6;
    case TavAuth_TavMd5:
      return 1;
    case TavAuth_Sig1:
      return 9;
    case TavAuth_TavAuth:
      return 10;
    default:
      return 0;
  }
}

enTavAuthMethod TavAuthMethodFromName(const TAV::CStringT<char>& sName) {
  static const struct {
    const char* pszName;
    enTavAuthMethod eMethod;
  } kSchemes[] = {
      {"basic", TavAuth_Basic},          {"digest", TavAuth_Digest}, {"ntlm", TavAuth_Ntlm},
      {"passport1.4", TavAuth_Passport}, {"tavmd5", TavAuth_TavMd5}, {"tav-sig1", TavAuth_Sig1},
      {"tavauth", TavAuth_TavAuth},
  };
  for (const auto& scheme : kSchemes) {
    if (sName == scheme.pszName) return scheme.eMethod;
  }
  return TavAuth_None;
}

TAV::CStringT<char> QzGetAuthTokenA(const TAV::CStringT<char>& sText, bool bEqualIsToken, int& nPos,
                                    bool& bEnd) {
  CAuthToken tok = ReadToken(sText, bEqualIsToken, nPos);
  bEnd = tok.bEnd;
  return tok.Text();
}

bool TavHttpGetAuthMethod(const TAV::CStringT<char>& sHeader, QzAuthMethodMap& methods,
                          bool bCredentials, enTavAuthMethod& eChosen, TavTermErr& err,
                          TAV::CStringT<char>& sErr) {
  methods.RemoveAll();
  eChosen = TavAuth_None;
  if (sHeader.IsEmpty()) {
    err = TavTErr_Refused;
    sErr = "no auth header";
    return false;
  }
  CAuthParser parser(sHeader, methods, bCredentials, err, sErr);
  if (!parser.Run()) return false;
  if (methods.IsEmpty()) {
    err = TavTErr_Refused;
    sErr = "no authentication methods";
    return false;
  }
  for (__POSITION* pos = methods.GetStartPosition(); pos != nullptr;) {
    const enTavAuthMethod eMethod = TavAuthMethodFromName(methods.GetNext(pos)->m_key);
    if (eMethod == TavAuth_None) continue;
    if (eChosen == TavAuth_None || TavAuthMethodRank(eMethod) > TavAuthMethodRank(eChosen)) {
      eChosen = eMethod;
    }
  }
  return true;
}

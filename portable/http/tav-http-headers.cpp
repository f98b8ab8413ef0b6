// tav-http-headers.cpp: the header collection and the header log texts.
#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-txn.h"

CTavHttpHeaders::CTavHttpHeaders(const CTavHttpHeaders& other) : m_tree(10) {
  // Walked backwards: each insertion lands before its equal keys, so the
  // copy keeps the order of repeated keys.
  for (__POSITION* pos = other.m_tree.GetTailPosition(); pos != nullptr;) {
    const CPair* pPair = other.m_tree.GetPrev(pos);
    m_tree.RBInsert(pPair->m_key, pPair->m_value);
  }
}

CTavHttpHeaders& CTavHttpHeaders::operator=(const CTavHttpHeaders& other) {
  if (this == &other) return *this;
  m_tree.RemoveAll();
  for (__POSITION* pos = other.m_tree.GetHeadPosition(); pos != nullptr;) {
    const CPair* pPair = other.m_tree.GetNext(pos);
    CTree::CNode* pNode = m_tree.Find(pPair->m_key);
    if (pNode != nullptr) {
      pNode->m_value = pPair->m_value;
    } else {
      m_tree.RBInsert(pPair->m_key, pPair->m_value);
    }
  }
  return *this;
}

void CTavHttpHeaders::SetOutHeader(const TAV::CStringT<char>& sName,
                                   const TAV::CStringT<char>& sValue) {
  if (sName.IsEmpty() || sValue.IsEmpty()) return;
  CTree::CNode* pNode = m_tree.Find(sName);
  if (pNode != nullptr) {
    pNode->m_value = CTavHttpHeader(sName, sValue);
  } else {
    m_tree.RBInsert(sName, CTavHttpHeader(sName, sValue));
  }
}

void CTavHttpHeaders::SetOutHeaderNU(const TAV::CStringT<char>& sName,
                                     const TAV::CStringT<char>& sValue) {
  if (sName.IsEmpty() || sValue.IsEmpty()) return;
  m_tree.RBInsert(sName, CTavHttpHeader(sName, sValue));
}

void CTavHttpHeaders::InsertEntry(const TAV::CStringT<char>& sKey, const CTavHttpHeader& header) {
  m_tree.RBInsert(sKey, header);
}

void CTavHttpHeaders::AddHeaders(const CTavHttpHeaders& other) {
  if (this == &other) return;
  for (__POSITION* pos = other.GetHeadPosition(); pos != nullptr;) {
    const CPair* pPair = other.GetNext(pos);
    SetOutHeader(pPair->m_value.m_sNameA, pPair->m_value.m_sValueA);
  }
}

void CTavHttpHeaders::RemoveHeader(const TAV::CStringT<char>& sName) {
  for (CTree::CNode* pNode = m_tree.Find(sName); pNode != nullptr; pNode = m_tree.Find(sName)) {
    m_tree.RBDelete(pNode);
  }
}

TAV::CStringT<char> CTavHttpHeaders::GetInHeader(const TAV::CStringT<char>& sName) const {
  const CTree::CNode* pNode = m_tree.Find(sName);
  return pNode != nullptr ? pNode->m_value.m_sValueA : TAV::CStringT<char>();
}

CTavHttpHeader* CTavHttpHeaders::Lookup(const TAV::CStringT<char>& sName) {
  CTree::CNode* pNode = m_tree.Find(sName);
  return pNode != nullptr ? &pNode->m_value : nullptr;
}

const CTavHttpHeader* CTavHttpHeaders::Lookup(const TAV::CStringT<char>& sName) const {
  const CTree::CNode* pNode = m_tree.Find(sName);
  return pNode != nullptr ? &pNode->m_value : nullptr;
}

void CTavHttpHeaders::ParseLinesSimple(TAV::CStringT<char> sText) {
  while (!sText.IsEmpty()) {
    TAV::CStringT<char> sLine;
    TAV::CStringT<char> sRest;
    StrSplitByChar(sText, sLine, sRest, '\n');
    if (!sLine.IsEmpty() && sLine[sLine.GetLength() - 1] == '\r') {
      sLine = sLine.Left(sLine.GetLength() - 1);
    }
    int iSep = sLine.Find(": ");
    if (iSep >= 0) SetOutHeader(sLine.Left(iSep), sLine.Mid(iSep + 2));
    sText = sRest;
  }
}

namespace {

// The value as a log may show it.
TAV::CStringT<char> LoggableValue(const CTavHttpHeader& header, const TAV::CStringT<char>& sKey) {
  if (TavIsSecretHttpHeader(sKey) || TavIsSecretHttpHeader(header.m_sNameA)) {
    return TAV::CStringT<char>("[redacted]");
  }
  return header.m_sValueA;
}

bool ContainsNoCase(const TAV::CStringT<char>& sLower, const char* pszWord) {
  return sLower.Find(pszWord) >= 0;
}

}  // namespace

TAV::CStringT<char> CTavHttpHeaders::GetShortStrA() const {
  TAV::CStringT<char> sText;
  for (__POSITION* pos = GetHeadPosition(); pos != nullptr;) {
    const CPair* pPair = GetNext(pos);
    sText += pPair->m_value.m_sNameA;
    sText += "=";
    sText += LoggableValue(pPair->m_value, pPair->m_key);
    sText += "|";
  }
  return sText;
}

bool TavIsSecretHttpHeader(const TAV::CStringT<char>& sName) {
  TAV::CStringT<char> sLower(sName);
  sLower.Trim();
  sLower.MakeLower();
  if (sLower == "authorization" || sLower == "proxy-authorization" || sLower == "cookie" ||
      sLower == "set-cookie") {
    return true;
  }
  // The mediator's account headers carry a password hash, a typed
  // one-time password, an encrypted private key and connection tickets.
  return ContainsNoCase(sLower, "token") || ContainsNoCase(sLower, "secret") ||
         ContainsNoCase(sLower, "password") || ContainsNoCase(sLower, "session") ||
         ContainsNoCase(sLower, "pass-hash") || ContainsNoCase(sLower, "otp-value") ||
         ContainsNoCase(sLower, "privatekey") || ContainsNoCase(sLower, "ticket");
}

void TavNeutralizeNonAllowedHttpHeadChars(TAV::CStringT<char>& sText, bool bMarkupToo) {
  int nLength = sText.GetLength();
  if (nLength == 0) return;
  // Looked at first: a text with nothing to replace (nearly every one)
  // is left as it is, not made a writable copy of.
  const auto bBad = [bMarkupToo](unsigned char ch) {
    return ch < 0x20 || (bMarkupToo && (ch == '<' || ch == '=' || ch == '>'));
  };
  const char* pRead = sText.GetRawString();
  int iFirst = 0;
  while (iFirst < nLength && !bBad(static_cast<unsigned char>(pRead[iFirst]))) iFirst++;
  if (iFirst == nLength) return;
  char* pch = sText.GetBuffer();
  for (int i = iFirst; i < nLength; i++) {
    if (bBad(static_cast<unsigned char>(pch[i]))) pch[i] = '_';
  }
  sText.ReleaseBufferSetLength(nLength);
}

TAV::CStringT<char> TavHttpLengthStr(int64_t nLength) {
  if (nLength == -1) return TAV::CStringT<char>("[unknown]");
  if (nLength == -2) return TAV::CStringT<char>("[chunked]");
  return Count64ToStringThou3A(nLength);
}

void TavFormatOutHttpHeadersForLogging(const CTavHttpHeaders& headers, int64_t nBodyLength,
                                       TAV::CStringT<char>& sHeaders,
                                       TAV::CStringT<char>& sLength) {
  sHeaders += headers.GetShortStrA();
  sHeaders = GfPrintableA(sHeaders);
  sLength = TavHttpLengthStr(nBodyLength);
}

void TavFormatInHttpHeadersForLogging(const CTavHttpHeaders& headers, TAV::CStringT<char>& sText) {
  for (__POSITION* pos = headers.GetHeadPosition(); pos != nullptr;) {
    const CTavHttpHeaders::CPair* pPair = headers.GetNext(pos);
    if (pPair->m_key == "cache-control" || pPair->m_key == "pragma") continue;
    sText += pPair->m_key;
    sText += "=";
    sText += GfPrintableA(LoggableValue(pPair->m_value, pPair->m_key));
    sText += "|";
  }
}

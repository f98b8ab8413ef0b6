// tav-http-multipart.cpp: the two multipart readers and the header-block
// reader they share with the response reader.
//
// Both readers make one walk (`WalkParts`): find the first delimiter "--B",
// then, at each delimiter, look past any bytes that follow it on its line
// for a CRLF (a part follows, or the body ends right there) or "--" (the
// closing delimiter); read the part's header lines up to the blank line;
// find the next delimiter, which must follow a CRLF, and take the bytes
// before that CRLF as the part's content. The readers differ only in how
// they read the Content-Type, what they keep of a part's headers and the
// wording of their messages, which `CTexts` carries. All searches are
// bounded by the body's length, work on bytes, NULs included, and take time
// linear in the body.

#include "portable/http/tav-http-form.h"

#include <string.h>

#include <functional>

namespace {

using CStr = TAV::CStringT<char>;

// The wording of one reader's messages.
struct CTexts {
  const char* pszNoBoundary;   // + the delimiter
  const char* pszNoEnd;        // %d: where the search stopped, -1 for none
  const char* pszBadStart;     // %d: the position of the stray byte
  const char* pszNoCR;         // %d: -1
  const char* pszBadHeaderEnd; // %d: the CR that ends the body
  const char* pszNoLF;         // %d: the CR not followed by LF
  const char* pszNoNext;
  const char* pszCorrupted;
};

constexpr CTexts kFormTexts = {
    "No boundary in form submit body: ",
    "Cannot find end boundary in submit body: header_start=%d",
    "Bad part start at pos %d in submit body",
    "No \r in header end in form submit body: header_end=%d",
    "Bad header end in form submit body: header_end=%d",
    "No \n after header end in form submit body: header_end=%d",
    "Did not find boundary after value in form submit body",
    "Corrupted form submit body",
};

constexpr CTexts kGenericTexts = {
    "No boundary in multipart body: ",
    "Cannot find end boundary in multipart body: header_start=%d",
    "Bad part start at pos %d in multipart body",
    "No \r in header end in multipart body: header_end=%d",
    "Bad header end in multipart body: header_end=%d",
    "No \n after header end in multipart body: header_end=%d",
    "Did not find boundary after value in multipart body",
    "Corrupted multipart body",
};

bool Fail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

bool FailAt(TavTermErr& err, CStr& sErr, const char* pszFormat, int nPos) {
  CStr s;
  s.Format(pszFormat, nPos);
  return Fail(err, sErr, s);
}

// One header line without its CRLF; false (with the error set) ends the
// reading.
using CLineFn = std::function<bool(const CStr& sLine, TavTermErr& err, CStr& sErr)>;

// Header lines of sText from nPos up to the empty line; nContent becomes
// the offset after it.
bool ReadHeaderLines(const CStr& sText, int nPos, const CTexts& texts, const CLineFn& onLine,
                     int& nContent, TavTermErr& err, CStr& sErr) {
  const int nLen = sText.GetLength();
  for (;;) {
    const int nCR = nPos < nLen ? sText.Find('\r', nPos) : -1;
    if (nCR < 0) return FailAt(err, sErr, texts.pszNoCR, -1);
    if (nCR + 1 >= nLen) return FailAt(err, sErr, texts.pszBadHeaderEnd, nCR);
    if (sText[nCR + 1] != '\n') return FailAt(err, sErr, texts.pszNoLF, nCR);
    if (nCR == nPos) {
      nContent = nCR + 2;
      return true;
    }
    if (!onLine(sText.Mid(nPos, nCR - nPos), err, sErr)) return false;
    nPos = nCR + 2;
  }
}

using CHeadersFn = std::function<bool(int nHeaderStart, int& nContent, TavTermErr& err, CStr& sErr)>;
using CContentFn = std::function<void(const CStr& sContent)>;

// The first sPattern at or after nFrom, or -1. glibc's memmem takes time
// linear in the body whatever the boundary (the plain search would take
// the body's length times the boundary's, and both come from the peer).
int FindFrom(const CStr& sBody, int nFrom, const CStr& sPattern) {
  const char* pBody = sBody.GetRawString();
  const void* pHit = memmem(pBody + nFrom, static_cast<size_t>(sBody.GetLength() - nFrom),
                            sPattern.GetRawString(), static_cast<size_t>(sPattern.GetLength()));
  return pHit == nullptr ? -1 : static_cast<int>(static_cast<const char*>(pHit) - pBody);
}

// The walk over the parts, delimited by sDelim ("--" and the boundary).
bool WalkParts(const CStr& sBody, const CStr& sDelim, const CTexts& texts,
               const CHeadersFn& readHeaders, const CContentFn& addContent, TavTermErr& err,
               CStr& sErr) {
  const int nLen = sBody.GetLength();
  int nDelim = FindFrom(sBody, 0, sDelim);
  if (nDelim < 0) return Fail(err, sErr, texts.pszNoBoundary + sDelim);
  for (;;) {
    int i = nDelim + sDelim.GetLength();
    while (i < nLen && sBody[i] != '-' && sBody[i] != '\r') i++;
    if (i >= nLen - 1) return FailAt(err, sErr, texts.pszNoEnd, i >= nLen ? -1 : i);
    int nHeaderStart = -1;
    if (sBody[i] == '\r' && sBody[i + 1] == '\n') {
      if (i + 2 == nLen) return true;
      nHeaderStart = i + 2;
    } else if (sBody[i] == '-' && sBody[i + 1] == '-') {
      return true;
    } else {
      return FailAt(err, sErr, texts.pszBadStart, i);
    }
    int nContent = -1;
    if (!readHeaders(nHeaderStart, nContent, err, sErr)) return false;
    const int nNext = FindFrom(sBody, nContent, sDelim);
    if (nNext < 0) return Fail(err, sErr, texts.pszNoNext);
    // The CRLF before a delimiter belongs to it, and may not be the one
    // that ended the part's headers.
    if (nNext - 2 < nContent || sBody[nNext - 2] != '\r' || sBody[nNext - 1] != '\n') {
      return Fail(err, sErr, texts.pszCorrupted);
    }
    addContent(sBody.Mid(nContent, nNext - 2 - nContent));
    nDelim = nNext;
  }
}

// Splits the Content-Type value into the media type and the boundary
// parameter's value (trimmed, quotes kept); false when there is no
// "boundary" parameter first.
bool SplitContentType(const CStr& sValue, CStr& sMedia, CStr& sBoundary) {
  const int nSep = sValue.FindOneOf(";,");
  sMedia = nSep < 0 ? sValue : sValue.Left(nSep);
  sMedia.Trim();
  const CStr sRest = nSep < 0 ? CStr() : sValue.Mid(nSep + 1);
  const int nEq = sRest.Find('=');
  CStr sName = nEq < 0 ? sRest : sRest.Left(nEq);
  sName.Trim();
  sBoundary = nEq < 0 ? CStr() : sRest.Mid(nEq + 1);
  sBoundary.Trim();
  return sName == "boundary";
}

void Unquote(CStr& s) {
  if (s.GetLength() > 1 && s[0] == '"' && s[s.GetLength() - 1] == '"') {
    s = s.Mid(1, s.GetLength() - 2);
  }
}

// Splits at the first cChar into the part before and after (trimmed);
// without it, all of sText goes before.
void SplitAt(const CStr& sText, char cChar, CStr& sBefore, CStr& sAfter) {
  const int n = sText.Find(cChar);
  sBefore = n < 0 ? sText : sText.Left(n);
  sAfter = n < 0 ? CStr() : sText.Mid(n + 1);
  sBefore.Trim();
  sAfter.Trim();
}

// A Content-Disposition value of the form reader: "form-data" and its
// parameters.
bool ReadDisposition(const CStr& sToken, const CStr& sParams, FormDataPart& part,
                     TavTermErr& err, CStr& sErr) {
  if (sToken != "form-data") {
    return Fail(err, sErr, "Wrong content disposition in form submit body: " + sToken);
  }
  int nStart = 0;
  for (;;) {
    const int nSemi = sParams.Find(';', nStart);
    CStr sKey, sValue;
    SplitAt(nSemi < 0 ? sParams.Mid(nStart) : sParams.Mid(nStart, nSemi - nStart), '=', sKey,
            sValue);
    Unquote(sValue);
    if (sKey == "name") {
      part.m_sName = sValue;
    } else if (sKey == "filename") {
      part.m_sFileName = sValue;
    }
    if (nSemi < 0) return true;
    nStart = nSemi + 1;
  }
}

bool ReadFormHeaderLine(const CStr& sLine, FormDataPart& part, TavTermErr& err, CStr& sErr) {
  CStr sName, sValue, sToken, sParams;
  SplitAt(sLine, ':', sName, sValue);
  sName.MakeLower();
  SplitAt(sValue, ';', sToken, sParams);
  sToken.MakeLower();
  if (sName == "content-disposition") return ReadDisposition(sToken, sParams, part, err, sErr);
  if (sName == "content-type") part.m_sContentType = sToken;
  return true;
}

bool ReadGenericHeaders(const CStr& sText, int nStart, const CTexts& texts,
                        CTavHttpHeaders& headers, int& nContent, TavTermErr& err, CStr& sErr) {
  headers.Empty();
  nContent = -1;
  int nEnd = -1;
  const CLineFn onLine = [&headers](const CStr& sLine, TavTermErr&, CStr&) {
    CStr sName, sValue;
    SplitAt(sLine, ':', sName, sValue);
    headers.SetOutHeaderNU(sName, sValue);
    return true;
  };
  if (!ReadHeaderLines(sText, nStart, texts, onLine, nEnd, err, sErr)) return false;
  nContent = nEnd;
  return true;
}

}  // namespace

bool TavHttpParseHeadersFromStr(const TAV::CStringT<char>& sText, int nStart,
                                CTavHttpHeaders& headers, int& nContentStart, TavTermErr& err,
                                TAV::CStringT<char>& sErr) {
  return ReadGenericHeaders(sText, nStart, kGenericTexts, headers, nContentStart, err, sErr);
}

bool ParseMultipartFormData(const TAV::CStringT<char>& sBody,
                            const TAV::CStringT<char>& sContentType,
                            TAV::CTavArray<FormDataPart>& arrParts, TavTermErr& err,
                            TAV::CStringT<char>& sErr) {
  CStr sMedia, sBoundary;
  if (!SplitContentType(sContentType, sMedia, sBoundary) || sMedia != "multipart/form-data") {
    return Fail(err, sErr, "Wrong Content-Type: " + sContentType);
  }
  FormDataPart part;
  const CHeadersFn readHeaders = [&](int nStart, int& nContent, TavTermErr& e, CStr& s) {
    part = FormDataPart();
    const CLineFn onLine = [&part](const CStr& sLine, TavTermErr& e2, CStr& s2) {
      return ReadFormHeaderLine(sLine, part, e2, s2);
    };
    return ReadHeaderLines(sBody, nStart, kFormTexts, onLine, nContent, e, s);
  };
  const CContentFn addContent = [&](const CStr& sContent) {
    part.m_sValue = sContent;
    arrParts.Add(part);
  };
  return WalkParts(sBody, "--" + sBoundary, kFormTexts, readHeaders, addContent, err, sErr);
}

bool TavHttpParseMultipartBody(const CTavHttpHeaders& headers, const TAV::CStringT<char>& sBody,
                               TAV::CStringT<char>& sMediaType,
                               TAV::CTavArray<TavHttpMultipartBodyPart>& arrParts,
                               TavTermErr& err, TAV::CStringT<char>& sErr) {
  sMediaType.Empty();
  arrParts.RemoveAll();
  const CStr sContentType = headers.GetInHeader("Content-Type");
  CStr sMedia, sBoundary;
  const bool bBoundary = SplitContentType(sContentType, sMedia, sBoundary);
  Unquote(sBoundary);
  if (!bBoundary || sMedia.Left(10) != "multipart/" || sBoundary.IsEmpty()) {
    return Fail(err, sErr, "Wrong Content-Type: " + sContentType);
  }
  sMediaType = sMedia;
  TavHttpMultipartBodyPart part;
  const CHeadersFn readHeaders = [&](int nStart, int& nContent, TavTermErr& e, CStr& s) {
    part = TavHttpMultipartBodyPart();
    return ReadGenericHeaders(sBody, nStart, kGenericTexts, part.m_headers, nContent, e, s);
  };
  const CContentFn addContent = [&](const CStr& sContent) {
    part.m_sContent = sContent;
    arrParts.Add(part);
  };
  return WalkParts(sBody, "--" + sBoundary, kGenericTexts, readHeaders, addContent, err, sErr);
}

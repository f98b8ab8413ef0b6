// tav-string-util-html.cpp: the text of HTML without its markup, and the
// escaping of text for a C string literal.
//
// The markup removal is a plain scan for "<" and ">", not a parser: it is
// used to show fragments of HTML (server replies, error pages) as text in
// reports, where the aim is that no markup survives, not that the page's
// layout does. Script and style blocks are dropped with their content.
#include "portable/core/tav-string-util.h"

#include "portable/core/tav-format.h"

namespace {

using CStr = TAV::CStringT<char>;

// Appends the text before a tag to `sText` as the format asks: line feeds
// to blanks when wanted, trimmed, behind one blank, when anything is left.
void AppendTextPiece(CStr sPiece, CStr& sText, bool bLineFeedsToBlanks) {
  if (bLineFeedsToBlanks) sPiece.Replace('\n', ' ');
  sPiece.Trim();
  if (sPiece.IsEmpty()) return;
  sText += ' ';
  sText += sPiece;
}

// What follows the first `pszClose` at or after `iFrom` in `sRest`; empty
// when there is none.
CStr AfterClosingTag(const CStr& sRest, int iFrom, const char* pszClose) {
  const int iClose = sRest.Find(pszClose, iFrom);
  if (iClose < 0) return CStr();
  return sRest.Mid(iClose + static_cast<int>(tav_strlen(pszClose)));
}

}  // namespace

void TavHtmlToText(const CStr& sHtml, CStr& sText, CStr& sRest, bool bLineFeedsToBlanks) {
  sRest = sHtml;
  for (;;) {
    const int iOpen = sRest.Find('<', 0);
    if (iOpen < 0) return;
    const int iEnd = sRest.Find('>', iOpen);
    const int nTag = iEnd < 0 ? sRest.GetLength() - iOpen : iEnd - iOpen + 1;
    const CStr sTag = sRest.Mid(iOpen, nTag);
    // The text before a skipped block is kept like the text before any
    // other tag, so that no text is lost to a script that follows it.
    if (iOpen > 0) AppendTextPiece(sRest.Left(iOpen), sText, bLineFeedsToBlanks);
    const int iAfter = iOpen + nTag;
    if (sTag.IsEqualNoCase("<script>")) {
      sRest = AfterClosingTag(sRest, iAfter, "</script>");
    } else if (StrLeftEqNoCase(sTag, CStr("<style"))) {
      sRest = AfterClosingTag(sRest, iAfter, "</style>");
    } else {
      sRest = sRest.Mid(iAfter);
    }
  }
}

CStr TavSanitizeHtml(const CStr& sHtml) {
  CStr sText;
  CStr sRest;
  TavHtmlToText(sHtml, sText, sRest, true);
  // The text begins with the blank that separates each piece from the one
  // before; the first has none before it.
  if (!sText.IsEmpty()) sText = sText.Mid(1);
  sText += sRest;
  return sText;
}

CStr TavEscapeStrForC(const CStr& str) {
  CStr sOut;
  sOut.Preallocate(str.GetLength());
  const char* p = str.GetRawString();
  bool bAfterHex = false;
  for (int i = 0; i < str.GetLength(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(p[i]);
    const bool bHexDigit =
        (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    const bool bWasAfterHex = bAfterHex;
    bAfterHex = false;
    if (ch == '\n') {
      sOut += "\\n";
    } else if (ch == '\t') {
      sOut += "\\t";
    } else if (ch == '"' || ch == '\\') {
      // Copied as they stand, these would end the literal or start an
      // escape of their own.
      sOut += '\\';
      sOut += static_cast<char>(ch);
    } else if (ch < 0x20 || ch >= 0x7F || (bHexDigit && bWasAfterHex)) {
      char szHex[8];
      tav_sprintf(szHex, sizeof szHex, "\\x%02X", unsigned(ch));
      sOut += szHex;
      bAfterHex = true;
    } else {
      sOut += static_cast<char>(ch);
    }
  }
  return sOut;
}

// tav-html.cpp: the markup scanning primitives.

#include "portable/formats/tav-html.h"

#include <cstring>

namespace {

using TAV::CStringT;

// The same four characters are listed in `SkipHtmlWhitespaces`; the two sets must agree, since
// callers detect white space with one and skip the rest with the other.
bool IsBlank(unsigned char ch) { return ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t'; }
bool IsAlnum(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

// The tag name after "<": up to "/", ">" or white space.
bool ReadTagName(TavStream& stream, bool bDiscard, EnTavHtmlParserContext& ctx,
                 CStringT<char>& sName, TavTermErr& err, CStringT<char>& sErr) {
  ctx = enHtmlTag;
  sName.Empty();
  // The first eight bytes are kept apart from `sName` so that comments and CDATA are recognised
  // even when the name is discarded.
  char achFirst[8];
  int nLength = 0;
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    // The delimiter goes back because `GetHtmlAttrName` needs it to see the tag's end or a "/>".
    if (ch == '/' || ch == '>') return stream.UnGetChar(ch, err, sErr);
    if (IsBlank(ch)) {
      // Skipping reads one byte too many; pushing it back leaves the stream at the next
      // attribute's first byte, or at "/" or ">".
      return SkipHtmlWhitespaces(stream, ch, err, sErr) && stream.UnGetChar(ch, err, sErr);
    }
    if (!bDiscard) sName.AppendChar(static_cast<char>(ch));
    if (nLength < 8) achFirst[nLength] = static_cast<char>(ch);
    nLength++;
    // Tested as soon as the third byte arrives, so the stream stands right behind "<!--" and the
    // body, even if it starts with a blank, is left to `SkipHtmlComment`.
    if (nLength == 3 && std::memcmp(achFirst, "!--", 3) == 0) {
      ctx = enHtmlComment;
      return true;
    }
    if (nLength == 8 && std::memcmp(achFirst, "![CDATA[", 8) == 0) {
      ctx = enHtmlCDATA;
      return true;
    }
  }
}

}  // namespace

bool GetHtmlEntity(TavStream& stream, bool bDiscard, bool bEofIsEnd, EnTavHtmlParserContext& ctx,
                   TAV::CStringT<char>& sName, bool& bIsEndTag, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  ctx = enHtmlNone;
  bIsEndTag = false;
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) {
    // Only the end of the data before a construct can count as a regular end; other stream errors,
    // and an end after "<", still fail.
    if (bEofIsEnd && err.m_eErr == TavTErr_EndOfData) {
      ctx = enHtmlEOF;
      return true;
    }
    return false;
  }
  if (ch != '<') {
    if (!stream.UnGetChar(ch, err, sErr)) return false;
    ctx = enHtmlText;
    return true;
  }
  if (!stream.GetChar(ch, err, sErr)) return false;
  if (ch == '/') {
    bIsEndTag = true;
    if (!stream.GetChar(ch, err, sErr)) return false;
  }
  // The byte is pushed back before it is judged, as both outcomes need it: as the first byte of
  // the name or of the text.
  if (!stream.UnGetChar(ch, err, sErr)) return false;
  // In "a < b" the blank after "<" makes the rest text, starting at that blank. For "</>" the
  // context is text although `bIsEndTag` is set, so callers should look at the context first.
  // `sName` keeps its old value whenever no tag begins.
  if (!IsAlnum(ch) && (bIsEndTag || (ch != '!' && ch != '?'))) {
    ctx = enHtmlText;
    return true;
  }
  return ReadTagName(stream, bDiscard, ctx, sName, err, sErr);
}

bool SkipHtmlWhitespaces(TavStream& stream, unsigned char& ch, TavTermErr& err,
                         TAV::CStringT<char>& sErr) {
  // The byte found is consumed, so a caller that only wants to look ahead must push it back.
  return TavStreamSkipToNotOneOf(stream, " \r\n\t", ch, err, sErr);
}

// Expects the stream at a name, "/" or ">", with white space already skipped, as `GetHtmlEntity`
// and `GetHtmlAttrValue` leave it.
bool GetHtmlAttrName(TavStream& stream, bool bDiscard, EnTavHtmlParserContext& ctx,
                     TAV::CStringT<char>& sName, bool& bHasValue, bool& bQuoted, bool& bSelfClosing,
                     TavTermErr& err, TAV::CStringT<char>& sErr) {
  sName.Empty();
  bHasValue = bQuoted = bSelfClosing = false;
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  // The flag is set before the next byte is known, so it tells of "/>" only when the context comes
  // back as `enHtmlNone`.
  if (ch == '/') {
    bSelfClosing = true;
    if (!stream.GetChar(ch, err, sErr)) return false;
  }
  if (ch == '>') {
    ctx = enHtmlNone;
    return true;
  }
  // The first byte joins the name whatever it is, even "=" or a quote. Each successful call thus
  // consumes something, and a loop over attributes moves forward on malformed markup.
  if (!bDiscard) sName.AppendChar(static_cast<char>(ch));
  bool bValue = false;
  for (;;) {
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == '=') {
      bValue = true;
      break;
    }
    if (IsBlank(ch)) {
      if (!SkipHtmlWhitespaces(stream, ch, err, sErr)) return false;
      // White space may stand before "=", as in `a = "b"`. Any other byte belongs to what follows
      // an attribute without a value and is pushed back at the end.
      bValue = ch == '=';
      break;
    }
    if (ch == '/' || ch == '>') break;
    if (!bDiscard) sName.AppendChar(static_cast<char>(ch));
  }
  if (bValue) {
    bSelfClosing = false;
    bHasValue = true;
    if (!SkipHtmlWhitespaces(stream, ch, err, sErr)) return false;
    // This only looks at the value's first byte; the push-back below returns it, so
    // `GetHtmlQuotedStr` reads the opening quote itself.
    bQuoted = ch == '"' || ch == '\'';
  }
  ctx = enHtmlAttr;
  return stream.UnGetChar(ch, err, sErr);
}

bool GetHtmlAttrValue(TavStream& stream, bool bDiscard, bool bHasValue, bool bQuoted,
                      TAV::CStringT<char>& sValue, TavTermErr& err, TAV::CStringT<char>& sErr) {
  // Nothing is read here, since `GetHtmlAttrName` has already skipped the white space after a name
  // without a value.
  if (!bHasValue) {
    sValue.Empty();
    return true;
  }
  bool bOk = bQuoted ? GetHtmlQuotedStr(stream, bDiscard, sValue, err, sErr)
                     : GetHtmlUnQuotedStr(stream, bDiscard, sValue, err, sErr);
  unsigned char ch;
  // Leaves the stream where the next `GetHtmlAttrName` must start. A byte has to follow the value,
  // so data that ends right after the closing quote fails.
  return bOk && SkipHtmlWhitespaces(stream, ch, err, sErr) && stream.UnGetChar(ch, err, sErr);
}

bool GetHtmlQuotedStr(TavStream& stream, bool bDiscard, TAV::CStringT<char>& sValue,
                      TavTermErr& err, TAV::CStringT<char>& sErr) {
  sValue.Empty();
  unsigned char chQuote;
  if (!stream.GetChar(chQuote, err, sErr)) return false;
  if (chQuote != '"' && chQuote != '\'') {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    err = TavTErr_Failure;
    sErr.Format("HTML: unexpected char '%c'(%02x) at pos %u", chQuote, chQuote, stream.m_nPos);
    return false;
  }
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    // Only the same kind of quote closes the value, so "it's" in double quotes keeps its
    // apostrophe. The closing quote is consumed.
    if (ch == chQuote) return true;
    if (!bDiscard) sValue.AppendChar(static_cast<char>(ch));
  }
}

bool GetHtmlUnQuotedStr(TavStream& stream, bool bDiscard, TAV::CStringT<char>& sValue,
                        TavTermErr& err, TAV::CStringT<char>& sErr) {
  sValue.Empty();
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    // A "/" ends the value as well: href=a/b gives "a", and the next attribute call starts at the
    // "/".
    if (ch == '/' || ch == '>' || IsBlank(ch)) return stream.UnGetChar(ch, err, sErr);
    if (!bDiscard) sValue.AppendChar(static_cast<char>(ch));
  }
}

bool GetHtmlText(TavStream& stream, bool bDiscard, TAV::CStringT<char>& sText, TavTermErr& err,
                 TAV::CStringT<char>& sErr) {
  sText.Empty();
  for (;;) {
    unsigned char ch;
    // At the end of the data the call fails, but `sText` holds the text read up to there.
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == '<') return stream.UnGetChar(ch, err, sErr);
    if (!bDiscard) sText.AppendChar(static_cast<char>(ch));
  }
}

bool GetHtmlCDATA(TavStream& stream, bool bDiscard, TAV::CStringT<char>& sText, TavTermErr& err,
                  TAV::CStringT<char>& sErr) {
  sText.Empty();
  int nBrackets = 0;
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == ']') {
      // A first "]" is held back until the next byte shows whether it is content; a second one
      // ends the section.
      if (++nBrackets < 2) continue;
      if (!SkipHtmlWhitespaces(stream, ch, err, sErr)) return false;
      return ch == '>' || stream.UnGetChar(ch, err, sErr);
    }
    if (!bDiscard) {
      // The held bracket turned out to be content: in "a]b" it is added just before the "b".
      if (nBrackets == 1) sText.AppendChar(']');
      sText.AppendChar(static_cast<char>(ch));
    }
    nBrackets = 0;
  }
}

bool SkipHtmlComment(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) {
  int nDashes = 0;
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == '-') {
      // The count stops at 2, so "--->" closes a comment too. It starts at 0, so the dashes of the
      // opening "<!--" do not count towards the end.
      if (nDashes < 2) nDashes++;
    } else if (ch == '>' && nDashes == 2) {
      return true;
    } else {
      nDashes = 0;
    }
  }
}

bool SkipHtmlEndTag(TavStream& stream, EnTavHtmlParserContext& ctx, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  unsigned char ch;
  if (!TavStreamSkipToOneOf(stream, ">", ch, err, sErr)) return false;
  ctx = enHtmlNone;
  return true;
}

bool SkipHtmlEntity(TavStream& stream, EnTavHtmlParserContext& ctx, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  CStringT<char> sIgnored;
  switch (ctx) {
    case enHtmlTag: {
      bool bHasValue, bQuoted, bSelfClosing;
      // The context doubles as the loop's state: `GetHtmlAttrName` sets `enHtmlNone` once it has
      // consumed the ">". Each announced value must be read before the next name, or its bytes
      // would be taken for names.
      do {
        if (!GetHtmlAttrName(stream, true, ctx, sIgnored, bHasValue, bQuoted, bSelfClosing, err,
                             sErr)) {
          return false;
        }
        if (ctx != enHtmlNone &&
            !GetHtmlAttrValue(stream, true, bHasValue, bQuoted, sIgnored, err, sErr)) {
          return false;
        }
      } while (ctx != enHtmlNone);
      return true;
    }
    case enHtmlText:
      // The context is cleared before the read, so it is `enHtmlNone` even when the read fails; a
      // failure among a tag's attributes gives no such promise.
      ctx = enHtmlNone;
      return GetHtmlText(stream, true, sIgnored, err, sErr);
    case enHtmlCDATA:
      ctx = enHtmlNone;
      return GetHtmlCDATA(stream, true, sIgnored, err, sErr);
    case enHtmlComment:
      ctx = enHtmlNone;
      return SkipHtmlComment(stream, err, sErr);
    default:
      return true;
  }
}

// Each input byte is looked at once and the output is never scanned again, so the "&" of an
// inserted entity is not escaped a second time. Text that already holds "&lt;" becomes "&amp;lt;".
TAV::CStringT<char> TavHTMLEncode(const TAV::CStringT<char>& sText) {
  CStringT<char> sOut;
  for (int i = 0; i < sText.GetLength(); i++) {
    char ch = sText[i];
    switch (ch) {
      case '"':
        sOut += "&quot;";
        break;
      case '&':
        sOut += "&amp;";
        break;
      case '\'':
        sOut += "&apos;";
        break;
      case '<':
        sOut += "&lt;";
        break;
      case '>':
        sOut += "&gt;";
        break;
      default:
        sOut.AppendChar(ch);
    }
  }
  return sOut;
}

// tav-html.h: markup scanning primitives, markup escaping and a small XML
// reader.
//
// Free functions that scan markup byte by byte from a `TavStream`. They
// build no tree and keep no state: the caller runs the loop and carries one
// `EnTavHtmlParserContext` from call to call:
//
//   EnTavHtmlParserContext ctx = enHtmlNone;
//   for (;;) {
//     GetHtmlEntity(s, false, true, ctx, sName, bEnd, err, sErr);
//     if (ctx == enHtmlEOF) break;
//     if (ctx == enHtmlTag && !bEnd) {
//       do {  // attributes up to the tag's end
//         GetHtmlAttrName(s, false, ctx, sAttr, bHasValue, bQuoted, bSelfClosing, ...);
//         if (ctx == enHtmlAttr) GetHtmlAttrValue(s, false, bHasValue, bQuoted, sValue, ...);
//       } while (ctx != enHtmlNone);
//     } else if (ctx == enHtmlText) {
//       GetHtmlText(s, false, sText, ...); ctx = enHtmlNone;
//     } else {
//       SkipHtmlEntity(s, ctx, ...);  // end tags, comments, CDATA
//     }
//   }
//
// Bytes are not decoded: names, values and text are collected byte for
// byte (UTF-8 passes through) and entities stay as written. White space is
// exactly space, CR, LF and TAB. A discard flag consumes the same bytes
// without collecting them (the output is emptied all the same). The end of
// the data fails every function with the stream's error (kind 19), except
// the first read of `GetHtmlEntity` when `bEofIsEnd` is set. Tag names,
// stray bytes and the balance of tags are the caller's business.
//
// Thread-safety: free functions without state; a stream is used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

// What comes next; the numbers are part of the contract.
enum EnTavHtmlParserContext : int32_t {
  enHtmlNone = 0,     // nothing pending
  enHtmlTag = 1,      // a tag name was read; attributes and the end follow
  enHtmlAttr = 2,     // an attribute name was read; its value may follow
  enHtmlText = 3,     // character data follows
  enHtmlCDATA = 4,    // "<![CDATA[" was read
  enHtmlComment = 5,  // "<!--" was read
  enHtmlEOF = 6,      // the data ended where the caller allowed it
};

// Where a construct stands in the source, in stream byte counts.
struct TavHtmlTextRange {
  int32_t m_nStart = 0;
  int32_t m_nLength = 0;
  int32_t EndOffset() const { return m_nStart + m_nLength; }
  // Moves the start by n, keeping the end.
  void ShiftBeginning(int32_t n) {
    m_nStart += n;
    m_nLength -= n;
  }
  void ShiftEnd(int32_t n) { m_nLength += n; }
};

// Decides what comes next. A byte other than "<" is pushed back: text. "<"
// (with "/" for an end tag, `bIsEndTag`) and a letter or digit (or "!" or
// "?" outside an end tag) begin a tag, whose name is read up to white
// space, "/" or ">" (the name keeps a leading "!" or "?"); "!--" and
// "![CDATA[" as the first name bytes give a comment or CDATA. After "<"
// (and "/") any other byte starts text and the "<" is lost.
bool GetHtmlEntity(TavStream& stream, bool bDiscard, bool bEofIsEnd, EnTavHtmlParserContext& ctx,
                   TAV::CStringT<char>& sName, bool& bIsEndTag, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
// Reads up to and including the first byte that is not white space.
bool SkipHtmlWhitespaces(TavStream& stream, unsigned char& ch, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
// One attribute name (context `enHtmlAttr`; `bHasValue` when "=" follows,
// `bQuoted` when the value starts with a quote), or the tag's end (context
// `enHtmlNone`; `bSelfClosing` for "/>").
bool GetHtmlAttrName(TavStream& stream, bool bDiscard, EnTavHtmlParserContext& ctx,
                     TAV::CStringT<char>& sName, bool& bHasValue, bool& bQuoted, bool& bSelfClosing,
                     TavTermErr& err, TAV::CStringT<char>& sErr);
// The value `GetHtmlAttrName` announced (empty without one), as it stands
// in the source, then white space skipped.
bool GetHtmlAttrValue(TavStream& stream, bool bDiscard, bool bHasValue, bool bQuoted,
                      TAV::CStringT<char>& sValue, TavTermErr& err, TAV::CStringT<char>& sErr);
// A value in single or double quotes, without escapes. A first byte that is
// no quote: soft assertion, kind 6 "HTML: unexpected char '%c'(%02x) at pos
// %u".
bool GetHtmlQuotedStr(TavStream& stream, bool bDiscard, TAV::CStringT<char>& sValue,
                      TavTermErr& err, TAV::CStringT<char>& sErr);
// A value up to "/", ">" or white space (pushed back).
bool GetHtmlUnQuotedStr(TavStream& stream, bool bDiscard, TAV::CStringT<char>& sValue,
                        TavTermErr& err, TAV::CStringT<char>& sErr);
// Character data up to the next "<" (pushed back).
bool GetHtmlText(TavStream& stream, bool bDiscard, TAV::CStringT<char>& sText, TavTermErr& err,
                 TAV::CStringT<char>& sErr);
// A CDATA section's content up to "]]" (white space and a ">" after it are
// consumed).
bool GetHtmlCDATA(TavStream& stream, bool bDiscard, TAV::CStringT<char>& sText, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
// A comment's body up to two or more dashes directly followed by ">".
bool SkipHtmlComment(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
// The rest of an end tag up to and including ">"; context `enHtmlNone`.
bool SkipHtmlEndTag(TavStream& stream, EnTavHtmlParserContext& ctx, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// Skips whatever the context says is pending (attributes, text, CDATA, a
// comment); the context then is `enHtmlNone` (unchanged for none, attr and
// EOF).
bool SkipHtmlEntity(TavStream& stream, EnTavHtmlParserContext& ctx, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// The text with '"', '&', '\'', '<' and '>' as "&quot;", "&amp;", "&apos;",
// "&lt;" and "&gt;"; every other byte unchanged.
TAV::CStringT<char> TavHTMLEncode(const TAV::CStringT<char>& sText);

// ---------------------------------------------------------------------------
// A small event-driven XML reader over the primitives above.
//
// A derived class supplies the three handlers; `Parse` reads a document and
// calls them in document order, keeping the stack of open elements so that
// a handler can ask `ElementIs` where it stands (during `onStart` and
// `onEnd` the element is on the stack). Attribute values are passed as they
// stand in the source; text has the five predefined entities decoded (in
// one pass: "&amp;lt;" gives "&lt;"). Comments, CDATA sections and the text
// after the last tag reach no handler; the "<?xml" declaration is reported
// by `onStart` but never stacked. The stack is kept across `Parse` calls.
//
//   class CTitles : public CExpatLikeXMLParser {
//     void onStart(const TAV::CStringT<char>&, const TavXmlAttrMap&) override {}
//     void onEnd(const TAV::CStringT<char>&) override {}
//     void onCharData(const TAV::CStringT<char>& s) override {
//       if (ElementIs("book/title")) m_titles.AddTail(s);
//     }
//   };
class ICopyCallbacks;

using TavXmlAttrMap = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>;

class CExpatLikeXMLParser {
 public:
  CExpatLikeXMLParser() = default;
  virtual ~CExpatLikeXMLParser() = default;
  CExpatLikeXMLParser(const CExpatLikeXMLParser&) = delete;
  CExpatLikeXMLParser& operator=(const CExpatLikeXMLParser&) = delete;

  virtual void onStart(const TAV::CStringT<char>& sName, const TavXmlAttrMap& attrs) = 0;
  virtual void onEnd(const TAV::CStringT<char>& sName) = 0;
  virtual void onCharData(const TAV::CStringT<char>& sText) = 0;

  // True at the end of the data (open elements are no failure). Fails with
  // the scanner's error; with what `pCallbacks` set when it asks to stop;
  // and on an end tag that does not match the innermost open element (case
  // ignored): kind 6 "XML: end tag '%s' does not match the open element",
  // with no `onEnd` for it and the element stack as it was.
  bool Parse(TavStream& stream, ICopyCallbacks* pCallbacks, TavTermErr& err,
             TAV::CStringT<char>& sErr);
  // Whether the innermost open elements match the "/"-separated path (case
  // ignored; an empty path: no element open).
  bool ElementIs(const TAV::CStringT<char>& sPath) const;
  TAV::CStringT<char> GetError() const { return m_sError; }

 protected:
  TAV::CTavList<TAV::CStringT<char>> m_elements{10};  // outermost first
  TAV::CStringT<char> m_sError;  // for derived parsers; `Parse` leaves it alone
};

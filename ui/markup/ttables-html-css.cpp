// ttables-html-css.cpp: the style sheet parser (rules, selectors, media
// blocks, declarations, values and functions) and the selector's targets.
//
// The reader is a plain recursive descent over single bytes: white space
// (tab, LF, CR, blank) separates tokens; `{ } ; : , ( )` and the two quotes
// are one-byte tokens of their own. Only one byte is ever pushed back, so
// every step that looks ahead reads one token and gives back at most that
// token's single delimiter byte.
#include "ui/markup/ttables-html-css.h"

#include "portable/core/tav-string-util.h"
#include "ui/core/tav-ui-color-text.h"

using CStr = TAV::CStringT<char>;

namespace {

bool IsDelimiter(unsigned char ch) {
  switch (ch) {
    case '{': case '}': case ';': case ':': case ',': case '(': case ')': case '"': case '\'':
      return true;
    default:
      return false;
  }
}

void Prefix(CStr& sErr, const char* pszPrefix) { sErr = CStr(pszPrefix) + sErr; }

}  // namespace

// --- Selectors

void CTavUICSSSelector::CompleteType() {
  if (m_sName.GetLength() > 0 && m_sName[0] == '.') {
    m_sName = m_sName.Mid(1);
    m_nKind = enClass;
  } else if (StrEqNoCase(m_sName, CStr("@media"))) {
    m_nKind = enMedia;
  } else if (m_sName.GetLength() > 0 && m_sName[0] == '#') {
    m_sName = m_sName.Mid(1);
    m_nKind = enId;
  } else {
    m_nKind = enElement;
  }
}

CStr CTavUICSSSelector::ToString() const {
  if (m_sPseudoClass.IsEmpty()) return m_sName;
  return m_sName + ":" + m_sPseudoClass;
}

CTavUIStyleSheet* CTavUICSSSelector::GetPseudoclassTarget(CTavUIStyleSheet* pSheet,
                                                          const CStr& sPseudo, CStr& sErr) {
  if (sPseudo == "inactive") return pSheet->InactiveState();
  if (sPseudo == "active") return pSheet->PressedState();
  if (sPseudo == "hover") return pSheet->HoverState();
  if (sPseudo == "disabled") return pSheet->DisabledState();
  if (sPseudo == "focus") return pSheet->FocusedState();
  sErr.Format("unsupported button pseudoclass '%s'", sPseudo.GetRawString());
  return nullptr;
}

bool CTavUICSSSelector::GetTargetStyleSheets(CTavUIStyleSheet* pSheet,
                                             TAV::CTavList<CTavUIStyleSheet*>& targets,
                                             CStr& sErr) const {
  targets.RemoveAll();
  if (IsClass() && m_sName.GetRawString()[0] == '\0') {
    // "." alone: the toolkit sheet cannot select a class without a name
    // (a state on it would be its fatal assertion), so the rule has no
    // effect, as for an unsupported element.
    TavAssertFailedLine(__FILE__, __LINE__, 0, "!m_sName.IsEmpty()", 0);
    sErr = "empty class selector";
    return true;
  }
  if (IsClass() && !CTavUIStyleSheetBase::IsUsableClassName(m_sName)) {
    // A name beginning with the sheet's own marker bytes would reach its
    // internal rules (and a state on it, its fatal assertion): no effect.
    TavAssertFailedLine(__FILE__, __LINE__, 0, "IsUsableClassName(m_sName)", 0);
    sErr = "class selector with a reserved character";
    return true;
  }
  if (IsClass()) {
    pSheet->Class(m_sName);
    if (!m_sPseudoClass.IsEmpty() && GetPseudoclassTarget(pSheet, m_sPseudoClass, sErr) == nullptr) {
      return false;
    }
    targets.AddTail(pSheet);
    return true;
  }
  if (!IsElement()) {
    TavAssertFailedLine(__FILE__, __LINE__, 0, "bad selector type", 0);
    sErr.Format("bad selector type (%d)", m_nKind);
    return true;
  }
  if (StrEqNoCase(m_sName, CStr("button"))) {
    pSheet->Button();
    if (m_sPseudoClass.IsEmpty()) {
      targets.AddTail(pSheet);
      pSheet->Class("tav-html-button")->InactiveState();
    } else {
      pSheet->Class("tav-html-button");
      if (GetPseudoclassTarget(pSheet, m_sPseudoClass, sErr) == nullptr) return false;
    }
    pSheet->Child()->Class("custom-button-content");
    targets.AddTail(pSheet);
    return true;
  }
  static const struct {
    const char* pszName;
    CTavUIStyleSheet* (CTavUIStyleSheet::*pfn)();
  } kElements[] = {
      {"input", &CTavUIStyleSheet::Edit},
      {"tav-listview", &CTavUIStyleSheet::ListView},
      {"tav-listview-header", &CTavUIStyleSheet::ListViewHeader},
      {"tav-listview-cell", &CTavUIStyleSheet::ListViewCell},
      {"table", &CTavUIStyleSheet::Table},
  };
  for (const auto& e : kElements) {
    if (StrEqNoCase(m_sName, CStr(e.pszName))) {
      (pSheet->*e.pfn)();
      targets.AddTail(pSheet);
      return true;
    }
  }
  if (StrEqNoCase(m_sName, CStr("textarea"))) {
    pSheet->Class("textarea");
    targets.AddTail(pSheet);
    return true;
  }
  TavAssertFailedLine(__FILE__, __LINE__, 0, "unsupported element style", 0);
  sErr.Format("unsupported element '%s' style", m_sName.GetRawString());
  return true;
}

// --- Tokens

bool CTavUICSSParser::SkipWhiteSpace(TavStream& stream, TavTermErr& err, CStr& sErr) {
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (!IsWhiteSpace(ch)) return stream.UnGetChar(ch, err, sErr);
  }
}

bool CTavUICSSParser::ReadToken(TavStream& stream, CStr& sToken, TavTermErr& err, CStr& sErr) {
  sToken.Empty();
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return !sToken.IsEmpty();
    if (IsWhiteSpace(ch)) return true;
    if (IsDelimiter(ch)) {
      if (sToken.IsEmpty()) {
        sToken += static_cast<char>(ch);
        return true;
      }
      return stream.UnGetChar(ch, err, sErr);
    }
    sToken += static_cast<char>(ch);
  }
}

bool CTavUICSSParser::ExpectToken(TavStream& stream, const char* pszExpected, const CStr& sContext,
                                  TavTermErr& err, CStr& sErr) {
  CStr sToken;
  return ExpectOneOfTokens(stream, &pszExpected, 1, sToken, sContext, err, sErr);
}

bool CTavUICSSParser::ExpectOneOfTokens(TavStream& stream, const char* const* ppszTokens,
                                        int nTokens, CStr& sToken, const CStr& sContext,
                                        TavTermErr& err, CStr& sErr) {
  CStr sExpected;
  for (int i = 0; i < nTokens; i++) {
    if (i > 0) sExpected += " OR ";
    sExpected += ppszTokens[i];
  }
  CStr sReadErr;
  if (!SkipWhiteSpace(stream, err, sReadErr) || !ReadToken(stream, sToken, err, sReadErr)) {
    sErr.Format("reading %s: expected '%s', got error: %s", sContext.GetRawString(),
                sExpected.GetRawString(), sReadErr.GetRawString());
    err = TavTErr_Failure;
    return false;
  }
  for (int i = 0; i < nTokens; i++) {
    if (sToken == ppszTokens[i]) return true;
  }
  sErr.Format("reading %s: expected '%s', got '%s'", sContext.GetRawString(),
              sExpected.GetRawString(), sToken.GetRawString());
  err = TavTErr_Failure;
  return false;
}

bool CTavUICSSParser::IsIdentifier(const CStr& s) {
  if (s.GetLength() < 2) return false;
  for (int i = 0; i < s.GetLength(); i++) {
    char ch = s[i];
    bool bLetter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' || ch == '-';
    bool bDigit = ch >= '0' && ch <= '9';
    if (!bLetter && !(bDigit && i >= 2)) return false;
  }
  return true;
}

// --- Rules

bool CTavUICSSParser::Parse(TavStream& stream, CRuleList& rules, CStr& sErr) {
  ClearState();
  rules.RemoveAll();
  TavTermErr err;
  for (;;) {
    bool bComplete = false;
    if (!ParseRule(stream, rules, bComplete, err, sErr)) return false;
    if (bComplete) return true;
  }
}

bool CTavUICSSParser::ReadSelector(TavStream& stream, CTavUICSSSelector& sel, TavTermErr& err,
                                   CStr& sErr) {
  sel.Init();
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (IsWhiteSpace(ch)) break;
    if (ch == ':') {
      for (;;) {
        if (!stream.GetChar(ch, err, sErr)) return false;
        if (IsWhiteSpace(ch)) break;
        if (ch == '{' || ch == '}' || ch == ';' || ch == ',') {
          if (!stream.UnGetChar(ch, err, sErr)) return false;
          break;
        }
        sel.m_sPseudoClass += static_cast<char>(ch);
      }
      break;
    }
    if (ch == '{' || ch == '}' || ch == ';' || ch == ',') {
      if (sel.m_sName.IsEmpty()) {
        sel.m_sName += static_cast<char>(ch);
      } else if (!stream.UnGetChar(ch, err, sErr)) {
        return false;
      }
      break;
    }
    sel.m_sName += static_cast<char>(ch);
    if (!m_sStopMarker.IsEmpty() && sel.m_sName == m_sStopMarker) return true;
  }
  sel.CompleteType();
  return true;
}

bool CTavUICSSParser::ParseRule(TavStream& stream, CRuleList& rules, bool& bComplete,
                                TavTermErr& err, CStr& sErr) {
  if (!SkipWhiteSpace(stream, err, sErr)) {
    if (err != TavTErr_EndOfData) return false;
    if (m_sStopMarker.IsEmpty()) {
      bComplete = true;
      return true;
    }
    sErr.Format("unexpected EOF (missing stop marker '%s')", m_sStopMarker.GetRawString());
    err = TavTErr_Failure;
    return false;
  }
  CTavUICSSSelector sel;
  if (!ReadSelector(stream, sel, err, sErr)) {
    TavAssertFailedLine(__FILE__, __LINE__, 0, "ReadSelector", 0);
    return false;
  }
  if ((!m_sStopMarker.IsEmpty() && sel.m_sName == m_sStopMarker) || sel.m_sName == "}") {
    bComplete = true;
    return true;
  }
  if (sel.IsMedia()) return ParseMedia_(stream, rules, err, sErr);
  if (!ExpectToken(stream, "{", CStr("declaration (after selector)"), err, sErr)) return false;
  CTavUICSSRule& rule = rules.GetAt(rules.AddTail());
  rule.m_selector = sel;
  if (!ParseDeclarationBlock(stream, m_bSkipDeclarations, false, rule.m_style,
                             rule.m_childrenStyle, err, sErr)) {
    Prefix(sErr, "parsing declaration block: ");
    return false;
  }
  return true;
}

bool CTavUICSSParser::ParseMedia_(TavStream& stream, CRuleList& rules, TavTermErr& err,
                                  CStr& sErr) {
  if (m_bInMedia) {
    sErr = "nested @media not allowed";
    err = TavTErr_Failure;
    return false;
  }
  CStr sMedia;
  if (!ParseMediaList(stream, sMedia, sErr)) {
    Prefix(sErr, "parsing @media rule: ");
    err = TavTErr_Failure;
    return false;
  }
  if (!(sMedia == m_sColorScheme)) m_bSkipDeclarations = true;
  m_bInMedia = true;
  bool bOk = true;
  for (bool bComplete = false; bOk && !bComplete;) {
    bOk = ParseRule(stream, rules, bComplete, err, sErr);
  }
  ClearState();
  return bOk;
}

bool CTavUICSSParser::ParseMediaList(TavStream& stream, CStr& sMedia, CStr& sErr) {
  CStr sJoined;
  for (;;) {
    TavTermErr err;
    CStr sToken, sReadErr;
    if (!SkipWhiteSpace(stream, err, sReadErr) || !ReadToken(stream, sToken, err, sReadErr)) break;
    if (sToken == "{") break;
    sJoined += sToken;
  }
  if (StrLeftEq(sJoined, "(")) sJoined = sJoined.Mid(1);
  if (StrRightEq(sJoined, CStr(")"))) sJoined.Truncate(sJoined.GetLength() - 1);
  if (!StrLeftEqNoCaseRem(sJoined, CStr("prefers-color-scheme:"), sMedia)) {
    sErr.Format("unsupported media '%s'", sJoined.GetRawString());
    return false;
  }
  return true;
}

// --- Declarations

bool CTavUICSSParser::ParseDeclarationBlock(TavStream& stream, bool bSkip, bool bEndAtDataEnd,
                                            CTavUIStyle& style, CTavUIStyle& childrenStyle,
                                            TavTermErr& err, CStr& sErr) {
  err = TavTErr_None;
  for (bool bEnd = false; !bEnd;) {
    if (!ParseDeclaration(stream, bSkip, bEndAtDataEnd, style, childrenStyle, bEnd, err, sErr)) {
      return false;
    }
  }
  return true;
}

bool CTavUICSSParser::ParseDeclaration(TavStream& stream, bool bSkip, bool bEndAtDataEnd,
                                       CTavUIStyle& style, CTavUIStyle& childrenStyle, bool& bEnd,
                                       TavTermErr& err, CStr& sErr) {
  CStr sName;
  if (!SkipWhiteSpace(stream, err, sErr) || !ReadToken(stream, sName, err, sErr)) {
    if (bEndAtDataEnd && err == TavTErr_EndOfData) {
      bEnd = true;
      return true;
    }
    return false;
  }
  if (sName == ";") return true;
  if (sName == "}") {
    bEnd = true;
    return true;
  }
  if (!IsIdentifier(sName)) {
    sErr.Format("bad property identifier '%s'", sName.GetRawString());
    err = TavTErr_Failure;
    return false;
  }
  if (!ExpectToken(stream, ":", CStr("declaration"), err, sErr)) return false;
  Term value;
  CStr sValueErr;
  if (!ReadPropertyValue(stream, value, err, sValueErr)) {
    sErr.Format("reading property '%s' value: %s", sName.GetRawString(), sValueErr.GetRawString());
    err = TavTErr_Failure;
    return false;
  }
  if (bSkip) return true;
  if (!Prop2Ttables(sName, value, style, childrenStyle, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  return true;
}

bool CTavUICSSParser::ReadPropertyValue(TavStream& stream, Term& value, TavTermErr& err,
                                        CStr& sErr) {
  value.Init();
  value.SetString(CStr());
  for (;;) {
    Term term;
    if (!ReadTerm(stream, term, err, sErr)) return err == TavTErr_EndOfData;
    if (term.IsEndBrace()) return stream.UnGetChar('}', err, sErr);
    if (term.IsSemicolon()) return true;
    if (term.IsString()) {
      if (!value.m_sText.IsEmpty()) value.m_sText += ' ';
      value.m_sText += term.m_sText;
      continue;
    }
    value = term;
    return true;
  }
}

bool CTavUICSSParser::ReadTerm(TavStream& stream, Term& term, TavTermErr& err, CStr& sErr) {
  term.Init();
  CStr sToken;
  if (!SkipWhiteSpace(stream, err, sErr) || !ReadToken(stream, sToken, err, sErr)) return false;
  if (sToken == ";") {
    term.m_nKind = Term::enSemicolon;
    return true;
  }
  if (sToken == "}") {
    term.m_nKind = Term::enEndBrace;
    return true;
  }
  if (sToken == ")") {
    term.m_nKind = Term::enEndParentheses;
    return true;
  }
  if (sToken == "\"" || sToken == "'") return ReadQuotedString(stream, sToken[0], term, err, sErr);
  term.SetString(sToken);
  if (!SkipWhiteSpace(stream, err, sErr)) return err == TavTErr_EndOfData;
  CStr sNext;
  if (!ReadToken(stream, sNext, err, sErr)) return false;
  if (sNext == "}" || sNext == ";" || sNext == "," || sNext == ")") {
    return stream.UnGetChar(static_cast<unsigned char>(sNext[0]), err, sErr);
  }
  if (sNext == "(") {
    CStr sName = term.m_sText;
    CTermArray args;
    if (!ReadFunctionArgs(stream, sName, args, err, sErr)) return false;
    if (!CallFunction(sName, args, term, sErr)) {
      err = TavTErr_Failure;
      return false;
    }
    return true;
  }
  term.m_sText += ' ';
  term.m_sText += sNext;
  return true;
}

bool CTavUICSSParser::ReadQuotedString(TavStream& stream, char chQuote, Term& term,
                                       TavTermErr& err, CStr& sErr) {
  term.SetString(CStr());
  auto Begin = [&]() { return CStr(chQuote, 1) + term.m_sText.Left(20); };
  for (;;) {
    unsigned char ch;
    CStr sReadErr;
    if (!stream.GetChar(ch, err, sReadErr)) {
      sErr.Format("unterminated quoted-string (missing '%c'), begins with '%s'", chQuote,
                  Begin().GetRawString());
      err = TavTErr_Failure;
      return false;
    }
    if (ch == static_cast<unsigned char>(chQuote)) return true;
    if (ch == '\\') {
      if (!stream.GetChar(ch, err, sReadErr)) {
        sErr.Format("unterminated escape in quoted string, begins with '%s'",
                    Begin().GetRawString());
        err = TavTErr_Failure;
        return false;
      }
      if (ch != '\'' && ch != '"') {
        sErr.Format("bad escape in quoted-string, begins with '%s'", Begin().GetRawString());
        err = TavTErr_Failure;
        return false;
      }
    }
    term.m_sText += static_cast<char>(ch);
  }
}

// --- Functions

CTavUICSSParser::FuncArgCountRange CTavUICSSParser::GetFunctionArgCountRange(const CStr& sName) {
  FuncArgCountRange range;
  if (StrEqNoCase(sName, CStr("linear-gradient"))) {
    range.m_nMin = 2;
    range.m_nMax = 4;
  } else if (StrEqNoCase(sName, CStr("rgb"))) {
    range.m_nMin = range.m_nMax = 3;
  } else if (StrEqNoCase(sName, CStr("url"))) {
    range.m_nMin = range.m_nMax = 1;
  } else {
    range.SetInvalid();
  }
  return range;
}

bool CTavUICSSParser::ReadFunctionArgs(TavStream& stream, const CStr& sName, CTermArray& args,
                                       TavTermErr& err, CStr& sErr) {
  FuncArgCountRange range = GetFunctionArgCountRange(sName);
  if (range.IsInvalid()) {
    sErr.Format("unsupported function %s()", sName.GetRawString());
    err = TavTErr_Failure;
    return false;
  }
  CStr sContext = sName + "() arguments";
  args.SetCount(static_cast<size_t>(range.m_nMax));
  for (int i = 0; i < range.m_nMax; i++) {
    CStr sArgErr;
    if (!ReadTerm(stream, args[i], err, sArgErr)) {
      sErr.Format("reading argument #%d of %s(): %s", i + 1, sName.GetRawString(),
                  sArgErr.GetRawString());
      err = TavTErr_Failure;
      return false;
    }
    if (i + 1 < range.m_nMin) {
      if (!ExpectToken(stream, ",", sContext, err, sErr)) return false;
    } else if (i + 1 == range.m_nMax) {
      return ExpectToken(stream, ")", sContext, err, sErr);
    } else {
      static const char* const kTokens[] = {",", ")"};
      CStr sToken;
      if (!ExpectOneOfTokens(stream, kTokens, 2, sToken, sContext, err, sErr)) return false;
      if (sToken == ")") {
        args.SetCount(static_cast<size_t>(i + 1));
        return true;
      }
    }
  }
  return true;
}

namespace {

bool CallRgb(CTavUICSSParser::CTermArray& args, CTavUICSSParser::Term& result, CStr& sErr) {
  uint32_t nColor = 0xFF000000u;
  for (int i = 0; i < 3; i++) {
    CStr sText = args[i].m_sText;
    CStr sConvErr;
    if (!args[i].ToInt(sConvErr)) {
      sErr.Format("rgb(): bad argument #%d ('%s')", i + 1, sText.GetRawString());
      return false;
    }
    nColor |= (static_cast<uint32_t>(args[i].m_nNumber) & 0xFF) << (8 * i);
  }
  result.m_nKind = CTavUICSSParser::Term::enColor;
  StringFromCOLORREF(nColor, result.m_sColor);
  return true;
}

bool CallGradient(CTavUICSSParser::CTermArray& args, CTavUICSSParser::Term& result, CStr& sErr) {
  size_t iFirst = 0;
  result.m_nNumber = 1;
  CStr sTo, sDirection;
  if (args[0].IsString() && StrSplitByChar(args[0].m_sText, sTo, sDirection, ' ') && sTo == "to") {
    if (sDirection == "bottom") {
      result.m_nNumber = 1;
    } else if (sDirection == "right") {
      result.m_nNumber = 0;
    } else {
      sErr.Format("linear-gradient(): unknown direction ('%s')", sDirection.GetRawString());
      return false;
    }
    iFirst = 1;
  }
  for (size_t i = iFirst; i < args.GetCount(); i++) {
    CStr sColorErr;
    if (!args[i].ToColor(sColorErr)) {
      sErr.Format("linear-gradient():  bad argument #%d. Expected to be a color. Error string: %s",
                  static_cast<int>(i), sColorErr.GetRawString());
      return false;
    }
  }
  size_t nColors = args.GetCount() - iFirst;
  if (nColors < 2) {
    sErr = "linear-gradient(): at least two colors expected";
    return false;
  }
  result.m_sColor = args[iFirst].m_sColor;
  result.m_bThreeColors = nColors >= 3;
  if (result.m_bThreeColors) {
    result.m_sMiddleColor = args[iFirst + 1].m_sColor;
    result.m_sEndColor = args[iFirst + 2].m_sColor;
  } else {
    result.m_sEndColor = args[iFirst + 1].m_sColor;
  }
  return true;
}

}  // namespace

bool CTavUICSSParser::CallFunction(const CStr& sName, CTermArray& args, Term& result, CStr& sErr) {
  result.Init();
  if (StrEqNoCase(sName, CStr("rgb"))) return CallRgb(args, result, sErr);
  if (StrEqNoCase(sName, CStr("url"))) {
    result.SetString(args[0].m_sText);
    return true;
  }
  return CallGradient(args, result, sErr);
}

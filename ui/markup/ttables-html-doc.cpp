// The markup document (constants, the id-based widget calls) and the loader
// with its attribute readers, images from sources and default styles.
#include <QApplication>

#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-stream.h"
#include "ui/markup/tav-gui-html-handler.h"
#include "ui/markup/tav-ui-html-url.h"
#include "ui/markup/ttables-html.h"
#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-main-queue.h"
#include "ui/qt/tav-ui-progress.h"

namespace {

using CStr = TAV::CStringT<char>;
using S = EnTavUIStyleId;

// Reports a broken internal expectation and returns to the caller. It does not stop the flow, so
// each use is followed by the caller's own result, such as the false that ends OnElementStart.
void Soft(const char* pszWhat) { TavAssertFailedLine(__FILE__, __LINE__, 0, pszWhat, 0); }

// An opaque colour value: red in the low byte, alpha in the high one.
CTavUIVariant Rgb(int r, int g, int b) {
  // Rgb(0, 97, 209) gives 0xFFD16100: blue 0xD1 in bits 16 to 23, green 0x61 in bits 8 to 15, red
  // 0 at the bottom. The parts are not masked, so a value outside 0 to 255 would spill into its
  // neighbours.
  return CTavUIVariant(static_cast<int>(0xFF000000u | (static_cast<unsigned>(b) << 16) |
                                        (static_cast<unsigned>(g) << 8) |
                                        static_cast<unsigned>(r)));
}

const char kMarkerClosed[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\"><path fill=\"#808080\" "
    "d=\"M190 112c-12-9-30 0-30 16v256c0 16 18 25 30 16l170-128c10-8 10-24 0-32z\"/></svg>";
const char kMarkerOpen[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\"><path fill=\"#808080\" "
    "d=\"M112 190c-9-12 0-30 16-30h256c16 0 25 18 16 30L272 360c-8 10-24 10-32 0z\"/></svg>";

// Decoded text is not scanned again: "&amp;lt;" becomes "&lt;" and not "<", because the scan goes
// on behind the five characters of "&amp;". Names outside the table stay as they are written,
// ampersand included.
CStr DecodeDataEntities(CStr s) {
  // One left-to-right pass: each entity decoded once.
  static const struct {
    const char* pszEntity;
    char ch;
  } entities[] = {{"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
  CStr sOut;
  for (int i = 0; i < s.GetLength();) {
    bool bDone = false;
    if (s[i] == '&') {
      for (const auto& e : entities) {
        const int n = static_cast<int>(strlen(e.pszEntity));
        if (s.Mid(i, n) == CStr(e.pszEntity)) {
          sOut += e.ch;
          i += n;
          bDone = true;
          break;
        }
      }
    }
    if (!bDone) sOut += s[i++];
  }
  return sOut;
}

// The native layer's reading of the palette: dark when the window colour
// is darker than the text colour.
CTavUIHtmlMedia::EnPreferredColorScheme PaletteColorScheme() {
  // The palette belongs to the GUI application object. With no application, or one without a GUI,
  // there is nothing to read and light is the answer.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    return CTavUIHtmlMedia::enLight;
  }
  return TavQtIsDarkPalette() ? CTavUIHtmlMedia::enDark : CTavUIHtmlMedia::enLight;
}

}  // namespace

// --- The document

CTavUIHtmlDocument::CTavUIHtmlDocument() = default;
CTavUIHtmlDocument::~CTavUIHtmlDocument() {
  // Workers' requests not yet run are cancelled before anything they name
  // goes; then the elements (and the widgets they hold) before the
  // constants.
  m_pTaskContext.reset();
  // The listeners go before Cleanup, so that none of them is still registered while the elements
  // are being destroyed.
  m_domChangeListeners.RemoveAll();
  Cleanup();
}

// The context is made at the first request and stays owned by the document, whose destructor
// resets it; callers only borrow the pointer. The test and the creation are not locked, so two
// threads must not make the first call together.
TavTaskExecContext* CTavUIHtmlDocument::GetAsyncTaskContext() {
  if (!m_pTaskContext) {
    TavUIInstallMainQueueTimer();
    m_pTaskContext = std::make_unique<TavTaskExecContext>();
  }
  return m_pTaskContext.get();
}

// --- The loader

CTavUIHtmlParser::CTavUIHtmlParser() {
  // The static initialiser installs the hook once per process, with the first parser. It has to
  // come before Init, which asks CTavUIHtmlMedia for the preferred scheme.
  static const bool s_bHook = [] {
    CTavUIHtmlMedia::SetColorSchemeHook(&PaletteColorScheme);
    return true;
  }();
  (void)s_bHook;
  CTavUIHtmlParser::Init();
}

// Returns the parser to its state before a parse: no collected rules and the id counter at 0. The
// colour scheme is sampled here and kept as text, so a palette change during a parse cannot mix
// the two schemes.
void CTavUIHtmlParser::Init() {
  Parser::Init();
  m_nCounter = 0;
  m_rules.RemoveAll();
  m_cssParser.ClearState();
  m_sPlatform = "linux";
  m_sColorScheme =
      CTavUIHtmlMedia::GetPreferredColorScheme() == CTavUIHtmlMedia::enDark ? "dark" : "light";
}

// An empty value applies everywhere, and the comparison ignores case and outer blanks: " Mac "
// applies, "win" does not. The text is taken by value because it is trimmed in place.
bool CTavUIHtmlParser::PlatformApplies(CStr sPlatform) {
  // The desktop look of this build is the one the "mac" variants describe.
  sPlatform.Trim();
  return sPlatform.IsEmpty() || sPlatform.CompareNoCase("linux") == 0 ||
         sPlatform.CompareNoCase("mac") == 0;
}

// The widget is made at the opening tag, before the children are read, since they copy settings
// from their parent's widget and are later placed into it. Elements without a widget get their
// nesting check instead.
bool CTavUIHtmlParser::OnElementStart(CElement* pElement, CStr& sErr) {
  if (pElement->IsGUI()) return pElement->CreateGUI(sErr);
  if (pElement->IsNonGUI()) return pElement->IsParentAllowed(sErr);
  Soft("unhandled element");
  if (pElement->IsTag()) {
    sErr.Format("unhandled tag '%s'", SimpleDOM::TagName(pElement->GetTag()).GetRawString());
  }
  return false;
}

// Children end before their parent, so the tree of widgets is put together from the inside out.
// Under a container the finished widget is placed into the parent's pane; under another tag, such
// as a button or an option, the child is checked and its data handed over.
bool CTavUIHtmlParser::OnElementEnd(CElement* pElement, CStr& sErr) {
  CElement* pParent = pElement->GetParent();
  if (pParent == nullptr) return true;
  if (!pParent->IsContainerGUI()) {
    if (!pParent->IsTag()) {
      if (pParent != pParent->GetDocument()) Soft("the parent is no tag");
      return true;
    }
    return pParent->IsChildAllowed(pElement, sErr) && pParent->PassChildDataToGUI(pElement, sErr);
  }
  // A row has no widget, but its closing ends its line in the table part.
  const bool bRow = pElement->IsTag() && pElement->GetTag() == htTr;
  // Without a widget there is normally nothing to place. A line break is let through by IsMarkup
  // and a row by bRow, because both still start a new line in the pane.
  if (pElement->GetWidget() == nullptr && !pElement->IsMarkup() && !bRow) return true;
  // Tooltips of containers wait for the closing tag because SetTooltipText also walks down to the
  // children, which exist only now. Controls have done theirs in CreateControlGUI.
  if (pElement->IsContainerGUI()) pElement->LocalizeAttributes();
  return pElement->PassChildrenDataToGUI(m_sColorScheme, sErr) &&
         AttachChildGuiToParent(pParent, pElement, sErr);
}

bool CTavUIHtmlParser::OnNonHTMLContent(TavStream& stream, CElement* pElement, CStr& sErr) {
  if (!pElement->IsTag()) return true;
  CStr sMarker;
  sMarker.Format("</%s>", SimpleDOM::TagName(pElement->GetTag()).GetRawString());
  if (pElement->GetTag() == htConst) return ReadConstBlock(stream, pElement, sErr);
  if (pElement->GetTag() == htStyle) {
    m_cssParser.ClearState();
    m_cssParser.SetStopMarker(sMarker);
    m_cssParser.SetColorScheme(m_sColorScheme);
    // The rules are read into a local list and moved to m_rules after the whole block has parsed,
    // so a failed block adds none. Appending at the tail keeps the order of the style blocks,
    // which is the order ApplyStyle writes them in.
    CRuleList rules;
    if (!m_cssParser.Parse(stream, rules, sErr)) {
      sErr = CStr("CSS: ") + sErr;
      return false;
    }
    // A block for another platform is still parsed, which moves the stream past it and reports its
    // syntax errors; its rules are then dropped.
    if (PlatformApplies(pElement->GetAttribute(haPlatform))) {
      for (__POSITION* pos = rules.GetHeadPosition(); pos != nullptr;) {
        m_rules.AddTail(rules.GetNext(pos));
      }
    }
    return true;
  }
  return true;
}

// m_nCounter goes by reference, so ids generated for number inputs keep counting through the whole
// document.
bool CTavUIHtmlParser::AttachChildGuiToParent(CElement* pParent, CElement* pChild, CStr& sErr) {
  return CTavUIDomElementContainerGUI(*pParent).AttachContainedElementGUI(
      pChild, m_sPlatform, m_sColorScheme, m_nCounter, sErr);
}

void CTavUIHtmlParser::ApplyDefaultStyles(CTavUIStyleSheet* pSheet) {
  const bool bLight = m_sColorScheme.CompareNoCase("light") == 0;
  const bool bDark = m_sColorScheme.CompareNoCase("dark") == 0;
  pSheet->Class("ttables-html-link")
      ->Child()
      ->Text()
      ->Prop(S::ForegroundColor, bLight ? Rgb(0, 97, 209) : Rgb(55, 149, 252))
      ->FontWeightNormal()
      ->Prop(S::FontStyle, CTavUIVariant(4));
  pSheet->Class("ttables-html-hr")
      ->Prop(S::BackgroundColor, bLight ? Rgb(200, 200, 200) : Rgb(240, 240, 240));
  pSheet->Class("tav-html-chevron")
      ->HoverState()
      ->Prop(S::BackgroundColor, bDark ? Rgb(100, 100, 100) : Rgb(207, 233, 255));
  pSheet->Class("tav-html-chevron")
      ->PressedState()
      ->Prop(S::BackgroundColor, bDark ? Rgb(125, 125, 125) : Rgb(187, 219, 251));
  for (const auto& marker : {std::pair{"tav-html-details-marker-closed", kMarkerClosed},
                             std::pair{"tav-html-details-marker-open", kMarkerOpen}}) {
    pSheet->Class(marker.first)
        ->Prop(S::MinWidth, CTavUIVariant(16))
        ->Prop(S::PreferredWidth, CTavUIVariant(16))
        ->Prop(S::MinHeight, CTavUIVariant(16))
        ->Prop(S::PreferredHeight, CTavUIVariant(16))
        ->Prop(S::BackgroundImageData, CTavUIVariant(GfUtf8ToUnicode(CStr(marker.second))));
  }
}

// Needs a finished parse: id rules look up elements and write straight to their widgets, and an id
// that is not found is passed over. The defaults are written first and the rules follow in
// document order. On failure the rules already written stay in effect.
bool CTavUIHtmlParser::ApplyStyle(CTavUIHtmlDocument& doc, CTavUIStyleSheet* pSheet, CStr& sErr) {
  ApplyDefaultStyles(pSheet);
  for (__POSITION* pos = m_rules.GetHeadPosition(); pos != nullptr;) {
    CTavUICSSRule& rule = m_rules.GetNext(pos);
    if (!ResolveBackgroundImage(&doc, rule.m_style, sErr)) {
      sErr = CStr("background-image: ") + sErr;
      return false;
    }
    if (!rule.m_style.IsEmpty()) {
      if (rule.m_selector.m_nKind == CTavUICSSSelector::enId) {
        CTavUIDomElement* pElement = doc.GetElementById(rule.m_selector.m_sName);
        if (pElement != nullptr && pElement->GetWidget() != nullptr) {
          for (__POSITION* p = rule.m_style.GetStartPosition(); p != nullptr;) {
            const auto* pPair = rule.m_style.GetNext(p);
            pElement->GetWidget()->SetProperty(pPair->m_key, pPair->m_value);
          }
        }
      } else {
        TAV::CTavList<CTavUIStyleSheet*> targets;
        if (!rule.m_selector.GetTargetStyleSheets(pSheet, targets, sErr)) return false;
        for (__POSITION* t = targets.GetHeadPosition(); t != nullptr;) {
          CTavUIStyleSheet* pTarget = targets.GetNext(t);
          for (__POSITION* p = rule.m_style.GetStartPosition(); p != nullptr;) {
            const auto* pPair = rule.m_style.GetNext(p);
            pTarget->SetProperty(pPair->m_key, pPair->m_value);
          }
        }
      }
    }
    if (!rule.m_childrenStyle.IsEmpty()) {
      TAV::CTavList<CTavUIStyleSheet*> targets;
      // The selection is made afresh for the children's style, because Child()->All() below
      // narrows it from the selected elements to their children.
      if (!rule.m_selector.GetTargetStyleSheets(pSheet, targets, sErr)) return false;
      for (__POSITION* t = targets.GetHeadPosition(); t != nullptr;) {
        CTavUIStyleSheet* pTarget = targets.GetNext(t);
        pTarget->Child()->All();
        for (__POSITION* p = rule.m_childrenStyle.GetStartPosition(); p != nullptr;) {
          const auto* pPair = rule.m_childrenStyle.GetNext(p);
          pTarget->SetProperty(pPair->m_key, pPair->m_value);
        }
      }
    }
  }
  return true;
}

bool CTavUIHtmlParser::ResolveBackgroundImage(CTavUIHtmlDocument* pDoc, CTavUIStyle& style,
                                              CStr& sErr) {
  const CTavUIVariant* pFile = style.GetProperty(S::BackgroundImageFile);
  if (pFile == nullptr || pFile->GetString().IsEmpty()) return true;
  CStr sText = GfUnicodeToUtf8(pFile->GetString());
  CTavUIHtmlUrl url;
  TavTermErr err;
  if (!url.Parse(sText, err, sErr)) return false;
  // From here on pFile must not be used, since it points into the style; sText is a copy made for
  // that reason. Removing the file entry leaves a constant or data source with image data alone.
  style.RemoveProperty(S::BackgroundImageFile);
  switch (url.m_eType) {
    case CTavUIHtmlUrl::enUrl_ResourceName:
      style.SetProperty(S::BackgroundImageFile,
                        CTavUIVariant(GfUtf8ToUnicode(
                            CTavGuiHtmlParserHandler::GetResourceFullPath(url.m_sName))));
      return true;
    case CTavUIHtmlUrl::enUrl_Const:
      if (pDoc == nullptr || !pDoc->HasConst(url.m_sName)) {
        sErr.Format("refers to non-existent constant '%s'", url.m_sName.GetRawString());
        return false;
      }
      style.SetProperty(S::BackgroundImageData,
                        CTavUIVariant(GfUtf8ToUnicode(pDoc->GetConstContent(url.m_sName))));
      return true;
    case CTavUIHtmlUrl::enUrl_Data:
      style.SetProperty(S::BackgroundImageData,
                        CTavUIVariant(GfUtf8ToUnicode(DecodeDataEntities(url.m_sData))));
      return true;
    default:
      sErr.Format("unsupported source '%s'", sText.GetRawString());
      return false;
  }
}

// A side of -1 in the size means not given. The result is a newly made image, or null with the
// reason in sErr; the constant and data cases both build it from SVG text.
CTavUIImage* CTavUIHtmlParser::GetImageFromSource(CTavUIHtmlDocument* pDoc, const CStr& sSource,
                                                  const TavSize& size, CStr& sErr) {
  CTavUIHtmlUrl url;
  TavTermErr err;
  if (!url.Parse(sSource, err, sErr)) return nullptr;
  auto fromSvg = [&](const CStr& sSvg) {
    auto* pImage = new CTavUIQtImage;
    pImage->SetSourceSVG(sSvg);
    pImage->SetSizeSVG(static_cast<int>(size.width), static_cast<int>(size.height));
    return pImage;
  };
  switch (url.m_eType) {
    case CTavUIHtmlUrl::enUrl_ResourceName:
      return new CTavUIQtImage(CTavGuiHtmlParserHandler::GetResourceFullPath(url.m_sName),
                               size.width < 0 ? 0 : static_cast<int>(size.width),
                               size.height < 0 ? 0 : static_cast<int>(size.height));
    case CTavUIHtmlUrl::enUrl_Const:
      if (pDoc == nullptr || !pDoc->HasConst(url.m_sName)) {
        sErr.Format("refers to non-existent constant '%s'", url.m_sName.GetRawString());
        return nullptr;
      }
      return fromSvg(pDoc->GetConstContent(url.m_sName));
    case CTavUIHtmlUrl::enUrl_Data:
      return fromSvg(url.m_sData);
    default:
      sErr.Format("unsupported source '%s'", sSource.GetRawString());
      return nullptr;
  }
}

CTavUIDomElement* CTavUIHtmlParser::CreateChevron(const CStr& sSvg, const CStr& sHandler,
                                                  const CStr& sFor, CTavUIDomElement* pParent,
                                                  const CStr& sColorScheme, CStr& sErr) {
  CStr sImage = sSvg;
  // The SVG becomes a picture of its own with no surrounding text colour to inherit, so
  // "currentColor" is replaced by a real one: black for the light scheme, white otherwise.
  sImage.Replace("currentColor", sColorScheme.CompareNoCase("light") == 0 ? "#000000" : "#ffffff");
  CTavUIDomElement* pImg = CTavUIHtmlDocument::CreateElement(htImg);
  pParent->AppendChildElement(pImg);
  pImg->SetAttribute(haSrc, CStr("data:image/svg+xml;utf-8,") + sImage);
  pImg->SetAttribute(haStyle, "cell-align:center;height:flexy");
  pImg->SetAttribute(haClass, "tav-html-chevron");
  pImg->SetAttribute(haWidth, "16");
  pImg->SetAttribute(haHeight, "12");
  pImg->SetAttribute(haOnMouseEvent, sHandler);
  pImg->SetAttribute(haFor, sFor);
  // The attributes and the parent have to be set by now, because CreateGUI reads the source, size
  // and handlers from them and looks at the parent's tag. The source is emptied only afterwards,
  // when the image has been built.
  if (!pImg->CreateGUI(sErr)) {
    Soft("a step arrow could not be made");
    return nullptr;
  }
  pImg->SetAttribute(haSrc, "");
  return pImg;
}

// Splits at spaces and keeps the first of equal names: "a b  a" gives a, b. The loop runs one step
// past the end so that the last name is closed too, and the empty piece between two spaces is
// skipped.
void CTavUIHtmlParser::ParseClass(const CStr& sClass, TAV::CTavList<CStr>& names) {
  names.RemoveAll();
  int nStart = 0;
  const int n = sClass.GetLength();
  for (int i = 0; i <= n; i++) {
    if (i < n && sClass[i] != ' ') continue;
    CStr s = sClass.Mid(nStart, i - nStart);
    nStart = i + 1;
    if (s.IsEmpty()) continue;
    bool bHave = false;
    for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr;) {
      if (names.GetNext(pos) == s) bHave = true;
    }
    if (!bHave) names.AddTail(s);
  }
}

namespace {
// The digit check comes first and turns away signs, blanks and prefixes. An empty text would pass
// that check, so both callers deal with it beforehand. nValue is written on success only.
bool ReadUInt32(const CStr& s, int& nValue) {
  unsigned int n = 0;
  TavTermErr err;
  CStr sErr;
  for (int i = 0; i < s.GetLength(); i++) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  if (!QzParseUInt32(s, "markup attribute", n, err, sErr)) return false;
  nValue = static_cast<int>(n);
  return true;
}
}  // namespace

// A missing value counts as 0 and succeeds, while a bare "px" fails. "12px" and " 12 " give 12;
// "12 px" fails, because the blank left after cutting the unit is no digit.
bool CTavUIHtmlParser::ParsePixels(const CStr& sText, int& nValue) {
  nValue = 0;
  CStr s = sText;
  s.Trim();
  if (s.IsEmpty()) return true;
  if (s.GetLength() >= 2 && s.Right(2).CompareNoCase("px") == 0) s.Truncate(s.GetLength() - 2);
  if (s.IsEmpty()) return false;
  return ReadUInt32(s, nValue);
}

// Unlike ParsePixels, an empty text is a failure here and no unit is accepted.
bool CTavUIHtmlParser::ParseInt(const CStr& sText, int& nValue) {
  nValue = 0;
  CStr s = sText;
  s.Trim();
  if (s.IsEmpty()) return false;
  return ReadUInt32(s, nValue);
}

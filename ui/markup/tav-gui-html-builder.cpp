// tav-gui-html-builder.cpp: the classic markup builder's pipeline: const
// blocks taken out, the scanning loop, start and end tags, text, the frame
// stack with its rows and cells, platform skipping and the finishing steps.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "portable/streams/tav-stream.h"
#include "ui/markup/tav-gui-html-handler.h"
#include "ui/markup/tav-html-parser.h"
#include "ui/markup/tav-ui-html-container.h"
#include "ui/qt/tav-ui-layout-builder.h"
#include "ui/qt/tav-ui-scrollable-pane.h"
#include "ui/qt/tav-ui-select.h"
#include "ui/qt/tav-ui-table-pane.h"

namespace {

using CStr = TAV::CStringT<char>;
using Handler = CTavGuiHtmlParserHandler;

// Gives both const errors the same prefix and closing full stop, so the callers pass only the
// middle of the sentence.
CStr ReadError(const char* pszText) {
  CStr s;
  s.Format("HTML read error: %s.", pszText);
  return s;
}

}  // namespace

Handler::CTavGuiHtmlParserHandler() = default;

// The stack starts with two frames: index 0 is the table over the caller's pane, and index 1
// collects what lies directly in the body. `OnTagEnd` never pops below these two. The stream,
// pane, style sheet, container and constants are held as plain pointers, so they must outlive the
// handler; the style sheet and constants may be null.
Handler::CTavGuiHtmlParserHandler(TavStream* pStream, CTavUITablePane* pPane,
                                  CTavUIStyleSheet* pStyleSheet, CTavUIHtmlContainer* pContainer,
                                  const TAV::CTavArray<CStr>* pConstants)
    : m_pStyleSheet(pStyleSheet),
      m_pHtmlContainer(pContainer),
      m_pStream(pStream),
      m_pPane(pPane),
      m_pConstants(pConstants) {
  // The root frame: the body-level cell over the root pane.
  auto pRoot = std::make_unique<CFrame>();
  pRoot->m_element = enElement_Table;
  pRoot->m_pElement = pPane;
  m_aStack.push_back(std::move(pRoot));
  // The body-level frame above it receives the body's table.
  m_aStack.push_back(std::make_unique<CFrame>());
  m_aStack.back()->m_element = enElement_Static;
  if (m_pStyleSheet != nullptr) InitStyleSheet(*m_pStyleSheet);
}

Handler::~CTavGuiHtmlParserHandler() = default;

// Collects the text of each const block in document order, then overwrites it with spaces so that
// the tag scanner never sees markup inside it. Line breaks are kept and the length is unchanged,
// so later error ranges still fit the original text. For "<const>ab\ncd</const>" the constant is
// "ab\ncd", and the blanked segments are 7 to 9 and 10 to 12, end excluded.
bool Handler::PreprocessForConstants(CStr& sMarkup, TAV::CTavArray<CStr>& aConstants,
                                     CStr& sMessage) {
  sMessage.Empty();
  // The search runs on a lower-case copy to ignore case, while the content is cut from the
  // original. Offsets must therefore mean the same in both strings.
  CStr sLower = sMarkup;
  sLower.MakeLower();
  struct Segment {
    int nStart, nEnd;
  };
  std::vector<Segment> segments;
  bool bOpen = false;
  int nContentStart = 0, nSegStart = 0, nPos = 0;
  for (;;) {
    int nOpenTag = sLower.Find("<const", nPos);
    int nOpenEnd = nOpenTag >= 0 ? sLower.Find('>', nOpenTag) : -1;
    // An opening tag without its ">" counts as absent, so a cut-off "<const" opens no block.
    if (nOpenEnd < 0) nOpenTag = -1;
    const int nClose = sLower.Find("</const>", nPos);
    const int nCr = sLower.Find('\r', nPos), nLf = sLower.Find('\n', nPos);
    int nBreak = nCr < 0 ? nLf : (nLf < 0 ? nCr : std::min(nCr, nLf));
    int nBest = -1, nKind = -1;
    // The nearest of the three finds is handled first, so blocks and line breaks are processed
    // strictly in document order.
    for (auto [n, k] : {std::pair{nOpenTag, 0}, {nClose, 1}, {nBreak, 2}}) {
      if (n >= 0 && (nBest < 0 || n < nBest)) nBest = n, nKind = k;
    }
    if (nKind < 0) break;
    if (nKind == 0) {
      if (bOpen) {
        sMessage = ReadError(
            "came across two opening tag <const> with no closing tag </const> between them");
        return false;
      }
      bOpen = true;
      nContentStart = nSegStart = nOpenEnd + 1;
      nPos = nOpenEnd + 1;
    } else if (nKind == 1) {
      if (!bOpen) {
        sMessage = ReadError("came across closing tag </const> before opening <const>");
        return false;
      }
      aConstants.Add(sMarkup.Mid(nContentStart, nClose - nContentStart));
      if (nClose > nSegStart) segments.push_back({nSegStart, nClose});
      bOpen = false;
      // 8 is the length of "</const>".
      nPos = nClose + 8;
    } else {
      if (bOpen) {
        // The length check avoids empty segments. In "\r\n" the "\r" closes a segment, and the
        // "\n" then stands exactly at the new start, so nothing is stored for it.
        if (nBreak > nSegStart) segments.push_back({nSegStart, nBreak});
        nSegStart = nBreak + 1;
      }
      nPos = nBreak + 1;
    }
  }
  // Blanking waits until the whole scan has succeeded, so a failed call leaves `sMarkup` as it
  // was. `aConstants` may already hold entries by then.
  for (const Segment& seg : segments) {
    for (int i = seg.nStart; i < seg.nEnd; ++i) sMarkup.SetAt(i, ' ');
  }
  return true;
}

// Searches from the top down and includes the top frame itself, unlike `ParentTableFrame`.
Handler::CFrame* Handler::CurrentTableFrame() {
  for (size_t i = m_aStack.size(); i-- > 0;) {
    if (m_aStack[i]->IsTableLike()) return m_aStack[i].get();
  }
  return nullptr;
}

Handler::CFrame* Handler::ParentTableFrame() {
  // Starts one below the top. The subtraction is unsigned and needs a non-empty stack, which the
  // two permanent frames guarantee.
  for (size_t i = m_aStack.size() - 1; i-- > 0;) {
    if (m_aStack[i]->IsTableLike()) return m_aStack[i].get();
  }
  return nullptr;
}

// A finished table must be placed in the table around it, not in itself, so a table-like top frame
// is passed over. Other elements go to the nearest table frame.
Handler::CFrame* Handler::TargetTableFrame() {
  return Top().IsTableLike() ? ParentTableFrame() : CurrentTableFrame();
}

// A details frame owns two layouts, and `bOuter` chooses between the pane as a whole and the part
// that holds the details. Null is a normal answer for a list selector, so callers check for it
// before using the builder.
CTavUITableLayoutBuilder* Handler::BuilderOf(CFrame& frame, bool bOuter) {
  ITavUIElement* pElement = RawPtr(frame.m_pElement);
  if (frame.m_element == enElement_Details && frame.m_pDetailsElement != nullptr) {
    return bOuter ? &frame.m_pDetailsElement->GetPane()->Layout()
                  : &frame.m_pDetailsElement->GetDetailsPane()->Layout();
  }
  if (auto* pWnd = dynamic_cast<CTavUITablePaneWnd*>(pElement)) return &pWnd->Layout();
  if (auto* pPane = dynamic_cast<CTavUITablePane*>(pElement)) return &pPane->Layout();
  // A list selector of the forms library lays its rows out itself.
  if (frame.m_element == enElement_ListSelector) return nullptr;
  TAV_ASSERT_EX(false, 0, "ContainsTableElement()", 0);
  return nullptr;
}

// Creates the element on first use, when the frame's type and attributes are known. The types
// listed first are never created here: nested tables and details are made at their start tag and
// buttons at their end tag. For those the result may be null, which `CommitTopFrame` reports as
// failure.
ITavUIElement* Handler::GetTopElement() {
  CFrame& top = Top();
  if (top.m_pElement == nullptr) {
    switch (top.m_element) {
      case enElement_None:
      case enElement_Table:
      case enElement_TableWnd:
      case enElement_ListSelector:
      case enElement_ListSelectorItem:
      case enElement_Details:
      case enElement_Button:
        break;
      default:
        CreateTavUIElement(top);
    }
  }
  return RawPtr(top.m_pElement);
}

void Handler::AddTableElement(CFrame& target, EnTavUIElementType eType, ITavUIElement* pElement) {
  // `Finalize` bases its result on this flag, so it is set before the branches, whichever way the
  // element is then placed.
  m_bContentGenerated = true;
  if (target.m_element == enElement_ListSelector) {
    // A list selector is filled through a hook and not a layout builder, because `BuilderOf` has
    // none for it.
    if (auto pfn = CTavUIHtmlContainer::GetListSelectorHooks().pfnAddItem) {
      pfn(RawPtr(target.m_pElement), pElement);
    }
    return;
  }
  CTavUITableLayoutBuilder* pBuilder = BuilderOf(target);
  if (pBuilder == nullptr) return;
  switch (target.m_element) {
    case enElement_Details:
      // A summary is not added to the details layout; other content is added and stretches with
      // it.
      if (eType != enElement_Summary) pBuilder->Add(pElement)->Flexy();
      return;
    case enElement_Table:
      if (eType == enElement_VertSplitter) {
        // The thickness applies across the bar: a vertical splitter gets it as width, a horizontal
        // one as height.
        pBuilder->AddVertSplitter(pElement)->Width(m_nSplitterThickness);
      } else if (eType == enElement_HorizSplitter) {
        pBuilder->AddHorizSplitter(pElement)->Height(m_nSplitterThickness);
      } else if (eType == enElement_Details) {
        pBuilder->Add(pElement)->Flexy();
      } else {
        pBuilder->Add(pElement);
      }
      return;
    default:
      pBuilder->Add(pElement);
  }
}

// Moves the finished top frame into its table. The element is added first, because the span is
// then set through the same builder for the cell just added. Registration by id comes before the
// styling, and false means there was no element or no table to take it.
bool Handler::CommitTopFrame() {
  ITavUIElement* pElement = GetTopElement();
  if (pElement == nullptr) return false;
  CFrame& top = Top();
  CFrame* pTarget = TargetTableFrame();
  if (pTarget == nullptr) {
    TAV_ASSERT_EX(false, 0, "pCurrentTableFrame", 0);
    return false;
  }
  AddTableElement(*pTarget, top.m_element, pElement);
  if (top.m_element == enElement_RadioButton) {
    m_pHtmlContainer->AddRadioButtonToGroup(top.m_sRadioGroup,
                                            dynamic_cast<ITavUICheckable*>(pElement), pElement);
  }
  // Elements without an id are not registered, so the container cannot look them up by name.
  if (!top.m_sId.IsEmpty()) {
    m_pHtmlContainer->AddElement(top.m_sId, top.m_element, pElement);
    ApplyPropsForElementWithId(top.m_sId, pElement);
  }
  CTavUITableLayoutBuilder* pBuilder = BuilderOf(*pTarget);
  // 0 means that no span was given. List selectors have no builder and so ignore it.
  if (top.m_nColSpan > 0 && pBuilder != nullptr) {
    pBuilder->SetProperty(EnTavUIStyleId::CellColSpan, top.m_nColSpan);
  }
  ApplyClasses(top.m_aClasses, RawPtr(pTarget->m_pElement), top.m_element, pElement);
  ApplyElementProps();
  ApplyStyleProps();
  ApplyAlignment();
  return true;
}

// `m_eTextMode` decides where text goes: 1 gathers CSS exactly as written, while 2 (title) and 3
// (body) decode entities and add to the top frame. In other modes, such as between head tags, the
// text is dropped.
void Handler::OnCharData(const CStr& sText) {
  if (TagProcessingStoppedForParent()) return;
  if (m_eTextMode == 1) {
    m_sCss += sText;
  } else if (m_eTextMode == 2 || m_eTextMode == 3) {
    // A piece never holds a "<", so no entity is cut between two pieces.
    CStr s = SimpleDOM::HtmlDecodeText(sText);
    // The pair is replaced before the single characters, so "a\r\nb" becomes "a b" with one space
    // and not two.
    s.Replace("\r\n", " ");
    s.Replace("\r", " ");
    s.Replace("\n", " ");
    Top().m_sCharData += s;
  }
}

// Runs in a fixed order: validate, record the tag as open, decide on skipping, then open frames
// and act on the tag. Tags and attributes inside skipped branches are still validated, so a
// mistake there fails the parse too.
bool Handler::OnTagStart(const CStr& sName, const TavHtmlAttrList& aAttrs, TavTermErr& err,
                         CStr& sErr, const TavHtmlTextRange& range) {
  auto fail = [&] {
    err = TavTErr_Failure;
    sErr = m_sError;
    return false;
  };
  const EnTag eTag = TagByString(sName);
  if (!HtmlCheckTagSupported(eTag, sName) || !HtmlCheckAttrsSupportedForTag(eTag, aAttrs) ||
      !HtmlCheckAttrValuesCorrectForTag(eTag, aAttrs) || !HtmlCheckTagHasCorrectParent(eTag)) {
    return fail();
  }
  // Recorded before the skip decision because `OnTagEnd` removes entries for skipped tags as well.
  m_aOpenTags.Add(eTag);
  if (!TagShouldBeProcessed(aAttrs)) {
    // A skipped const block still uses up its text.
    if (eTag == tagConst) m_nNextConstant++;
    return true;
  }
  // Checked only for tags that are processed, so branches of which just one is used may share an
  // id.
  if (!HtmlCheckUniquenessOfElementID(eTag, aAttrs)) return fail();
  // Frames.
  if (eTag == tagTd) {
    auto pFrame = std::make_unique<CFrame>();
    CFrame& below = Top();
    // A cell directly under a details frame takes over its style and classes. This is the case for
    // the cell that `OnTagEnd` opens by itself after a summary.
    if (below.m_element == enElement_Details) {
      pFrame->m_style.AddOverwrite(below.m_style);
      pFrame->m_aClasses = below.m_aClasses;
    }
    m_aStack.push_back(std::move(pFrame));
  } else if (eTag == tagSummary) {
    CFrame& details = Top();
    TAV_ASSERT_EX(details.m_element == enElement_Details, 0,
                  "details_frame.m_element == enElement_Details", 0);
    TAV_ASSERT_EX(details.m_pDetailsElement != nullptr, 0, "m_pDetailsElement != NULL", 0);
    auto pFrame = std::make_unique<CFrame>();
    // The summary frame shares the details element, so code working on the summary can reach the
    // object it belongs to.
    pFrame->m_pDetailsElement = details.m_pDetailsElement;
    m_aStack.push_back(std::move(pFrame));
  }
  // Taken after the pushes above: for a cell or summary this is the new frame, for other tags the
  // frame they stand in.
  CFrame& top = Top();
  switch (eTag) {
    case tagTitle:
      m_eTextMode = 2;
      return true;
    case tagStyle:
      m_eTextMode = 1;
      m_sCss.Empty();
      // CSS positions are counted from the end of the style tag, which lets errors in the CSS be
      // reported as ranges in the whole markup.
      m_cssRange.m_nStart = range.EndOffset();
      return true;
    case tagBody: {
      m_eTextMode = 3;
      // Body attributes go to the root frame and are applied to its pane at once, although the
      // body's content gathers in the frame above it.
      CFrame& root = *m_aStack.front();
      if (!StoreTagAttrs(eTag, aAttrs, root)) return fail();
      ApplyClasses(root.m_aClasses, nullptr, enElement_Table, RawPtr(root.m_pElement));
      ApplyStylePropsToElement(root.m_style, RawPtr(root.m_pElement));
      return true;
    }
    case tagTr:
    case tagLegend:
    case tagOption:
    case tagPicture:
      return true;
    case tagFieldset:
      // Only marks the enclosing cell; a fieldset opens no frame of its own.
      top.m_bGroupBorder = true;
      return true;
    case tagSource:
      return HandleSourceTag(aAttrs, err, sErr);
    case tagA:
      HandleATag(aAttrs);
      return true;
    case tagConst: {
      CStr sConstName;
      StoreStrAttr(aAttrs, attrName, sConstName);
      // Constants are paired with their tags purely by position, so this index must advance
      // exactly once for each const tag, skipped or not. The text itself was taken out by
      // `PreprocessForConstants`.
      if (m_pConstants != nullptr && m_nNextConstant < m_pConstants->GetCount()) {
        m_pHtmlContainer->AddNamedConstant(sConstName, (*m_pConstants)[m_nNextConstant]);
      }
      m_nNextConstant++;
      return true;
    }
    case tagDialogMark:
      HandleDialogMarkTag(aAttrs);
      return true;
    default:
      break;
  }
  CFrame* pTableFrame = CurrentTableFrame();
  if (pTableFrame == nullptr) {
    TAV_ASSERT_EX(false, 0, "pTableFrame", 0);
    return true;
  }
  // The tag sets the type of the cell's frame and does not push a new one, so a table inside a
  // cell turns that cell's frame into a table frame.
  top.m_element = GetTavUIElementType(eTag, aAttrs, pTableFrame);
  if ((eTag == tagTable || eTag == tagDetails) && ParentTableFrame() != nullptr) {
    // A nested table or details element is created at once, because the cells inside it need its
    // layout before its end tag is reached.
    CreateTavUIElement(top);
    if (top.m_pElement == nullptr) return fail();
  }
  if (!StoreTagAttrs(eTag, aAttrs, top)) return fail();
  if (eTag == tagDetails && top.m_pDetailsElement != nullptr) {
    CStr sValue;
    if (StoreStrAttr(aAttrs, attrIconType, sValue)) {
      top.m_pDetailsElement->SetIconType(DisclosureIconTypeByString(sValue));
    }
    if (StoreStrAttr(aAttrs, attrIconPos, sValue)) {
      top.m_pDetailsElement->SetIconPos(DisclosureIconPosByString(sValue));
    }
  }
  // Drops the text gathered before this tag, such as the blanks between a cell's start and the
  // button in it, so it does not become part of the element's own text.
  top.m_sCharData.Empty();
  return true;
}

// Undoes what `OnTagStart` set up: finishes the element, pops its frame, and removes the tag from
// the open list. For skipped tags only the open list is updated.
bool Handler::OnTagEnd(const CStr& sName, TavTermErr& err, CStr& sErr,
                       const TavHtmlTextRange& range, TavHtmlTextRange& errRange) {
  const EnTag eTag = TagByString(sName);
  // Content after a summary sits in a cell that the parser opened itself. That cell has to be
  // committed and popped before the details frame can be finished.
  if (eTag == tagDetails && !TagProcessingStoppedForParent()) EndTagManually(tagTd);
  // Remembered before the open list changes, so that the end of a skipped branch can be recognised
  // further down.
  const bool bSkipping = TagProcessingStoppedForParent();
  if (!bSkipping) {
    if (!HtmlCheckTagSupported(eTag, sName) || !HtmlCheckForOpenTag(eTag)) {
      err = TavTErr_Failure;
      sErr = m_sError;
      errRange = range;
      return false;
    }
    auto fail = [&] {
      err = TavTErr_Failure;
      sErr = m_sError;
      return false;
    };
    CFrame& top = Top();
    switch (eTag) {
      case tagHtml:
      case tagTd:
      case tagSummary:
        // For html this places the body-level frame in the root pane; for cells and summaries it
        // places the frame about to be popped.
        if (!CommitTopFrame()) return fail();
        break;
      case tagTitle:
        m_pHtmlContainer->SetTitle(CStr(top.m_sCharData).Trim());
        // Title and body text share the same frame, so without this the title would turn up again
        // in the body.
        top.m_sCharData.Empty();
        m_eTextMode = 0;
        break;
      case tagBody:
        m_eTextMode = 0;
        break;
      case tagStyle:
        if (m_pStyleSheet != nullptr) {
          // The length runs up to the start of the end tag. With a style tag ending at offset 30
          // and its end tag starting at 50, the CSS range is 30 with length 20.
          m_cssRange.m_nLength = range.m_nStart - m_cssRange.m_nStart;
          auto pDeps = TAV::CTavAutoPtr<CssConstantDepList>(new CssConstantDepList);
          TavHtmlTextRange cssErr;
          if (!ParseCssText(m_sCss, *m_pStyleSheet, m_cssRange, *pDeps, cssErr)) {
            errRange = cssErr;
            return fail();
          }
          DeferCSSLoadingFromConst(pDeps);
        }
        m_eTextMode = 0;
        break;
      case tagTable:
      case tagTr:
        // The cell frames have been popped by now, so the nearest table frame is the table whose
        // row or layout is ending.
        if (CFrame* pCurrent = CurrentTableFrame()) {
          if (CTavUITableLayoutBuilder* pBuilder = BuilderOf(*pCurrent)) {
            if (eTag == tagTable) {
              pBuilder->EndLayout();
            } else {
              pBuilder->EndRow();
            }
          }
        } else {
          TAV_ASSERT_EX(false, 0, "pCurrentTableFrame", 0);
        }
        break;
      case tagButton:
        // Waits for the end tag because the text between the tags is known only now. It is then
        // cleared so that it does not stay behind as text of the cell.
        CreateTavUIElement(top);
        top.m_sCharData.Empty();
        break;
      case tagLegend:
        top.m_sLegend = Localized(CStr(top.m_sCharData).Trim());
        break;
      case tagOption: {
        // The select element is created by the first option if it does not exist yet; later
        // options find it in the frame.
        auto* pSelect = dynamic_cast<CTavUISelect*>(GetTopElement());
        if (pSelect == nullptr) {
          TAV_ASSERT_EX(false, 0, "pSelect", 0);
        } else {
          pSelect->AddItem(GfUtf8ToUnicode(CStr(top.m_sCharData).Trim()), false);
        }
        top.m_sCharData.Empty();
        break;
      }
      default:
        break;
    }
    // A stack of two holds just the permanent frames, which `Finalize` still needs, so it is never
    // popped further here.
    if ((eTag == tagTd || eTag == tagSummary) && m_aStack.size() > 2) m_aStack.pop_back();
  }
  // Removes entries from the end up to and including the matching tag, which also clears tags left
  // without an end tag. With html, body, table, tr, td, img open, "</td>" removes img and td.
  for (size_t i = m_aOpenTags.GetCount(); i-- > 0;) {
    const EnTag eOpen = m_aOpenTags[i];
    m_aOpenTags.RemoveAt(i);
    if (eOpen == eTag) break;
  }
  // Skipping was on before the removal and is off after it, so this end tag closed the skipped
  // branch.
  if (bSkipping && !TagProcessingStoppedForParent()) ResumeTagProcesing();
  if (eTag == tagSummary && !TagProcessingStoppedForParent()) StartTagManually(tagTd);
  return true;
}

// Sends the tag through `OnTagStart` as if it stood in the markup, with no attributes and an empty
// range. The result and error are not passed on.
void Handler::StartTagManually(EnTag eTag) {
  TavTermErr err;
  CStr sErr;
  TavHtmlAttrList aAttrs;
  OnTagStart(TagName(eTag, false), aAttrs, err, sErr, TavHtmlTextRange());
}

// Enters `OnTagEnd` again. It is called with a cell tag, not details, so the call does not repeat
// itself.
void Handler::EndTagManually(EnTag eTag) {
  TavTermErr err;
  CStr sErr;
  TavHtmlTextRange errRange;
  OnTagEnd(TagName(eTag, false), err, sErr, TavHtmlTextRange(), errRange);
}

// The result is inverted: true means that nothing was generated, and the caller turns it into an
// error. Otherwise it completes the root layout, adding the body if that has not happened yet.
bool Handler::Finalize() {
  if (m_aStack.size() < 2) {
    TAV_ASSERT_EX(false, 0, "count >= 2", 0);
    return !m_bContentGenerated;
  }
  CTavUITableLayoutBuilder& builder = m_pPane->Layout();
  // The builder holds back its latest element, so it has to be flushed before the list is read or
  // the body could seem to be missing.
  builder.AddPendingElement();
  TAV::CTavArray<CRefCountingPtr<ITavUIElement>> added;
  builder.GetAddedElements(added);
  // Discards frames left by tags that were never closed, so that the top is the body-level frame
  // again.
  m_aStack.resize(2);
  ITavUIElement* pBody = GetTopElement();
  // An html end tag has already committed the body, and it is then the last element. Without this
  // comparison it would be added twice; markup without that end tag gets its body here.
  if (added.IsEmpty() || RawPtr(added[added.GetCount() - 1]) != pBody) {
    if (pBody != nullptr) builder.AddRow(pBody);
    builder.EndLayout();
  }
  return !m_bContentGenerated;
}

// Handlers run in the order of the list, and the first failure stops the rest. The message is
// taken from `m_sError`, so a failing handler has to set it there.
bool Handler::NotifyParsingIsComplete(TavTermErr& err, CStr& sErr) {
  for (size_t i = 0; i < m_aCompletionHandlers.GetCount(); ++i) {
    if (!m_aCompletionHandlers[i]->ParsingComplete(*this, *m_pHtmlContainer)) {
      err = TavTErr_Failure;
      sErr = m_sError;
      return false;
    }
  }
  return true;
}

bool TavGuiHtmlParser(const CStr& sMarkup, CTavUITablePane* pPane, CTavUIStyleSheet* pStyleSheet,
                      CTavUIHtmlContainer& container, TavTermErr& err, CStr& sErr,
                      TavHtmlTextRange* pErrRange) {
  // Works on a copy because the const blocks are blanked in place, and the caller's markup must
  // keep its text.
  CStr sText = sMarkup;
  TAV::CTavArray<CStr> aConstants;
  if (!Handler::PreprocessForConstants(sText, aConstants, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  // Declared after the stream and the constants, so it is destroyed before them and its pointers
  // stay valid throughout.
  Handler handler(RawPtr(pStream), pPane, pStyleSheet, &container, &aConstants);
  EnTavHtmlParserContext ctx = enHtmlNone;
  while (ctx != enHtmlEOF) {
    const int32_t nStart = static_cast<int32_t>(pStream->m_nPos);
    CStr sName;
    bool bEndTag = false;
    if (!GetHtmlEntity(*pStream, false, true, ctx, sName, bEndTag, err, sErr)) return false;
    if (ctx == enHtmlTag && bEndTag) {
      // Only the name has been read so far, so the extra 1 counts the closing bracket that
      // `SkipHtmlEndTag` consumes afterwards.
      TavHtmlTextRange range{nStart, static_cast<int32_t>(pStream->m_nPos) - nStart + 1};
      TavHtmlTextRange errRange;
      if (!handler.OnTagEnd(sName, err, sErr, range, errRange)) {
        if (pErrRange != nullptr) *pErrRange = errRange;
        return false;
      }
      if (!SkipHtmlEndTag(*pStream, ctx, err, sErr)) return false;
    } else if (ctx == enHtmlTag) {
      TavHtmlAttrList aAttrs;
      // Fills a flat list of name and value pairs until the context returns to `enHtmlNone`,
      // meaning the tag is complete. A failed name read also ends the loop, and the context check
      // after `OnTagStart` then decides whether parsing goes on.
      for (;;) {
        CStr sAttr, sValue;
        bool bHasValue = false, bQuoted = false, bSelfClosing = false;
        if (!GetHtmlAttrName(*pStream, false, ctx, sAttr, bHasValue, bQuoted, bSelfClosing, err,
                             sErr)) {
          break;
        }
        if (ctx == enHtmlNone) break;
        if (!GetHtmlAttrValue(*pStream, false, bHasValue, bQuoted, sValue, err, sErr)) {
          return false;
        }
        aAttrs.Add(sAttr.Trim());
        aAttrs.Add(sValue);
      }
      TavHtmlTextRange range{nStart, static_cast<int32_t>(pStream->m_nPos) - nStart};
      if (!handler.OnTagStart(sName.Trim(), aAttrs, err, sErr, range)) {
        if (pErrRange != nullptr) *pErrRange = range;
        return false;
      }
      if (ctx != enHtmlNone && ctx != enHtmlEOF) ctx = enHtmlEOF;  // cut off by the end
    } else if (ctx == enHtmlText) {
      CStr sTextPiece;
      if (!GetHtmlText(*pStream, false, sTextPiece, err, sErr)) {
        // This one error ends the loop like a normal end of input, with no text passed on; others
        // fail the parse.
        if (err != static_cast<TavErrType>(19)) return false;
        ctx = enHtmlEOF;
        continue;
      }
      // Without the reset, the next round would go on in the text context and not look for the
      // next entity.
      ctx = enHtmlNone;
      handler.OnCharData(sTextPiece);
    } else if (ctx != enHtmlEOF) {
      if (!SkipHtmlEntity(*pStream, ctx, err, sErr)) return false;
    }
  }
  handler.NotifyOnBeforeFinalize(container);
  // True means an empty result here, so this is the failure branch.
  if (handler.Finalize()) {
    err = TavTErr_Failure;
    sErr = "No generated content";
    return false;
  }
  if (!handler.NotifyParsingIsComplete(err, sErr)) return false;
  // Connected only after all steps have succeeded, so a failed parse leaves no listener on the
  // pane.
  pPane->m_OnEvent.AddListener(container.AddContentEventsHandler());
  return true;
}

// Only the key code is compared; the kind of event and modifier keys are left to the caller.
bool TavGuiIsReturnKeyDown(const CTavUIEvent& event) { return event.m_nKeyCode == 13; }
bool TavGuiIsEscapeKeyDown(const CTavUIEvent& event) { return event.m_nKeyCode == 27; }

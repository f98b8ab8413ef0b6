// tav-ui-inline-layout.cpp: lines of inline elements.
//
// Per line, the fixed, percent and by-content widths are added up with the
// gaps; fill elements share what is left (the last taking the remainder
// of the divisions); a percent element absorbs what is then still over or
// short. Each element is asked for its height at its width.
#include "ui/core/tav-ui-inline-layout.h"

#include <algorithm>
#include <cstdint>

#include "ui/core/tav-ui-element.h"

namespace {

int Stored(ITavUIElement* p, int nId) { return p->GetStyleProp(nId)->GetInt(); }
int Scaled(ITavUIElement* p, int nId) { return p->GetScaledStyleProp(nId).GetInt(); }
bool Defined(ITavUIElement* p, int nId) { return p->GetStyleProp(nId)->IsDefined(); }

TavSize Measure(ITavUIElement* p) {
  TavSize size;
  if (p->GetPreferredSize(size)) return size;
  return p->GetMinSize();
}

// The measured (or minimum) size plus the stored paddings.
TavSize PaddedSize(ITavUIElement* p, bool bPreferred) {
  const TavSize s = bPreferred ? Measure(p) : p->GetMinSize();
  return TavSize(s.Width() + Stored(p, CellPaddingLeft) + Stored(p, CellPaddingRight),
                 s.Height() + Stored(p, CellPaddingTop) + Stored(p, CellPaddingBottom));
}

}  // namespace

void CTavUIHtmlLayout::InitItemInfo(ITavUIElement* p, ItemInfo& info) const {
  info.m_bIsBlock = p->GetStyleProp(HtmlItemIsBlock)->GetBool();
  info.m_nWidthMode = Defined(p, HtmlItemWidthMode) ? Stored(p, HtmlItemWidthMode)
                                                    : (info.m_bIsBlock ? 2 : 3);
  info.m_nWidthValue = info.m_nWidthMode == 0   ? Scaled(p, CellWidthLengthValue)
                       : info.m_nWidthMode == 1 ? Stored(p, CellWidthLengthValue)
                                                : 0;
  info.m_nHeightMode = Defined(p, CellHeightLengthMode) ? Stored(p, CellHeightLengthMode) : 3;
  info.m_nHeightValue = info.m_nHeightMode == 0   ? Scaled(p, CellHeightLengthValue)
                        : info.m_nHeightMode == 1 ? Stored(p, CellHeightLengthValue)
                                                  : 0;
  info.m_nHorizAlign = Defined(p, HtmlItemAlignHorizontal) ? Stored(p, HtmlItemAlignHorizontal)
                                                           : m_nDefaultHorizAlign;
  info.m_nVertAlign = Defined(p, HtmlItemAlignVertical) ? Stored(p, HtmlItemAlignVertical)
                                                        : m_nDefaultVertAlign;
}

void CTavUIHtmlLayout::InitLayoutState(ITavUIContainer* pContainer) {
  const int n = pContainer->GetCount();
  if (m_pState) {
    size_t nItems = 0;
    for (const LineInfo& line : *m_pState) nItems += line.m_items.size();
    if (nItems == size_t(n)) return;
  }
  auto pLines = std::make_unique<std::vector<LineInfo>>();
  bool bNewLine = true;
  for (int i = 0; i < n; ++i) {
    ITavUIElement* p = pContainer->GetItem(i);
    ItemInfo info;
    InitItemInfo(p, info);
    if (info.m_bIsBlock) {
      pLines->emplace_back();
      pLines->back().m_bFlexibleHeight = info.m_nHeightMode == 2;
      pLines->back().m_items.push_back(info);
      bNewLine = true;
      continue;
    }
    if (bNewLine || pLines->empty()) {
      pLines->emplace_back();
      bNewLine = false;
    }
    LineInfo& line = pLines->back();
    line.m_items.push_back(info);
    if (info.m_nHeightMode == 2) line.m_bFlexibleHeight = true;
    if (p->GetStyleProp(HtmlItemLastInLine)->GetBool()) bNewLine = true;
  }
  m_pState = std::move(pLines);
}

bool CTavUIHtmlLayout::ComputeLine(ITavUIContainer* pContainer, int nFirst, const TavSize& avail,
                                   LineInfo& line, int& nLineWidth) {
  line.m_nHeight = 0;
  nLineWidth = 0;
  int nVisible = 0;
  std::vector<ItemInfo*> fills;
  ItemInfo* pPercent = nullptr;
  for (size_t k = 0; k < line.m_items.size(); ++k) {
    ItemInfo& item = line.m_items[k];
    ITavUIElement* p = pContainer->GetItem(nFirst + int(k));
    item.m_nWidth = item.m_nHeight = 0;
    if (!p->IsVisible()) continue;
    ++nVisible;
    bool bMeasured = false;
    TavSize measured;
    auto measure = [&] {
      if (!bMeasured) measured = Measure(p);
      bMeasured = true;
    };
    switch (item.m_nWidthMode) {
      case 0: item.m_nWidth = item.m_nWidthValue; break;
      case 1:
        item.m_nWidth = int(int64_t(item.m_nWidthValue) * avail.Width() / 100);
        pPercent = &item;
        break;
      case 2: fills.push_back(&item); break;
      case 3:
        measure();
        item.m_nWidth = measured.Width() + Stored(p, CellPaddingLeft) + Stored(p, CellPaddingRight);
        break;
      default: break;
    }
    switch (item.m_nHeightMode) {
      case 0: item.m_nHeight = item.m_nHeightValue; break;
      case 1: item.m_nHeight = int(int64_t(item.m_nHeightValue) * avail.Height() / 100); break;
      case 3:
        measure();
        item.m_nHeight =
            measured.Height() + Stored(p, CellPaddingTop) + Stored(p, CellPaddingBottom);
        break;
      default: break;
    }
    nLineWidth += item.m_nWidth;
    line.m_nHeight = std::max(line.m_nHeight, item.m_nHeight);
  }
  if (nVisible == 0) return false;
  nLineWidth += m_nHorizGap * (nVisible - 1);
  for (size_t i = 0; i < fills.size(); ++i) {
    const int nFree = std::max(0, avail.Width() - nLineWidth);
    fills[i]->m_nWidth = nFree / int(fills.size() - i);
    nLineWidth += fills[i]->m_nWidth;
  }
  if (pPercent != nullptr) {
    const int nDelta = avail.Width() - nLineWidth;
    pPercent->m_nWidth = nDelta < 0 ? std::max(0, pPercent->m_nWidth + nDelta)
                                    : pPercent->m_nWidth + nDelta;
  }
  // Height for width.
  for (size_t k = 0; k < line.m_items.size(); ++k) {
    ItemInfo& item = line.m_items[k];
    if (item.m_nHeightMode == 2) continue;
    ITavUIElement* p = pContainer->GetItem(nFirst + int(k));
    const int pw = Scaled(p, CellPaddingLeft) + Scaled(p, CellPaddingRight);
    const int ph = Scaled(p, CellPaddingTop) + Scaled(p, CellPaddingBottom);
    TavSize s(item.m_nWidth - pw, item.m_nHeight - ph);
    if (!p->AdjustSize(s)) continue;
    const int h = s.Height() + ph;
    if (h > item.m_nHeight) {
      item.m_nHeight = h;
      line.m_nHeight = std::max(line.m_nHeight, h);
    }
  }
  return true;
}

TavSize CTavUIHtmlLayout::ComputeLayout(ITavUIContainer* pContainer, const TavSize& avail) {
  int nWidth = 0, nHeight = 0, nLines = 0, nIndex = 0;
  LineInfo* pLast = nullptr;
  std::vector<LineInfo*> flexible;
  for (LineInfo& line : *m_pState) {
    int nLineWidth = 0;
    if (ComputeLine(pContainer, nIndex, avail, line, nLineWidth)) {
      ++nLines;
      pLast = &line;
      nWidth = std::max(nWidth, nLineWidth);
      if (line.m_bFlexibleHeight)
        flexible.push_back(&line);
      else
        nHeight += line.m_nHeight;
    }
    nIndex += int(line.m_items.size());
  }
  if (nLines > 0) nHeight += m_nVertGap * (nLines - 1);
  for (size_t i = 0; i < flexible.size(); ++i) {
    const int nFree = std::max(0, avail.Height() - nHeight);
    flexible[i]->m_nHeight = std::max(flexible[i]->m_nHeight, nFree / int(flexible.size() - i));
    nHeight += flexible[i]->m_nHeight;
  }
  // The last line stretches to the bottom; the reported size stays the content's.
  if (pLast != nullptr) pLast->m_nHeight += std::max(0, avail.Height() - nHeight);
  return TavSize(nWidth, nHeight);
}

TavSize CTavUIHtmlLayout::ComputeLayoutSize(ITavUIContainer* pContainer, bool bPreferred) {
  int nWidth = 0, nHeight = 0, nLines = 0, nIndex = 0;
  for (const LineInfo& line : *m_pState) {
    int nLineWidth = 0, nLineHeight = 0, nVisible = 0;
    for (size_t k = 0; k < line.m_items.size(); ++k) {
      ITavUIElement* p = pContainer->GetItem(nIndex + int(k));
      if (!p->IsVisible()) continue;
      const TavSize s = PaddedSize(p, bPreferred);
      nLineWidth += s.Width();
      nLineHeight = std::max(nLineHeight, s.Height());
      ++nVisible;
    }
    if (nVisible > 0) {
      nLineWidth += m_nHorizGap * (nVisible - 1);
      ++nLines;
    }
    nWidth = std::max(nWidth, nLineWidth);
    nHeight += nLineHeight;
    nIndex += int(line.m_items.size());
  }
  if (nLines > 0) nHeight += m_nVertGap * (nLines - 1);
  return TavSize(nWidth, nHeight);
}

bool CTavUIHtmlLayout::GetPreferredSize(ITavUIContainer* pContainer, TavSize& size) {
  InitLayoutState(pContainer);
  size = ComputeLayoutSize(pContainer, true);
  return true;
}

TavSize CTavUIHtmlLayout::GetMinSize(ITavUIContainer* pContainer) {
  InitLayoutState(pContainer);
  return ComputeLayoutSize(pContainer, false);
}

bool CTavUIHtmlLayout::AdjustSize(ITavUIContainer* pContainer, TavSize& size) {
  InitLayoutState(pContainer);
  const TavSize result = ComputeLayout(pContainer, size);
  const bool bChanged = result.Width() != size.Width() || result.Height() != size.Height();
  size = result;
  return bChanged;
}

void CTavUIHtmlLayout::UpdateLayout(ITavUIContainer* pContainer, const TavRect& rc, bool bUpdate,
                                    bool) {
  InitLayoutState(pContainer);
  ComputeLayout(pContainer, TavSize(rc.Width(), rc.Height()));
  const int nCentreX = rc.Left() + rc.Width() / 2;
  int nLineTop = rc.Top();
  int nIndex = 0;
  for (const LineInfo& line : *m_pState) {
    int nLineBottom = nLineTop + line.m_nHeight;
    if (nLineTop > rc.Bottom()) nLineTop = nLineBottom = rc.Bottom();
    if (nLineBottom > rc.Bottom()) nLineBottom = rc.Bottom();
    const int nLineHeight = nLineBottom - nLineTop;
    int x = rc.Left(), nVisible = 0, nFree = 0;
    bool bFreeKnown = false;
    const size_t nItems = line.m_items.size();
    for (size_t k = 0; k < nItems; ++k, ++nIndex) {
      const ItemInfo& item = line.m_items[k];
      ITavUIElement* p = pContainer->GetItem(nIndex);
      if (item.m_nHorizAlign != 1) {
        if (!bFreeKnown) {
          int nRest = 0;
          for (size_t j = k; j < nItems; ++j) nRest += line.m_items[j].m_nWidth;
          nFree = rc.Right() - x - nRest - m_nHorizGap * int(nItems - 1 - k);
          bFreeKnown = true;
        }
        if (nFree > 0 && item.m_nHorizAlign == 2) {
          x += nFree;
          nFree = 0;
        } else if (nFree > 0) {
          int nRun = 0;
          for (size_t j = k; j < nItems && line.m_items[j].m_nHorizAlign == 0; ++j)
            nRun += line.m_items[j].m_nWidth + m_nHorizGap;
          nRun -= m_nHorizGap;
          const int nOff = std::clamp(nCentreX - nRun / 2 - x, 0, nFree);
          x += nOff;
          nFree -= nOff;
        }
      }
      int nLeft = x + Stored(p, CellPaddingLeft);
      int nRight = x + item.m_nWidth - Stored(p, CellPaddingRight);
      int nTop = nLineTop + Stored(p, CellPaddingTop);
      int nBottom = nLineBottom - Stored(p, CellPaddingBottom);
      if (item.m_nHeightMode != 2 && item.m_nHeight < nLineHeight) {
        if (item.m_nVertAlign == 0) {
          nTop = nLineTop + nLineHeight / 2 - item.m_nHeight / 2;
          nBottom = nTop + item.m_nHeight;
        } else if (item.m_nVertAlign == 2) {
          nTop = nLineBottom - item.m_nHeight;
          nBottom = nLineBottom;
        } else {
          nTop = nLineTop;
          nBottom = nLineTop + item.m_nHeight;
        }
      }
      if (nLeft > rc.Right()) nLeft = nRight = rc.Right();
      if (nRight > rc.Right()) nRight = rc.Right();
      p->UpdateLayout(TavRect(nLeft, nTop, nRight, nBottom), bUpdate);
      x += item.m_nWidth;
      if (p->IsVisible()) {
        ++nVisible;
        x += m_nHorizGap;
      }
    }
    nLineTop = nLineBottom + (nVisible > 0 ? m_nVertGap : 0);
  }
  Reset();
}

// views-test-support.h: what the tree view tests share: a listener that
// records the events it hears, stores filled from a compact description,
// and the values of a parent's children.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "portable/core/tav-ref-ptr.h"
#include "ui/views/tav-tree-mvc-base.h"
#include "ui/views/tav-tree-mvc-store.h"

namespace zemo::test {

// One event as a listener heard it.
struct HeardEvent {
  int nEvent;
  uint64_t nItem;
  unsigned long nIndex;
  int64_t nPrevious;  // -1: none
  bool operator==(const HeardEvent& o) const {
    return nEvent == o.nEvent && nItem == o.nItem && nIndex == o.nIndex && nPrevious == o.nPrevious;
  }
};

inline std::ostream& operator<<(std::ostream& os, const HeardEvent& e) {
  return os << "{event " << e.nEvent << ", item " << e.nItem << ", index " << e.nIndex
            << ", previous " << e.nPrevious << "}";
}

// Records every event; an optional action runs inside each call.
class CRecordingListener : public ITavUITreeMVCModelListener {
 public:
  void HandleModelEvent(CTavUITreeMVCModel::ModelEvent event, const CTavUITreeMVCIter& item,
                        unsigned long nIndex, const CTavUITreeMVCIter* pPrevious) override {
    heard.push_back({static_cast<int>(event), item.m_nId, nIndex,
                     pPrevious != nullptr ? static_cast<int64_t>(pPrevious->m_nId) : -1});
    if (onEvent) onEvent();
  }
  std::vector<HeardEvent> heard;
  std::function<void()> onEvent;
};

inline CRefCountingPtr<CTavUITreeMVCStore> NewStore(uint16_t nColumns = 1) {
  CRefCountingPtr<CTavUITreeMVCStore> sp(new CTavUITreeMVCStore);
  sp->SetColumnCount(nColumns);
  return sp;
}

inline CTavUITreeMVCIter AddItem(CTavUITreeMVCStore* pStore, const CTavUITreeMVCIter& parent,
                                 const char* pszValue, unsigned long nIndex = ULONG_MAX) {
  CTavUITreeMVCIter item;
  pStore->Insert(parent, nIndex, item);
  pStore->SetValue(item, 0, TAV::CStringT<char>(pszValue));
  return item;
}

// The values of the parent's children in column 0, in order.
inline std::vector<std::string> ChildValues(CTavUITreeMVCModel* pModel,
                                            const CTavUITreeMVCIter& parent) {
  std::vector<std::string> values;
  CTavUITreeMVCIter it;
  if (!pModel->GetIterator(parent, it)) return values;
  do values.emplace_back(static_cast<const char*>(pModel->GetValue(it, 0)));
  while (pModel->GetNext(it));
  return values;
}

// The view base with a host that records what the view asks of it: the
// client rectangle it is given (null: no view yet), redraws, scroll bar
// layouts and notifications, in order.
class CHostView : public CTavUITreeMVCBase {
 public:
  TavRect GetClRect() override { return client; }
  void DisplayRect(TavRect rc, signed char) override {
    if (!rc.IsRectNull()) calls.push_back("redraw " + std::to_string(rc.Top()));
  }
  void UpdateScrollbars(bool bReset, const TavSize&, TavPoint& pos) override {
    if (bReset) m_scrollPos = TavPoint(0, 0);
    pos = m_scrollPos;
  }
  TavSize GetEffectiveScrollBarSizes() override { return TavSize(0, 0); }
  bool IsTreeFocused() override { return true; }
  bool GetExternalColumnSize(int, TavSize&) override { return false; }
  void ViewSwitchNotify() override { calls.push_back("view switch"); }
  void TreeFocusChangeNotify(const CTavUITreeMVCIter&) override { calls.push_back("focus"); }
  void SelectionChangeNotify() override { calls.push_back("selection"); }
  void ColumnResizeNotify(int, int) override {}
  void ColumnReorderNotify(int) override {}
  int GetVScrollPos() override { return m_scrollPos.Y(); }
  bool SetVScrollPos(const int& nPos) override {
    m_scrollPos.y = nPos;
    return true;
  }
  int ScrollY() const { return m_scrollPos.Y(); }

  TavRect client;
  std::vector<std::string> calls;
};

}  // namespace zemo::test

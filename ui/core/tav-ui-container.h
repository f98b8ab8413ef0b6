// tav-ui-container.h: the child list of a container element and the
// interface of the layout managers.
//
// A pane keeps its children in a `CTavUIContainer` (one counted reference
// per child, in child order, which is the order every layout visits) and
// hands its size questions and the placement of its children to one
// `ITavUILayoutManager`. Panes (ui/qt) derive from the container next to
// the element base and wrap `AddElement`, `InsertBefore`, `RemoveElement`
// and `RemoveAll` with their own steps (parent links, initialisation,
// cache resets). Layout managers see the children only through the narrow
// `ITavUIContainer`.
//
// Sizes and rectangles given to a layout manager are in the pane's content
// coordinates, without the pane's insets.
//
// Main (GUI) thread only.
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-geometry.h"

class ITavUIElement;

// What a layout manager sees of a container. No destructor: nothing is
// deleted through it.
class ITavUIContainer {
 public:
  virtual int GetCount() const = 0;
  // The child at the index, no reference added. An index outside the list
  // raises the array's invalid-argument exception.
  virtual ITavUIElement* GetItem(int nIndex) const = 0;
  // Appends the element (one reference added); returns its index.
  virtual int AddElement(ITavUIElement* pElement) = 0;
};

class CTavUIContainer : public ITavUIContainer {
 public:
  CTavUIContainer() = default;
  virtual ~CTavUIContainer();
  CTavUIContainer(const CTavUIContainer&) = delete;
  CTavUIContainer& operator=(const CTavUIContainer&) = delete;

  int GetCount() const override { return m_children.GetSize(); }
  ITavUIElement* GetItem(int nIndex) const override;
  int AddElement(ITavUIElement* pElement) override;
  // Inserts before the first child equal to `pOther` and returns that
  // index. With `pOther` not a child the element is appended; a non-null
  // `pOther` is then reported as the soft assertion "FALSE".
  virtual int InsertBefore(ITavUIElement* pElement, ITavUIElement* pOther);
  // Removes and releases the first child equal to the element; nothing
  // when it is absent.
  virtual void RemoveElement(ITavUIElement* pElement);
  // Releases every child and frees the storage.
  virtual void RemoveAll();
  // Swaps two children. A null, equal or absent argument is the soft
  // assertion "FALSE" and changes nothing.
  virtual void ExchangeElements(ITavUIElement* pA, ITavUIElement* pB);
  // Moves the child at `nFrom` so that it ends at `nTo` (remove, then
  // insert into the shortened list). REQUIRES: both inside the list.
  virtual void MoveElement(int nFrom, int nTo);

 protected:
  TAV::CTavArray<CRefCountingPtr<ITavUIElement>> m_children;  // one reference each
};

// The layout manager of a pane. No destructor: the pane embeds its layout
// or holds a plain pointer to it, never deleting it through the interface.
class ITavUILayoutManager {
 public:
  // The size the children prefer; false when the layout has none.
  virtual bool GetPreferredSize(ITavUIContainer* pContainer, TavSize& size) = 0;
  // The smallest size in which the children fit.
  virtual TavSize GetMinSize(ITavUIContainer* pContainer) = 0;
  // Stores the size the layout takes for the proposal; true when it
  // differs from the proposal.
  virtual bool AdjustSize(ITavUIContainer* pContainer, TavSize& size) = 0;
  // Places every child inside the area through the child's UpdateLayout;
  // `bMirror` asks for a right-to-left placement.
  virtual void UpdateLayout(ITavUIContainer* pContainer, const TavRect& rcArea, bool bUpdate,
                            bool bMirror) = 0;
  virtual bool NeedsViewAreaChangeNotications() const = 0;
  virtual void OnChangeViewArea(ITavUIContainer* pContainer, const TavRect& rcViewFrame,
                                const TavRect& rcOldArea, const TavRect& rcNewArea) = 0;
  // Forgets cached placement.
  virtual void Reset() = 0;
  // An HTML fragment for the element tree dump.
  virtual TAV::CStringT<char16_t> ToString(const ITavUIContainer* pContainer) const = 0;
};

// tav-tree-mvc-search-index.h: `CTavUITreeMVCSearchIndex`, the type-ahead
// index of one model column: which items have a word that begins with
// what the user typed.
//
// A prefix tree keyed by UTF-16 code unit over the lower-cased words
// (split at `IsWCharSpace`) of every item's value: the node reached by the
// path c1 ... cn holds the set of items that have a word beginning with
// c1 ... cn. Building reads every value of the column once (breadth
// first, the root excluded), so items in collapsed branches are found
// too; a query walks the tree once per word and never reads the model.
// Children of a tree node are kept sorted by key and found by binary
// search; a node may have any number of children.
//
// Keeping current. The index follows the model events it is given
// (`Update`). A model may change items without an event (the store's
// changes under parents no view shows); it counts those changes
// (`CTavUITreeMVCModel::GetUnsentChangeCount`), and `IsCurrent` is false
// once that count moved since the index was built: the owner then builds a
// new index (`CTavUITreeMVCColumn::GetCurrentSearchIndex`). An item's
// removal takes it out under the text that was indexed for it, so a value
// changed without an event never leaves a removed item in the results.
//
// Failures (no model, a column out of range) are soft assertions that
// change nothing. Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "portable/core/tav-rbmap.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "ui/views/tav-tree-mvc-model.h"

// The items a query found, in iterator order; the values carry nothing.
using CTavUITreeMVCSearchResults = TAV::CRBMap<CTavUITreeMVCIter, uint8_t>;

class CTavUITreeMVCSearchIndex {
 public:
  CTavUITreeMVCSearchIndex();
  ~CTavUITreeMVCSearchIndex();
  CTavUITreeMVCSearchIndex(const CTavUITreeMVCSearchIndex&) = delete;
  CTavUITreeMVCSearchIndex& operator=(const CTavUITreeMVCSearchIndex&) = delete;

  // Indexes every item of the model (the root excluded) by the column.
  void Build(CTavUITreeMVCModel* pModel, int nColumn);
  // Indexes the item's current value (replacing its indexed text).
  void AddValue(CTavUITreeMVCModel* pModel, const CTavUITreeMVCIter& item, int nColumn);
  // Takes the item out under the words of `sText`, then drops its text.
  void RemoveValue(CTavUITreeMVCModel* pModel, const CTavUITreeMVCIter& item,
                   const TAV::CStringT<char16_t>& sText);
  // As above with the item's current value in the column.
  void RemoveValue(CTavUITreeMVCModel* pModel, const CTavUITreeMVCIter& item, int nColumn);
  // Follows one model event: a changed value is indexed anew (an item
  // without indexed text is a soft assertion), an inserted item is added,
  // a removed one taken out under its indexed text.
  void Update(CTavUITreeMVCModel* pModel, int nColumn, CTavUITreeMVCModel::ModelEvent event,
              const CTavUITreeMVCIter& item);
  // Fills `results` with the items matching any word of the query (a word
  // matches the items that have a word beginning with it, ignoring case);
  // true when there is at least one.
  bool Find(const TAV::CStringT<char16_t>& sQuery, CTavUITreeMVCSearchResults& results) const;
  // False when the model changed items without events since `Build`.
  bool IsCurrent(const CTavUITreeMVCModel* pModel) const;
  // The text indexed for the item, or null.
  const TAV::CStringT<char16_t>* GetIndexedText(const CTavUITreeMVCIter& item) const;

 private:
  struct Node {
    char16_t key = 0;
    CTavUITreeMVCSearchResults items{1};
    std::vector<std::unique_ptr<Node>> children;  // sorted by key
    Node* Find(char16_t ch) const;
    Node* FindOrAdd(char16_t ch);
  };

  Node m_root;
  TAV::CRBMap<CTavUITreeMVCIter, TAV::CStringT<char16_t>> m_texts{10};
  uint64_t m_nUnsentAtBuild = 0;
};

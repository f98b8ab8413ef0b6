// tav-tree-mvc-store-selftest.cpp: the store's built-in self-check, six
// scenarios over one-column stores (insertion order, siblings, parents,
// removal). Programs do not call it; the tests do.
#include <initializer_list>

#include "portable/core/tav-ref-ptr.h"
#include "ui/views/tav-tree-mvc-internal.h"
#include "ui/views/tav-tree-mvc-store.h"

namespace {

using Iter = CTavUITreeMVCIter;

// Inserts one item with the value under the parent at the position.
Iter Add(CTavUITreeMVCStore& store, const Iter& parent, unsigned long nPos, const char* psz) {
  Iter item;
  store.Insert(parent, nPos, item);
  store.SetValue(item, 0, TAV::CStringT<char>(psz));
  return item;
}

// True when the parent's children read the values in order.
bool ChildrenRead(CTavUITreeMVCStore& store, const Iter& parent,
                  std::initializer_list<const char*> values) {
  Iter it;
  bool bHave = store.GetIterator(parent, it);
  // Too few children fail inside the loop. A surplus child leaves bHave true after the last value,
  // so the return rejects it.
  for (const char* psz : values) {
    if (!bHave || !(store.GetValue(it, 0) == psz)) return false;
    bHave = store.GetNext(it);
  }
  return !bHave;
}

CRefCountingPtr<CTavUITreeMVCStore> NewStore() {
  CRefCountingPtr<CTavUITreeMVCStore> p(new CTavUITreeMVCStore);
  // The scenarios write to column 0, so the store needs its one column before the first value is
  // set.
  p->SetColumnCount(1);
  return p;
}

bool SingleItem() {
  auto p = NewStore();
  Iter root, it;
  if (p->GetIterator(root, it)) return false;
  Iter item = Add(*p, root, 0, "item1");
  if (!ChildrenRead(*p, root, {"item1"})) return false;
  // GetParent and GetNext move the iterator they are given, so they work on copies and item still
  // names the row to remove.
  Iter up = item, child, next = item;
  if (p->GetParent(up) || p->GetIterator(item, child) || p->GetNext(next)) return false;
  p->Remove(item);
  return !p->GetIterator(root, it);
}

bool InsertAtFront() {
  auto p = NewStore();
  // Every insertion at position 0 pushes the earlier items back, so the values must read in
  // reverse.
  for (const char* psz : {"1", "2", "3", "4", "5"}) Add(*p, Iter(), 0, psz);
  return ChildrenRead(*p, Iter(), {"5", "4", "3", "2", "1"});
}

bool InsertMixed() {
  auto p = NewStore();
  // The order grows as one; two, one; two, one, three; and finally two, four, one, three. This
  // covers the front, the end and the middle.
  Add(*p, Iter(), 0, "one");
  Add(*p, Iter(), 0, "two");
  Add(*p, Iter(), 2, "three");
  Iter last = Add(*p, Iter(), 1, "four");
  (void)last;
  return ChildrenRead(*p, Iter(), {"two", "four", "one", "three"});
}

bool RemoveFromFront() {
  auto p = NewStore();
  const char* values[] = {"one", "two", "three", "four"};
  for (unsigned long i = 0; i < 4; i++) Add(*p, Iter(), i, values[i]);
  // nLeft is the count expected after each removal. The loop has no condition of its own: it
  // returns at 0, before the unsigned counter could wrap.
  for (unsigned long nLeft = 3;; nLeft--) {
    Iter first, next;
    p->GetIterator(Iter(), first);
    // The second item is taken before the first is removed and read afterwards, so its iterator
    // must survive the removal. At nLeft = 3 it must read values[1], "two".
    next = first;
    const bool bNext = p->GetNext(next);
    p->Remove(first);
    if (p->GetChildCount(Iter()) != nLeft) return false;
    if (nLeft == 0) return !bNext;
    if (!bNext || !(p->GetValue(next, 0) == values[4 - nLeft])) return false;
  }
}

bool Chain() {
  auto p = NewStore();
  Iter parent;
  Iter items[4];
  const char* values[] = {"one", "two", "three", "four"};
  // Each new item becomes the parent of the next, giving a chain four levels deep with one child
  // per level.
  for (int i = 0; i < 4; i++) parent = items[i] = Add(*p, parent, 0, values[i]);
  if (p->GetChildCount(Iter()) != 1) return false;
  Iter it;
  // it starts as the root and steps down to "four". The second loop climbs back to "one", whose
  // GetParent must then fail because it is a top-level item.
  for (int i = 0; i < 4; i++) {
    Iter child;
    if (!p->GetIterator(it, child) || !(p->GetValue(child, 0) == values[i])) return false;
    it = child;
  }
  for (int i = 3; i > 0; i--) {
    if (!p->GetParent(it) || !(p->GetValue(it, 0) == values[i - 1])) return false;
  }
  return !p->GetParent(it);
}

bool Unlink() {
  auto p = NewStore();
  Iter one = Add(*p, Iter(), 0, "one");
  Iter two = Add(*p, Iter(), 1, "two");
  Iter three = Add(*p, Iter(), 2, "three");
  if (!ChildrenRead(*p, Iter(), {"one", "two", "three"})) return false;
  // Removing the middle item must join its neighbours, so "one" is followed by "three". Once the
  // tail goes as well, "one" must have no next item.
  p->Remove(two);
  Iter it = one;
  if (!p->GetNext(it) || it != three) return false;
  p->Remove(three);
  it = one;
  return !p->GetNext(it);
}

}  // namespace

bool CTavUITreeMVCStore::SelfTest() {
  // Each scenario builds its own store, so none depends on another; the first failure ends the
  // run.
  for (bool (*pfn)() : {SingleItem, InsertAtFront, InsertMixed, RemoveFromFront, Chain, Unlink}) {
    if (!pfn()) {
      TAV_TREE_MVC_SOFT_FAIL();
      return false;
    }
  }
  return true;
}

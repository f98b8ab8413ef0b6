// tree-test.cpp: the tree view element over a client's delegate: children
// asked for only as shown, approved and unapproved selection, in-place
// editing with Return and Escape, UpdateContent from a worker, drag data,
// drop validation, edit commands, and the cells' geometry.
#include <QAction>
#include <QDrag>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "ui/qt/tav-outline-view.h"
#include "ui/qt/tav-ui-tree-cells.h"
#include "ui/qt/tav-ui-native-menu.h"
#include "ui/qt/tav-ui-tree-view.h"
#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-view.h"
#include "ui/qt/tests/control-test-support.h"

namespace {

// The one type the drag tests write, register and offer as acceptable; its value is compared as
// plain text, so both sides of a drag must use this same constant.
const QString kType = QStringLiteral("application/x-zemo-test-rows");

// A node of the client's tree; its address is its item id. Outline objects
// are distinct pointers (the node's `object` member), so every crossing
// must convert.
struct CNode {
  // The row's label as the tree shows it. It is also what the drag test writes for the row, so
  // that "r1" and "r3" can be recognised in the dragged data.
  std::u16string text;
  // Held by pointer so that a node keeps its address when the vector grows. Item ids are those
  // addresses, and an id handed to the tree must stay valid after a later Add.
  std::vector<std::unique_ptr<CNode>> children;
  bool bExpandable = false;
  bool bGroup = false;
  bool bEditable = false;
  // Its value is not used, only its address: that lies at a fixed offset inside the node, which is
  // what lets ObjectToItemId find the node again.
  char object = 0;
  // Appends a child and marks this node expandable, since the tree asks IsItemExpandable
  // separately from the child count. The returned pointer is owned by this node and lives as long
  // as it does.
  CNode* Add(const std::u16string& s) {
    children.push_back(std::make_unique<CNode>());
    children.back()->text = s;
    bExpandable = true;
    return children.back().get();
  }
};

// Answers the tree's questions from the CNode tree under root. A null id means the root, so the
// top rows are the root's children. It also records how often children were asked for and on which
// threads, which the laziness and worker tests check.
class CClient : public ITavUITreeViewDelegate {
 public:
  CClient() { root.bExpandable = true; }
  static CNode* Node(void* pId) { return static_cast<CNode*>(pId); }
  // Turns an id into its node, with null giving the root. The overrides that go through here
  // therefore need no null check of their own.
  CNode* Of(void* pId) { return pId ? Node(pId) : &root; }

  // Null is passed through instead of being mapped to the root's object, so the invisible root has
  // no object in the outline.
  void* ItemIdToObject(void* pId) override { return pId ? &Node(pId)->object : nullptr; }
  // The inverse of ItemIdToObject: stepping back from the member by its offset gives the start of
  // the node, which is the id. Null must be caught first, or the subtraction would turn it into a
  // bad address.
  void* ObjectToItemId(void* pObject) override {
    if (!pObject) return nullptr;
    return reinterpret_cast<char*>(pObject) - offsetof(CNode, object);
  }
  // Counts every request, repeated ones too, so the total is an upper bound on the distinct
  // children asked for. An index out of range throws from at() instead of reading past the vector.
  void* GetChildItemId(int nIndex, void* pParent) override {
    nChildAsked++;
    threads.insert(std::this_thread::get_id());
    return Of(pParent)->children.at(static_cast<size_t>(nIndex)).get();
  }
  bool IsItemExpandable(void* pId) override { return Of(pId)->bExpandable; }
  bool ShouldSelectItem(void* pId) override { return pId != nullptr; }
  bool IsGroupItem(void* pId) override { return Of(pId)->bGroup; }
  bool IsItemEditable(void* pId) override { return Of(pId)->bEditable; }
  // Records the thread but leaves nChildAsked alone: asking for the count of a huge folder is
  // cheap and does not go against showing children lazily.
  int GetChildCount(void* pId) override {
    threads.insert(std::this_thread::get_id());
    return static_cast<int>(Of(pId)->children.size());
  }
  TAV::CStringT<char16_t> GetItemText(void* pId) override {
    return TAV::CStringT<char16_t>(Of(pId)->text.c_str());
  }
  QImage GetItemImage(void*) override { return QImage(); }
  QImage GetSelectedItemImage(void*) override { return QImage(); }

  CNode root;
  std::atomic<int> nChildAsked{0};
  // A set, so repeated questions from one thread collapse into one entry and a test can compare
  // the whole with the main thread's id.
  std::set<std::thread::id> threads;
};

// A shown tree element with shortcuts to its outline view. Row numbers here are visible rows
// counted from the top, with expanded children included.
struct CShownTree : zemo::test::CShown<CTavUITreeView> {
  TavOutlineView* View() const { return sp->OutlineView(); }
  // The centre of the row's rectangle in the viewport.
  QPoint RowCentre(int nRow) const { return View()->visualRect(View()->indexAtRow(nRow)).center(); }
};

// Gives the tree its delegate before it is shown, then lets pending events run so that rows have
// their geometry. A null client leaves the tree without a delegate; a caller passes its own tree
// when listeners or properties must be set before the views are created.
void ShowTree(CShownTree& s, CClient* pClient, CTavUITreeView* pTree = nullptr) {
  if (!pTree) pTree = new CTavUITreeView;
  if (pClient) pTree->UpdateContent(pClient);
  s.Show(pTree, 300, 240, TavRect(0, 0, 300, 240));
  s.pWindow->activateWindow();
  zemo::test::Settle();
}

// Five plain rows "r0" ... "r4".
void FiveRows(CClient& client) {
  // The digit is made by adding to '0', so i = 3 gives "r3"; this holds for one digit only, up to
  // 9.
  for (int i = 0; i < 5; i++) client.root.Add(u"r" + std::u16string(1, char16_t(u'0' + i)));
}

// Row 0 is the folder and rows 1 to 100000 its children, so row 100000 must be children[99999].
// Reaching the right last item shows that the tree knows the full count without having fetched the
// rows between.
TEST(Tree, HundredThousandChildrenAskedForOnlyAsShown) {
  CClient client;
  CNode* pBig = client.root.Add(u"big");
  for (int i = 0; i < 100000; i++) pBig->Add(u"child");
  CShownTree s;
  ShowTree(s, &client);
  ASSERT_TRUE(s.sp->ExpandItem(pBig));
  zemo::test::Settle();
  EXPECT_EQ(s.sp->GetItemAtRow(1), pBig->children[0].get());
  // A loose bound: the view is 240 pixels high and shows a small part of the rows, so anything
  // near the child count would mean that the tree fetched them all.
  EXPECT_LT(client.nChildAsked.load(), 200);
  s.View()->verticalScrollBar()->setValue(s.View()->verticalScrollBar()->maximum());
  zemo::test::Settle();
  // The count runs on from the first screen, so this bound covers both the top and the jump to the
  // bottom. Scrolling must not fetch the children that were skipped.
  EXPECT_LT(client.nChildAsked.load(), 400);
  EXPECT_LT(s.sp->DataSource()->nodeCount(), 400);
  EXPECT_EQ(s.sp->GetItemAtRow(100000), pBig->children[99999].get());
}

// bApprove is set by the test and is the modify listener's answer; the rest is filled by the
// listeners. The row sets are those of the latest call, so they must be read before the next
// change overwrites them.
struct CSelLog {
  int nModify = 0;
  int nChanged = 0;
  bool bApprove = false;
  TavRowSet current, proposed, previous, now;
};

// The change listener is always added, the approving one only on request, because a tree with no
// approving listener is a case of its own. The sets are copied, as the test looks at them after
// the call that passed them has returned.
void ListenSelection(CTavUITreeView* pTree, CSelLog* pLog, bool bModifyListener) {
  if (bModifyListener) {
    pTree->m_onModifySelection.AddListener(TavTreeListener<const TavRowSet*, const TavRowSet*>(
        [pLog](const TavRowSet* pCur, const TavRowSet* pProp) {
          pLog->nModify++;
          pLog->current = *pCur;
          pLog->proposed = *pProp;
          return pLog->bApprove;
        }));
  }
  pTree->m_onSelChanged.AddListener(TavTreeListener<const TavRowSet*, const TavRowSet*>(
      [pLog](const TavRowSet* pPrev, const TavRowSet* pNow) {
        pLog->nChanged++;
        pLog->previous = *pPrev;
        pLog->now = *pNow;
        return false;
      }));
}

TEST(Tree, UnapprovedClicksKeepTheSelection) {
  struct Row {
    const char* name;
    bool bListener;
    bool bApprove;
    TavRowSet after;
  };
  // Row 0 is selected first and row 2 is then clicked. With no listener, or one that refuses, the
  // selection stays {0}; with approval it becomes {2}. Having nobody to ask thus counts as a
  // refusal.
  for (const Row& row : {Row{"no listener", false, false, {0}},
                         Row{"refusing", true, false, {0}},
                         Row{"approving", true, true, {2}}}) {
    SCOPED_TRACE(row.name);
    CClient client;
    FiveRows(client);
    CShownTree s;
    ShowTree(s, &client);
    CSelLog log;
    log.bApprove = row.bApprove;
    ListenSelection(s.sp, &log, row.bListener);
    // Programmatic selection needs no approval.
    ASSERT_TRUE(s.sp->SelectItem(client.root.children[0].get(), false));
    EXPECT_EQ(log.nModify, 0);
    EXPECT_EQ(log.nChanged, 1);
    EXPECT_TRUE(s.sp->SelectItem(client.root.children[0].get(), false));  // already: no change
    EXPECT_EQ(log.nChanged, 1);

    QTest::mouseClick(s.View()->viewport(), Qt::LeftButton, {}, s.RowCentre(2));
    EXPECT_EQ(s.sp->SelectedRows(), row.after);
    if (row.bListener) {
      // How many times one click asks is left open; what matters is that it asks at all and that
      // the last question proposes {2} in place of {0}.
      EXPECT_GE(log.nModify, 1);
      EXPECT_EQ(log.current, TavRowSet{0});
      EXPECT_EQ(log.proposed, TavRowSet{2});
    }
    // One report comes from the programmatic selection before the click; the approved click adds
    // the second.
    EXPECT_EQ(log.nChanged, row.bApprove ? 2 : 1);
    if (row.bApprove) {
      EXPECT_EQ(log.previous, TavRowSet{0});
      EXPECT_EQ(log.now, TavRowSet{2});
      EXPECT_EQ(s.sp->GetSelection(), client.root.children[2].get());
    } else {
      EXPECT_EQ(s.sp->GetSelection(), client.root.children[0].get());
    }
  }
}

TEST(Tree, LockedSelectionChangesReportNothingAndGroupRowsOpen) {
  CClient client;
  FiveRows(client);
  CNode* pGroup = client.root.Add(u"group");
  pGroup->bGroup = true;
  pGroup->Add(u"member");
  CShownTree s;
  ShowTree(s, &client);
  CSelLog log;
  ListenSelection(s.sp, &log, false);
  // A change made under the lock is neither reported nor recorded. Row 1 is selected here, yet the
  // next report gives the previous set as empty, not {1}.
  s.sp->LockOnSelChanged();
  s.sp->SelectItem(client.root.children[1].get(), false);
  s.sp->UnlockOnSelChanged();
  EXPECT_EQ(log.nChanged, 0);
  s.sp->SelectItem(client.root.children[3].get(), false);
  EXPECT_EQ(log.nChanged, 1);
  EXPECT_EQ(log.previous, TavRowSet{});  // the set recorded before the lock
  EXPECT_EQ(log.now, TavRowSet{3});
  // The same rows with another selected row count as a change.
  s.sp->SelectItem(client.root.children[4].get(), true);
  EXPECT_EQ(log.nChanged, 2);
  EXPECT_EQ(s.sp->SelectedRow(), 4);
  // NoUpdate moves the current index and leaves the selected rows at {3, 4}. SelectedRow follows
  // the current index, so it goes from 4 to 3, and the report carries the same set twice.
  s.View()->selectionModel()->setCurrentIndex(s.View()->indexAtRow(3),
                                              QItemSelectionModel::NoUpdate);
  EXPECT_EQ(s.sp->SelectedRow(), 3);
  EXPECT_EQ(log.nChanged, 3);
  EXPECT_EQ(log.previous, (TavRowSet{3, 4}));
  EXPECT_EQ(log.now, (TavRowSet{3, 4}));
  // The group follows r0 to r4 and so is row 5. Selecting it also expands it, which puts its
  // member at row 6 and makes row 7 the first one past the end.
  s.sp->SelectItem(pGroup, false);
  EXPECT_TRUE(s.View()->isExpanded(s.View()->indexAtRow(5)));
  EXPECT_EQ(s.sp->GetItemAtRow(6), pGroup->children[0].get());
  EXPECT_EQ(s.sp->GetItemAtRow(-1), nullptr);
  EXPECT_EQ(s.sp->GetItemAtRow(7), nullptr);
}

// bAllow is set by the test and answers the question whether editing may end. The other members
// record the calls, with the item and text of the latest one for each event.
struct CEditLog {
  int nShould = 0;
  int nDid = 0;
  bool bAllow = false;
  void* pDidId = nullptr;
  void* pShouldId = nullptr;
  std::u16string sShould, sDid;
};

// Logs both ends of an edit: the question, which can be refused through bAllow, and the later
// notice, whose item and text are kept apart so that a test can tell which of the two arrived.
void ListenEdits(CTavUITreeView* pTree, CEditLog* pLog) {
  using Text = const TAV::CStringT<char16_t>&;
  pTree->m_onTextShouldEndEditing.AddListener(TavTreeListener<void*, Text>([pLog](void* p, Text s) {
    pLog->nShould++;
    pLog->pShouldId = p;
    pLog->sShould = s.GetRawString();
    return pLog->bAllow;
  }));
  pTree->m_onTextDidEndEditing.AddListener(TavTreeListener<void*, Text>([pLog](void* p, Text s) {
    pLog->nDid++;
    pLog->pDidId = p;
    pLog->sDid = s.GetRawString();
    return false;
  }));
}

// Five rows, one of them editable, with the edit events logged.
struct CEditedTree {
  // Declared before s and so destroyed after it, since the tree puts its questions to this client.
  CClient client;
  CNode* pEditable = nullptr;
  CShownTree s;
  CEditLog log;

  // nRow must be 0 to 4, as the index is not checked. The row is made editable before the tree is
  // shown, and the listeners come last, so the log starts empty when a test opens the editor.
  explicit CEditedTree(int nRow) {
    FiveRows(client);
    pEditable = client.root.children[static_cast<size_t>(nRow)].get();
    pEditable->bEditable = true;
    ShowTree(s, &client);
    ListenEdits(s.sp, &log);
  }
  // Opens the editor on the editable row; null when none opened.
  QLineEdit* Edit() {
    if (!s.sp->EditItem(pEditable)) return nullptr;
    return qobject_cast<QLineEdit*>(s.View()->fieldEditor());
  }
};

// A right click at the row's centre, as the view receives it.
void ContextClick(CShownTree& s, int nRow) {
  // The event needs the point twice, in the viewport's coordinates and in the screen's. It is sent
  // directly, without a mouse press before it, so the handling is over when this returns and no
  // click can have changed the selection.
  const QPoint pt = s.RowCentre(nRow);
  QContextMenuEvent event(QContextMenuEvent::Mouse, pt, s.View()->viewport()->mapToGlobal(pt));
  QApplication::sendEvent(s.View()->viewport(), &event);
}

TEST(Tree, ReturnAndEscapeInAnEdit) {
  CEditedTree t(1);
  CShownTree& s = t.s;
  CEditLog& log = t.log;
  CNode* pEditable = t.pEditable;

  // Escape: no events, the view has the focus again.
  QLineEdit* pEdit = t.Edit();
  ASSERT_NE(pEdit, nullptr);
  EXPECT_EQ(pEdit->text(), "r1");
  // The whole text is selected on opening, which is why the keys typed below replace "r1" and give
  // "renamed", not "r1renamed".
  EXPECT_EQ(pEdit->selectedText(), "r1");
  QTest::keyClick(pEdit, Qt::Key_Escape);
  EXPECT_EQ(s.View()->fieldEditor(), nullptr);
  zemo::test::Settle();
  EXPECT_EQ(log.nShould, 0);
  EXPECT_EQ(log.nDid, 0);

  // Return refused: the editor stays.
  pEdit = t.Edit();
  ASSERT_NE(pEdit, nullptr);
  QTest::keyClicks(pEdit, QStringLiteral("renamed"));
  QTest::keyClick(pEdit, Qt::Key_Return);
  EXPECT_EQ(log.nShould, 1);
  EXPECT_EQ(log.sShould, u"renamed");
  EXPECT_EQ(log.pShouldId, pEditable);
  // Compared with the same pointer: the refused editor itself must stay, with the typed text in
  // it, because the next Return is pressed in that editor without typing again.
  EXPECT_EQ(s.View()->fieldEditor(), pEdit);

  // Return allowed: the editor closes; the end event comes after the call.
  log.bAllow = true;
  QTest::keyClick(pEdit, Qt::Key_Return);
  EXPECT_EQ(s.View()->fieldEditor(), nullptr);
  EXPECT_EQ(log.nDid, 0);
  // The notice is posted, so the count is still 0 right after the key and becomes 1 only once
  // events run. The settling afterwards gives a second notice the chance to show up, which would
  // make the count 2.
  ASSERT_TRUE(zemo::test::WaitFor([&] { return log.nDid == 1; }));
  EXPECT_EQ(log.pDidId, pEditable);
  EXPECT_EQ(log.sDid, u"renamed");
  zemo::test::Settle();
  EXPECT_EQ(log.nDid, 1);
}

// The edit ends without the question being asked: bAllow is false here and would have refused it.
// The text typed so far is still reported, and for the edited row 2, not for row 0 where the click
// fell.
TEST(Tree, TheContextMenuEndsAnEdit) {
  CEditedTree t(2);
  QLineEdit* pEdit = t.Edit();
  ASSERT_NE(pEdit, nullptr);
  QTest::keyClicks(pEdit, QStringLiteral("x"));
  ContextClick(t.s, 0);
  EXPECT_EQ(t.s.View()->fieldEditor(), nullptr);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return t.log.nDid == 1; }));
  EXPECT_EQ(t.log.nShould, 0);
  EXPECT_EQ(t.log.sDid, u"x");
  EXPECT_EQ(t.log.pDidId, t.pEditable);
}

TEST(Tree, ExpandingAbortsAnEdit) {
  CClient client;
  FiveRows(client);
  client.root.children[0]->bEditable = true;
  CNode* pFolder = client.root.children[2].get();
  pFolder->Add(u"inner");
  CShownTree s;
  ShowTree(s, &client);
  CEditLog log;
  ListenEdits(s.sp, &log);
  void* pExpanded = nullptr;
  s.sp->m_onItemExpanding.AddListener(TavTreeListener<void*>([&](void* p) {
    // Checked inside the listener because the order matters: after ExpandItem returns, the editor
    // would be gone whether it was closed before or after this event.
    EXPECT_EQ(s.View()->fieldEditor(), nullptr);  // aborted first
    pExpanded = p;
    return false;
  }));
  ASSERT_TRUE(s.sp->EditItem(client.root.children[0].get()));
  ASSERT_NE(s.View()->fieldEditor(), nullptr);
  ASSERT_TRUE(s.sp->ExpandItem(pFolder));
  EXPECT_EQ(pExpanded, pFolder);
  zemo::test::Settle();
  // Neither count can be negative, so a sum of 0 means that both events stayed away: an aborted
  // edit is dropped without asking or telling.
  EXPECT_EQ(log.nShould + log.nDid, 0);
}

// The delegate's pointers are written on the main thread, inside the
// worker's blocking call, and every question reaches the delegate there.
TEST(Tree, UpdateContentFromAWorker) {
  CClient client;
  FiveRows(client);
  CShownTree s;
  ShowTree(s, nullptr);
  EXPECT_EQ(s.View()->model()->rowCount(QModelIndex()), 0);  // no delegate yet
  std::atomic<bool> bDone{false};
  std::thread worker([&] {
    s.sp->UpdateContent(&client);
    bDone = true;
  });
  // The worker's call needs the main thread to run it, so the main thread has to go on handling
  // events here. Joining before bDone is set would leave the two threads waiting for each other.
  ASSERT_TRUE(zemo::test::WaitFor([&] { return bDone.load(); }));
  worker.join();
  zemo::test::Settle();
  EXPECT_EQ(s.View()->model()->rowCount(QModelIndex()), 5);
  EXPECT_EQ(s.sp->GetItemAtRow(4), client.root.children[4].get());
  // Equality with a set of one id shows two things: the delegate was asked, and not once on the
  // worker's thread.
  EXPECT_EQ(client.threads, std::set<std::thread::id>{std::this_thread::get_id()});
  // On the main thread the call runs directly.
  CClient other;
  other.root.Add(u"only");
  s.sp->UpdateContent(&other);
  EXPECT_EQ(s.View()->model()->rowCount(QModelIndex()), 1);
}

struct CDragRow {
  const char* name;
  bool bDeclare;       // a listener declares types
  bool bAddType;       // ... and adds one
  int nRefuseAt;       // the writer refuses the item at this index (-1 none)
  bool bExpectData;
};

TEST(Tree, DragData) {
  // The four ways through a drag: nobody declares types, a listener declares none, one item
  // refuses to be written, and all are written. Only the last may give data; a single refusal
  // cancels the whole drag.
  for (const CDragRow& row : {CDragRow{"no listener", false, false, -1, false},
                              CDragRow{"no type", true, false, -1, false},
                              CDragRow{"one refused", true, true, 1, false},
                              CDragRow{"written", true, true, -1, true}}) {
    SCOPED_TRACE(row.name);
    CClient client;
    FiveRows(client);
    CShownTree s;
    ShowTree(s, &client);
    int nStarted = 0;
    if (row.bDeclare) {
      s.sp->m_onDeclarePasteboardTypes.AddListener(
          TavTreeListener<void*, const QList<void*>*, QStringList*>(
              [&](void* pNull, const QList<void*>* pObjects, QStringList* pTypes) {
                EXPECT_EQ(pNull, nullptr);
                EXPECT_EQ(pObjects->size(), 2);
                // The listener returns true whether or not it adds a type, so in the "no type"
                // case it is the empty list that stops the drag.
                if (row.bAddType) pTypes->append(kType);
                return true;
              }));
    }
    s.sp->m_onStartWritingItemsToPropList.AddListener(TavTreeListener<>([&] {
      nStarted++;
      return false;
    }));
    int nWritten = 0;
    s.sp->m_onWriteItemsToPasteboard.AddListener(
        TavTreeListener<void*, QJsonArray*, const QString&>(
            [&](void* pId, QJsonArray* pList, const QString& sType) {
              EXPECT_EQ(sType, kType);
              // The count is compared before it goes up, so nRefuseAt = 1 lets the first item
              // through and refuses the second. With -1 no item matches.
              if (nWritten++ == row.nRefuseAt) return false;
              pList->append(QString::fromStdU16String(CClient::Node(pId)->text));
              return true;
            }));
    // Row 3 is selected before row 1 on purpose: the result must come out as r1, r3, by row and
    // not by the order of selection.
    s.sp->SelectItem(client.root.children[3].get(), false);
    s.sp->SelectItem(client.root.children[1].get(), true);
    // The model is asked directly, as the view would on starting a drag, so no real mouse drag has
    // to run. The caller owns the returned data; null means that there is nothing to drag.
    std::unique_ptr<QMimeData> spMime(
        s.View()->model()->mimeData(s.View()->selectionModel()->selectedIndexes()));
    EXPECT_EQ(spMime != nullptr, row.bExpectData);
    // Writing starts as soon as a type was declared, so the refused case counts one start as well,
    // although it yields no data.
    EXPECT_EQ(nStarted, row.bAddType ? 1 : 0);
    if (spMime) {
      const QJsonDocument doc = QJsonDocument::fromJson(spMime->data(kType));
      ASSERT_TRUE(doc.isArray());
      EXPECT_EQ(doc.array(), (QJsonArray{"r1", "r3"}));  // in row order
    }
  }
}

// Sends a drag over the row's centre (or the empty area) and answers
// whether the view accepted it, and with which action.
Qt::DropAction DragOver(CShownTree& s, const QPoint& pt, const QString& sType) {
  QMimeData mime;
  mime.setData(sType, "[]");
  QDragEnterEvent enter(pt, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(s.View()->viewport(), &enter);
  // A refused enter ends the attempt: a view that did not accept the enter gets no moves, so none
  // is sent.
  if (!enter.isAccepted()) return Qt::IgnoreAction;
  QDragMoveEvent move(pt, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(s.View()->viewport(), &move);
  // Closes the drag so that the next call starts with a fresh enter and nothing is left over from
  // this one.
  QDragLeaveEvent leave;
  QApplication::sendEvent(s.View()->viewport(), &leave);
  return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
}

TEST(Tree, DragMasksAndDropValidation) {
  CClient client;
  FiveRows(client);
  CShownTree s;
  ShowTree(s, &client);
  // The setter returns the tree itself. The flag picks one of two masks kept side by side, and the
  // model offers the two joined: Copy and Move here.
  EXPECT_EQ(s.sp->SetDragSourceMask(Qt::CopyAction, false), s.sp.operator CTavUITreeView*());
  s.sp->SetDragSourceMask(Qt::MoveAction, true);
  EXPECT_EQ(s.sp->GetDragSourceMask(false), Qt::CopyAction);
  EXPECT_EQ(s.sp->GetDragSourceMask(true), Qt::MoveAction);
  EXPECT_EQ(s.View()->model()->supportedDragActions(), Qt::CopyAction | Qt::MoveAction);
  // Without registered types nothing can be dropped.
  EXPECT_EQ(DragOver(s, s.RowCentre(1), kType), Qt::IgnoreAction);
  s.sp->RegisterForDraggingTypes({kType});
  // No listener: every drop refused.
  EXPECT_EQ(DragOver(s, s.RowCentre(1), kType), Qt::IgnoreAction);

  int nAsked = 0;
  // Starting values that no correct call would give, so the checks below can pass only if the
  // listener was really called with the expected item and index.
  void* pParent = reinterpret_cast<void*>(1);
  long nChild = -2;
  Qt::DropAction answer = Qt::CopyAction;
  s.sp->m_onValidateDrop.AddListener(
      TavTreeListener<void*, long, const QDropEvent*, Qt::DropAction*>(
          [&](void* pId, long nIndex, const QDropEvent* pInfo, Qt::DropAction* pAction) {
            nAsked++;
            pParent = pId;
            nChild = nIndex;
            EXPECT_EQ(*pAction, Qt::IgnoreAction);  // none on entry
            EXPECT_TRUE(pInfo->mimeData()->hasFormat(kType));
            *pAction = answer;
            return answer != Qt::IgnoreAction;
          }));
  EXPECT_EQ(DragOver(s, s.RowCentre(1), kType), Qt::CopyAction);
  // A drag over the middle of a row means the row itself: it is passed as the parent, with -1 in
  // place of a child index.
  EXPECT_EQ(pParent, client.root.children[1].get());  // onto the row
  EXPECT_EQ(nChild, -1);
  answer = Qt::IgnoreAction;
  EXPECT_EQ(DragOver(s, s.RowCentre(1), kType), Qt::IgnoreAction);
  // A type the tree did not register is refused without asking.
  const int nBefore = nAsked;
  answer = Qt::CopyAction;
  EXPECT_EQ(DragOver(s, s.RowCentre(1), QStringLiteral("text/plain")), Qt::IgnoreAction);
  EXPECT_EQ(nAsked, nBefore);

  // The drop itself goes to the accepting listener.
  int nAccepted = 0;
  s.sp->m_onAcceptDrop.AddListener(TavTreeListener<void*, long, const QDropEvent*>(
      [&](void* pId, long nIndex, const QDropEvent*) {
        nAccepted++;
        EXPECT_EQ(pId, client.root.children[2].get());
        EXPECT_EQ(nIndex, -1);
        return true;
      }));
  // A drop is taken only after an accepted enter and move, so the full sequence is sent. The
  // validating listener still answers Copy, as set above; with Ignore the drop would not get this
  // far.
  QMimeData mime;
  mime.setData(kType, "[]");
  const QPoint pt = s.RowCentre(2);
  QDragEnterEvent enter(pt, Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(s.View()->viewport(), &enter);
  QDragMoveEvent move(pt, Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(s.View()->viewport(), &move);
  QDropEvent drop(QPointF(pt), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QApplication::sendEvent(s.View()->viewport(), &drop);
  EXPECT_EQ(nAccepted, 1);
  EXPECT_TRUE(drop.isAccepted());
}

TEST(Tree, EditKeysAndMenuActionsBecomeCommands) {
  CClient client;
  FiveRows(client);
  CShownTree s;
  ShowTree(s, &client);
  std::vector<int> commands;
  s.sp->m_onCommand.AddListener(TavTreeListener<int>([&](int n) {
    commands.push_back(n);
    return false;
  }));
  // Without a translation listener a key sends nothing.
  QTest::keyClick(s.View(), Qt::Key_C, Qt::ControlModifier);
  // The key was recognised but there was no one to name its command id, so nothing must reach the
  // command listener.
  EXPECT_TRUE(commands.empty());
  std::vector<TavEditSelector> asked;
  s.sp->m_onTranslateSelectorToCommandId.AddListener(
      TavTreeListener<int, TavEditSelector, int*>([&](int nZero, TavEditSelector sel, int* pId) {
        EXPECT_EQ(nZero, 0);
        EXPECT_EQ(*pId, 0);
        asked.push_back(sel);
        *pId = 700 + static_cast<int>(sel);
        return true;
      }));
  QTest::keyClick(s.View(), Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(s.View(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(asked, (std::vector<TavEditSelector>{TavEditSelector::Copy, TavEditSelector::Cut}));
  // The listener answers 700 plus the selector's value: Copy is 1 and gives 701, Cut is 0 and
  // gives 700. The order is that of the keys pressed.
  EXPECT_EQ(commands, (std::vector<int>{701, 700}));
  // A menu action's data is the command id; no translation.
  QAction action;
  action.setData(42);
  EXPECT_FALSE(s.View()->validateMenuItem(&action));  // no listener: disabled
  // The action's own 42 is sent although the Copy selector is passed along, which would have been
  // translated to 701. The count of questions staying at 2 shows that translation was skipped.
  s.View()->invokeCommandBySender(&action, TavEditSelector::Copy);
  EXPECT_EQ(commands.back(), 42);
  EXPECT_EQ(asked.size(), 2u);
}

TEST(Tree, ItemOperationsWithoutARowOrObject) {
  CClient client;
  FiveRows(client);
  CNode* pFolder = client.root.children[0].get();
  CNode* pHidden = pFolder->Add(u"hidden");
  CShownTree s;
  ShowTree(s, &client);
  EXPECT_EQ(s.sp->GetSelection(), nullptr);
  EXPECT_FALSE(s.sp->SelectItem(pHidden, false));  // no node yet (parent never shown)
  // Expanding and collapsing makes the child known to the tree and then takes its row away. The
  // refusal below thus has another cause than the one above, where the child had not been met at
  // all.
  s.sp->ExpandItem(pFolder);
  s.sp->CollapseItem(pFolder);
  EXPECT_FALSE(s.sp->SelectItem(pHidden, false));  // collapsed: no row
  EXPECT_FALSE(s.sp->RefreshItem(pHidden, false));
  // An item without children has nothing to deselect, and that counts as success; being the last
  // row, it also has no row after it where a search for descendants could stop.
  EXPECT_TRUE(s.sp->DeselectItemChildren(client.root.children[4].get()));  // last row
  EXPECT_EQ(s.sp->GetItemAtPoint(TavPoint(5, 230)), nullptr);  // below the rows
}

// --- The cells

TEST(TreeCells, ImageSidesAndFrames) {
  // The application object must exist before fonts and their metrics are used further down.
  zemo::test::TestApp();
  struct Row {
    const char* name;
    int nImage;
    bool bFit;
    double dCellHeight;
    double dSide;
  };
  TavImageAndTextCell cell;
  // Without fitting, an image is capped at 16 but not enlarged: 32 becomes 16 and 12 stays 12.
  // With fitting, the side follows the cell height, so 32 becomes 24.
  for (const Row& row : {Row{"big image", 32, false, 24, 16}, Row{"small image", 12, false, 24, 12},
                         Row{"fitted", 32, true, 24, 24}}) {
    SCOPED_TRACE(row.name);
    cell.setFitImageToCellBounds(row.bFit);
    QImage image(row.nImage, row.nImage, QImage::Format_ARGB32);
    const QSizeF size = cell.adjustedImageSize(image, row.dCellHeight);
    EXPECT_EQ(size, QSizeF(row.dSide, row.dSide));
    const QRectF frame = cell.imageFrameForCellFrame(QRectF(10, 100, 200, row.dCellHeight), image);
    EXPECT_EQ(frame.x(), 13);
    // Centred in the height and rounded up: a side of 16 in a cell of 24 starts at 104, one of 12
    // at 106, and the fitted one at the top, 100.
    EXPECT_EQ(frame.y(), 100 + std::ceil((row.dCellHeight - row.dSide) / 2));
    const QRectF title = cell.titleRectForBounds(QRectF(10, 100, 200, 24), image);
    // The title begins after the image: 3 before it and 2 behind it, so a side of 16 in a cell at
    // x = 10 gives 31.
    EXPECT_EQ(title.x(), 10 + 3 + row.dSide + 2);
    EXPECT_EQ(title.height(), 20);
  }
  // The cell is shared by the loop and its last case left fitting on.
  cell.setFitImageToCellBounds(false);
  EXPECT_TRUE(cell.imageFrameForCellFrame(QRectF(0, 0, 100, 24), QImage()).isEmpty());
  // With no image the side counts as 0 and both gaps remain: 3 + 2 = 5.
  EXPECT_EQ(cell.titleRectForBounds(QRectF(0, 0, 100, 24), QImage()).x(), 5);
  const QFont font = QApplication::font();
  EXPECT_TRUE(cell.expansionFrame(QRectF(0, 0, 400, 24), QImage(), "fits", font).isEmpty());
  const QString sLong(60, QChar('W'));
  const QRectF expansion = cell.expansionFrame(QRectF(0, 0, 80, 24), QImage(16, 16, QImage::Format_ARGB32), sLong, font);
  // The expansion starts where the text does, at 16 + 6 = 22, and is as wide as the whole text,
  // far past the 80 of the cell. For text that fits, the frame is empty, as checked above.
  EXPECT_EQ(expansion.x(), 16 + 6);
  EXPECT_EQ(expansion.width(), QFontMetricsF(font).horizontalAdvance(sLong));

  TavTextCell text;
  const int nLine = QFontMetrics(font).height();
  EXPECT_EQ(text.drawingRectForBounds(QRect(0, 0, 50, nLine + 10), font), QRect(0, 5, 50, nLine));
  // A cell lower than the line has no spare height to share out, so the bounds come back unchanged
  // instead of the text moving up by a negative offset.
  EXPECT_EQ(text.drawingRectForBounds(QRect(0, 0, 50, nLine - 4), font), QRect(0, 0, 50, nLine - 4));
}

}  // namespace

namespace {

// A client whose rows have images, and a selected image for row 0.
class CImageClient : public CClient {
 public:
  // A new QImage of a given size holds undefined pixels, so both are filled; one solid colour each
  // lets a single pixel tell which image was used.
  CImageClient() : normal(16, 16, QImage::Format_ARGB32), selected(16, 16, QImage::Format_ARGB32) {
    normal.fill(Qt::red);
    selected.fill(Qt::blue);
  }
  QImage GetItemImage(void*) override { return normal; }
  QImage GetSelectedItemImage(void* pId) override {
    // A null image means that the row has no selected image of its own; the tree then keeps the
    // normal one, which row 1 checks.
    return pId == root.children[0].get() ? selected : QImage();
  }
  QImage normal, selected;
};

TEST(Tree, SelectedRowsAndImagesAsPainted) {
  CImageClient client;
  FiveRows(client);
  CShownTree s;
  ShowTree(s, &client);
  s.sp->SelectItem(client.root.children[0].get(), false);
  s.sp->SelectItem(client.root.children[1].get(), true);
  TreeDataSource* pSource = s.sp->DataSource();
  auto imageOf = [&](int nRow) {
    return pSource->data(s.View()->indexAtRow(nRow), kTavTreeImageRole).value<QImage>();
  };
  EXPECT_EQ(imageOf(0).pixelColor(0, 0), QColor(Qt::blue));  // its selected image
  EXPECT_EQ(imageOf(1).pixelColor(0, 0), QColor(Qt::red));   // none: the normal one
  EXPECT_EQ(imageOf(2).pixelColor(0, 0), QColor(Qt::red));

  // Not the focused view: selected rows in the window colour.
  s.View()->clearFocus();
  s.View()->setHighlightColor(QColor(0, 200, 0));
  // Near the right edge at the height of row 0, beyond its image and short text, so the pixel
  // shows the row's background alone.
  const QPoint far(s.View()->viewport()->width() - 4, s.RowCentre(0).y());
  QImage shot = s.View()->viewport()->grab().toImage();
  const QColor window = QApplication::palette().color(QPalette::Window);
  bool bOk = shot.pixelColor(far) == window;
  zemo::test::CheckShot(shot, "tree-selection-unfocused", bOk);
  EXPECT_TRUE(bOk) << shot.pixelColor(far).name().toStdString() << " " << window.name().toStdString();

  // Focused in the active window: the highlight colour.
  s.pWindow->activateWindow();
  // A widget reports focus only while its window is active, so the activation has to be waited for
  // before the focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(s.pWindow.get()));
  s.View()->setFocus();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return s.View()->hasFocus(); }));
  shot = s.View()->viewport()->grab().toImage();
  // Both selected rows must be highlighted and row 2 must not, which rules out a view painted in
  // the highlight colour all over.
  bOk = shot.pixelColor(far) == QColor(0, 200, 0) &&
        shot.pixelColor(QPoint(far.x(), s.RowCentre(1).y())) == QColor(0, 200, 0) &&
        shot.pixelColor(QPoint(far.x(), s.RowCentre(2).y())) != QColor(0, 200, 0);
  zemo::test::CheckShot(shot, "tree-selection-focused", bOk);
  EXPECT_TRUE(bOk);
  // The selected image is drawn in row 0, the normal one in row 2.
  const int nImageX = s.View()->visualRect(s.View()->indexAtRow(0)).left() + 3 + 8;
  EXPECT_EQ(shot.pixelColor(nImageX, s.RowCentre(0).y()), QColor(Qt::blue));
  EXPECT_EQ(shot.pixelColor(nImageX, s.RowCentre(2).y()), QColor(Qt::red));
}

// The events a real double click brings: press, release, press, double
// click, release.
void DoubleClick(QWidget* pWidget, const QPoint& pt) {
  // The point is in the widget's own coordinates; the double click event needs the screen position
  // as well.
  QTest::mousePress(pWidget, Qt::LeftButton, {}, pt);
  QTest::mouseRelease(pWidget, Qt::LeftButton, {}, pt);
  QTest::mousePress(pWidget, Qt::LeftButton, {}, pt);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(pt), QPointF(pWidget->mapToGlobal(pt)),
                  Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(pWidget, &dbl);
  QTest::mouseRelease(pWidget, Qt::LeftButton, {}, pt);
}

TEST(Tree, DoubleClicksOnlyForListenersPresentAtCreation) {
  struct Row {
    const char* name;
    bool bBefore;
    int nExpected;
  };
  for (const Row& row : {Row{"before the views", true, 1}, Row{"after", false, 0}}) {
    SCOPED_TRACE(row.name);
    CClient client;
    FiveRows(client);
    auto* pTree = new CTavUITreeView;
    void* pClicked = nullptr;
    int nClicks = 0;
    auto listener = TavTreeListener<void*>([&](void* p) {
      nClicks++;
      pClicked = p;
      return false;
    });
    if (row.bBefore) pTree->m_onDoubleClick.AddListener(listener);
    CShownTree s;
    ShowTree(s, &client, pTree);
    if (!row.bBefore) pTree->m_onDoubleClick.AddListener(listener);
    int nSignals = 0;
    QObject::connect(s.View(), &QAbstractItemView::doubleClicked, [&] { nSignals++; });
    DoubleClick(s.View()->viewport(), s.RowCentre(3));
    // The view must see the double click in both cases. Only then does a count of 0 for the late
    // listener show that it was left out, and not that the click missed.
    EXPECT_EQ(nSignals, 1);
    EXPECT_EQ(nClicks, row.nExpected);
    if (row.nExpected) {
      EXPECT_EQ(pClicked, client.root.children[3].get());
    }
  }
}

TEST(Tree, BorderInTheForegroundColour) {
  struct Row {
    const char* name;
    bool bBorder;
    bool bForeground;
    QColor expected;
  };
  // The expected foreground goes through the same conversion as the property, so the test does not
  // depend on how the number's bytes map to colours. Without a border, the colour is an invalid
  // QColor.
  for (const Row& row : {Row{"grey", true, false, QColor(Qt::lightGray)},
                         Row{"foreground", true, true, QColorFromTavVariant(CTavUIVariant(0x0000FFu))},
                         Row{"none", false, false, QColor()}}) {
    SCOPED_TRACE(row.name);
    auto* pTree = new CTavUITreeView;
    // Set before the tree is shown, so that the views are created with these properties in place.
    if (row.bBorder) pTree->SetProperty(EnTavUIStyleId::Border, CTavUIVariant(true));
    if (row.bForeground) pTree->SetProperty(EnTavUIStyleId::ForegroundColor, CTavUIVariant(0x0000FFu));
    CClient client;
    CShownTree s;
    ShowTree(s, &client, pTree);
    auto* pView = qobject_cast<TavView*>(s.sp->BackgroundView());
    ASSERT_NE(pView, nullptr);
    EXPECT_EQ(pView->borderColor(), row.expected);
    EXPECT_TRUE(s.sp->GetStyleProp(EnTavUIStyleId::Focusable)->GetBool());
  }
}

}  // namespace

namespace {

TEST(Tree, RefreshedChildrenAndDeselectedDescendants) {
  CClient client;
  FiveRows(client);
  CNode* pFolder = client.root.children[0].get();
  pFolder->Add(u"a");
  pFolder->Add(u"b");
  CShownTree s;
  ShowTree(s, &client);
  ASSERT_TRUE(s.sp->ExpandItem(pFolder));
  zemo::test::Settle();
  EXPECT_EQ(s.sp->GetItemAtRow(3), client.root.children[1].get());
  // This changes the client's data alone; the tree learns of it from RefreshItem, where true
  // includes the children. Then c takes row 3 and r1 moves from row 3 to row 4.
  CNode* pNew = pFolder->Add(u"c");
  ASSERT_TRUE(s.sp->RefreshItem(pFolder, true));
  zemo::test::Settle();
  EXPECT_EQ(s.sp->GetItemAtRow(3), pNew);
  EXPECT_EQ(s.sp->GetItemAtRow(4), client.root.children[1].get());

  s.sp->SelectItem(pFolder->children[0].get(), false);
  s.sp->SelectItem(pFolder->children[2].get(), true);
  s.sp->SelectItem(client.root.children[1].get(), true);
  EXPECT_EQ(s.sp->SelectedRows(), (TavRowSet{1, 3, 4}));
  EXPECT_TRUE(s.sp->DeselectItemChildren(pFolder));
  // Rows 1 and 3 are the folder's children a and c and are dropped; row 4 is r1, outside the
  // folder, and stays selected.
  EXPECT_EQ(s.sp->SelectedRows(), TavRowSet{4});
}

TEST(Tree, ContextMenuAndMenuValidation) {
  CClient client;
  FiveRows(client);
  CShownTree s;
  ShowTree(s, &client);
  zemo::test::CEventLog log;
  zemo::test::Listen(s.sp, ITavUIElement::enEvent_ContextMenu, &log);
  ContextClick(s, 2);
  ASSERT_EQ(log.Count(ITavUIElement::enEvent_ContextMenu), 1);
  // The context menu does not change the selection.
  EXPECT_TRUE(s.sp->SelectedRows().empty());

  QAction action;
  action.setData(7);
  EXPECT_FALSE(s.View()->validateMenuItem(&action));
  s.sp->m_onValidateMenuItem.AddListener(TavTreeListener<QAction*>([](QAction* p) {
    return p->data().toInt() == 7;
  }));
  // The listener's answer decides: the same action was disabled above, while nobody was there to
  // be asked.
  EXPECT_TRUE(s.View()->validateMenuItem(&action));
}

// The element's listener builds a native menu and tracks it; the view
// takes it (capture mode) and shows it at the click; the chosen item's
// tag reaches the element as a command.
TEST(Tree, TheContextMenuComesFromTheElementsListener) {
  CClient client;
  FiveRows(client);
  CShownTree s;
  ShowTree(s, &client);
  std::vector<int> commands;
  s.sp->m_onCommand.AddListener(TavTreeListener<int>([&](int n) {
    commands.push_back(n);
    return true;
  }));
  struct CMenuMaker {
    bool bBuilt = false;
    bool OnContextMenu(CTavUIEvent*) {
      // A local object, gone when the handler returns, while its items are still shown afterwards:
      // the tracking call hands the popup over to the view.
      CTavUIMenu menu;
      menu.CreatePopupMenu();
      menu.InsertMenu(0, MF_BYPOSITION | MF_STRING, 41, u"Open");
      menu.InsertMenu(1, MF_BYPOSITION | MF_STRING, 42, u"Rename");
      bBuilt = menu.TrackPopupMenu(0, 0, 0, 0, nullptr);
      return true;
    }
  } maker;
  s.sp->AddEventListener(6, new CTav1ArgEventHandlerT<CMenuMaker, CTavUIEvent*>(
                                &maker, &CMenuMaker::OnContextMenu));
  QStringList shown;
  // Set up before the click because the menu runs inside ContextClick; by the time that returns,
  // the choice has been made and the command sent.
  zemo::test::WhenPopup([&](QMenu* pMenu) {
    for (QAction* p : pMenu->actions()) shown << p->text();
    // The first Down marks "Open", the second "Rename", and Return chooses it, so the command is
    // 42.
    zemo::test::Keys(pMenu, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
  });
  ContextClick(s, 2);
  EXPECT_TRUE(maker.bBuilt);
  EXPECT_EQ(shown, (QStringList{"Open", "Rename"}));
  EXPECT_EQ(commands, std::vector<int>{42});
  EXPECT_EQ(CTavUIMenu::DetachCurrentPopupMenu(), nullptr);  // capture mode ended
  EXPECT_TRUE(s.sp->SelectedRows().empty());
}

}  // namespace

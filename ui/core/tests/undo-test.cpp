// Undo queue and manager: positions, the stored position, and how text
// changes become records (typing merges, overwrite, deletions).
#include "ui/core/tav-ui-undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/assert-capture.h"
#include "ui/core/tests/test-elements.h"

namespace {

using String16 = TAV::CStringT<char16_t>;

// Each char becomes one char16_t unit, so this suits ASCII literals only. The pointer must be
// non-null and the text zero-terminated.
String16 U(const char* psz) {
  String16 s;
  for (; *psz != 0; ++psz) s += char16_t(*psz);
  return s;
}

// Cuts each unit to one byte, which reverses U for ASCII. Comparing std::string lets a failing
// expectation print readable text.
std::string Narrow(const String16& s) {
  std::string r;
  for (int i = 0; i < s.GetLength(); ++i) r += char(s[i]);
  return r;
}

// "mod 'text' [s,e)" or "val 'text' [s,e)" or "int n".
std::string Describe(const ITavUIUndoData* pData) {
  // The range is printed as stored. For a modification it is the span that the record's text
  // replaces in the value it is applied to, as Apply shows.
  if (const auto* p = dynamic_cast<const CTavUIUndoTextData*>(pData))
    return std::string(p->m_bModification ? "mod '" : "val '") + Narrow(p->m_sText) + "' [" +
           std::to_string(p->m_nStart) + "," + std::to_string(p->m_nEnd) + ")";
  if (const auto* p = dynamic_cast<const CTavUIUndoIntData*>(pData))
    return "int " + std::to_string(p->m_nValue);
  // A null pointer ends up here as well, because dynamic_cast of null gives null.
  return "?";
}

// One line per record: "undo | redo".
std::vector<std::string> Records(const CTavUIUndoQueue& q) {
  std::vector<std::string> out;
  // Index 0 is the oldest record. Both halves of a record are read by the same index, with true
  // for undo and false for redo.
  for (int i = 0; i < q.GetLength(); ++i)
    out.push_back(Describe(q.GetUndoRedoData(true, i)) + " | " +
                  Describe(q.GetUndoRedoData(false, i)));
  return out;
}

// Applies a partial change the way an element's UndoRedo does.
String16 Apply(const String16& sValue, const ITavUIUndoData* pData) {
  // Anything but text data, null included, leaves the value as it is.
  const auto* p = dynamic_cast<const CTavUIUndoTextData*>(pData);
  if (p == nullptr) return sValue;
  // A whole-value record ignores its range here and simply takes the place of the old text.
  if (!p->m_bModification) return p->m_sText;
  // The part before the start, the new text and the part from the end on are joined. Redoing "mod
  // 'XYZ' [1,3)" on "abcd" gives "a" + "XYZ" + "d", which is "aXYZd".
  String16 r = sValue.Left(p->m_nStart);
  r += p->m_sText;
  r += sValue.Mid(p->m_nEnd);
  return r;
}

// One tag shared by successive pushes, because changes merge only under equal tags.
const CTavUIUndoTag kTag(7);

// The text and selection before the change, then the same after it. Equal start and end mean a
// caret, and -1 for both means there is none.
struct TextChange {
  const char* pszOld;
  int os, oe;
  const char* pszNew;
  int ns, ne;
};

// The changes go into one queue in order; expected lists what the queue holds after the last of
// them.
struct ChangeCase {
  const char* pszLabel;
  std::vector<TextChange> changes;
  std::vector<std::string> expected;
};

TEST(UndoManager, TextChangesBecomeRecords) {
  // The undo range counts in the new text and the redo range in the old one. Deleting 'b' from
  // "abc" with the caret at 1 gives an undo that inserts 'b' at [1,1) and a redo that removes
  // [1,2). In the overwrite case the length stays 3 while the caret moves from 0 to 1, so exactly
  // one character was replaced.
  const ChangeCase cases[] = {
      {"typing abc merges into one insertion",
       {{"", 0, 0, "a", 1, 1}, {"a", 1, 1, "ab", 2, 2}, {"ab", 2, 2, "abc", 3, 3}},
       {"mod '' [0,3) | mod 'abc' [0,0)"}},
      {"typing after moving the caret starts a new record",
       {{"", 0, 0, "a", 1, 1}, {"ab", 0, 0, "xab", 1, 1}},
       {"mod '' [0,1) | mod 'a' [0,0)", "mod '' [0,1) | mod 'x' [0,0)"}},
      {"overwrite replaces the character under the caret",
       {{"abc", 0, 0, "xbc", 1, 1}},
       {"mod 'a' [0,1) | mod 'x' [0,1)"}},
      {"backspace twice gives two records",
       {{"abc", 3, 3, "ab", 2, 2}, {"ab", 2, 2, "a", 1, 1}},
       {"mod 'c' [2,2) | mod '' [2,3)", "mod 'b' [1,1) | mod '' [1,2)"}},
      {"delete key: caret stays, text shorter",
       {{"abc", 1, 1, "ac", 1, 1}},
       {"mod 'b' [1,1) | mod '' [1,2)"}},
      {"selection replaced by a longer text",
       {{"abcd", 1, 3, "aXYZd", 4, 4}},
       {"mod 'bc' [1,4) | mod 'XYZ' [1,3)"}},
      {"selection end below its start means to the end",
       {{"abcd", 2, -1, "ab", 2, 2}},
       {"mod 'cd' [2,2) | mod '' [2,4)"}},
      {"pasted text is not merged with typing",
       {{"", 0, 0, "a", 1, 1}, {"a", 1, 1, "axy", 3, 3}},
       {"mod '' [0,1) | mod 'a' [0,0)", "mod '' [1,3) | mod 'xy' [1,1)"}},
      {"inserted text left selected",
       {{"ab", 1, 1, "aXYb", 1, 3}},
       {"mod '' [1,3) | mod 'XY' [1,1)"}},
      {"no caret on one side: whole-value replacement",
       {{"old", -1, -1, "new", 3, 3}},
       {"val 'old' [0,0) | val 'new' [3,3)"}},
      {"same length, caret still: whole-value replacement",
       {{"abc", 1, 1, "xyz", 1, 1}},
       {"val 'abc' [1,1) | val 'xyz' [1,1)"}},
  };
  for (const ChangeCase& c : cases) {
    // A fresh queue for each case, or the first change could merge with the last record of the
    // case before.
    CTavUIUndoQueue q;
    for (const TextChange& t : c.changes)
      CTavUIUndoManager::PushTextChange(&q, kTag, nullptr, U(t.pszOld), t.os, t.oe, U(t.pszNew),
                                        t.ns, t.ne);
    EXPECT_EQ(Records(q), c.expected) << c.pszLabel;
    // A push leaves the position behind the newest record, so nothing is left to redo, also after
    // a merge.
    EXPECT_EQ(q.GetPosition(), q.GetLength()) << c.pszLabel;
  }
}

// The manager only hands out data and moves the position. Changing the value is the caller's job,
// so each step here is GetData, Apply, then SeekPosition.
TEST(UndoManager, UndoAndRedoRestoreTheValues) {
  CTavUIUndoQueue q;
  CTavUIUndoManager mgr(&q);
  String16 sValue;
  const char* steps[] = {"a", "ab", "abc"};
  int nCaret = 0;
  // The caret equals the number of characters typed so far: 0 to 1 for "a", 1 to 2 for "ab", 2 to
  // 3 for "abc". That makes each push a one-character insertion which can merge with the previous
  // one.
  for (const char* psz : steps) {
    CTavUIUndoManager::PushTextChange(&q, kTag, nullptr, sValue, nCaret, nCaret, U(psz),
                                      nCaret + 1, nCaret + 1);
    sValue = U(psz);
    ++nCaret;
  }
  ASSERT_TRUE(mgr.CanDo(true));
  CTavUIUndoTag tag;
  const ITavUIUndoData* pData = nullptr;
  mgr.GetData(true, tag, pData);
  EXPECT_TRUE(tag == kTag);
  // The three pushes became one record, "mod '' [0,3)", so a single undo takes "abc" back to the
  // empty text.
  sValue = Apply(sValue, pData);
  mgr.SeekPosition(true);
  EXPECT_EQ(Narrow(sValue), "");
  EXPECT_FALSE(mgr.CanDo(true));
  ASSERT_TRUE(mgr.CanDo(false));
  // Read before seeking, since the data returned depends on the current position.
  mgr.GetData(false, tag, pData);
  sValue = Apply(sValue, pData);
  mgr.SeekPosition(false);
  EXPECT_EQ(Narrow(sValue), "abc");
  EXPECT_FALSE(mgr.CanDo(false));
}

TEST(UndoManager, UndoThenPushDropsTheRedoBranch) {
  CTavUIUndoQueue q;
  CTavUIUndoManager mgr(&q);
  CTavUIUndoManager::PushIntValueChange(&q, kTag, nullptr, 1, 2);
  CTavUIUndoManager::PushIntValueChange(&q, kTag, nullptr, 2, 3);
  // Moves the position from 2 to 1, so the record "int 2 | int 3" now lies ahead as the redo step.
  mgr.SeekPosition(true);
  EXPECT_TRUE(mgr.CanDo(false));
  // Pushing at position 1 first discards the record ahead and then adds its own, so the length is
  // 2 again and there is nothing to redo.
  CTavUIUndoManager::PushIntValueChange(&q, kTag, nullptr, 2, 9);
  EXPECT_FALSE(mgr.CanDo(false));
  EXPECT_EQ(Records(q), (std::vector<std::string>{"int 1 | int 2", "int 2 | int 9"}));
}

TEST(UndoManager, StorePosition) {
  CTavUIUndoQueue q;
  CTavUIUndoManager mgr(&q);
  EXPECT_FALSE(mgr.CanDo(true));
  EXPECT_FALSE(mgr.CanDo(false));
  // The position is 0 here, yet that does not count as stored until SetStorePosition has been
  // called.
  EXPECT_FALSE(mgr.IsAtStoredPosition());
  q.SetStorePosition(0);
  EXPECT_TRUE(mgr.IsAtStoredPosition());

  // A merge right after storing replaces the stored record: not stored any more.
  CTavUIUndoManager::PushTextChange(&q, kTag, nullptr, U(""), 0, 0, U("a"), 1, 1);
  q.SetStorePosition(q.GetPosition());
  EXPECT_TRUE(mgr.IsAtStoredPosition());
  CTavUIUndoManager::PushTextChange(&q, kTag, nullptr, U("a"), 1, 1, U("ab"), 2, 2);
  // Length and position are still 1 after the merge, but position 1 now stands for "ab" and no
  // longer for "a". That is why the stored position must fall back to -1.
  EXPECT_EQ(q.GetLength(), 1);
  EXPECT_EQ(q.GetStorePosition(), -1);
  EXPECT_FALSE(mgr.IsAtStoredPosition());

  // Undoing back to the stored state and redoing away from it.
  q.SetStorePosition(1);
  // Position 0 differs from the stored 1; seeking forward brings it back to 1 and the two match
  // again.
  mgr.SeekPosition(true);
  EXPECT_FALSE(mgr.IsAtStoredPosition());
  mgr.SeekPosition(false);
  EXPECT_TRUE(mgr.IsAtStoredPosition());
}

TEST(UndoQueue, DropBeforeAndTruncate) {
  CTavUIUndoQueue q;
  // Gives the records "int 0 | int 1" up to "int 4 | int 5", so a record's undo value shows its
  // original index.
  for (int i = 0; i < 5; ++i) CTavUIUndoManager::PushIntValueChange(&q, kTag, nullptr, i, i + 1);
  q.SetPosition(3);
  q.SetStorePosition(1);
  // Two records go from the front: the length drops from 5 to 3 and the position from 3 to 1. The
  // stored position 1 lay before the cut, so it becomes -1.
  q.DropBefore(2);
  EXPECT_EQ(q.GetLength(), 3);
  EXPECT_EQ(q.GetPosition(), 1);
  EXPECT_EQ(q.GetStorePosition(), -1);
  EXPECT_EQ(Describe(q.GetUndoRedoData(true, 0)), "int 2");

  q.SetPosition(3);
  q.SetStorePosition(3);
  // Only record 0 stays. Position and stored position, both 3, are brought back to the new length
  // 1.
  q.TruncateFrom(1);
  EXPECT_EQ(q.GetLength(), 1);
  EXPECT_EQ(q.GetPosition(), 1);
  EXPECT_EQ(q.GetStorePosition(), 1);

  // 4 is beyond the single record left, and the exception comes before anything is removed.
  EXPECT_THROW(q.DropBefore(4), TAV::CTavInvalidArgException);
  EXPECT_EQ(q.GetLength(), 1);
  q.Clear();
  EXPECT_EQ(q.GetLength(), 0);
  EXPECT_EQ(q.GetPosition(), 0);
  EXPECT_EQ(q.GetStorePosition(), -1);
}

TEST(UndoQueue, PositionChecksAreFatalAndChangeNothing) {
  // Must exist before the calls below, as it collects their failed assertions so that the test can
  // go on.
  zemo::test::CAssertCapture capture;
  CTavUIUndoQueue q;
  CTavUIUndoManager mgr(&q);
  q.SetPosition(1);
  EXPECT_EQ(q.GetPosition(), 0);
  // Preset to 3 so that the check below can tell an untouched output from one that was reset.
  CTavUIUndoTag tag(3);
  const ITavUIUndoData* pData = nullptr;
  mgr.GetData(true, tag, pData);
  EXPECT_EQ(pData, nullptr);
  EXPECT_EQ(tag.GetValue(), 3);
  mgr.SeekPosition(false);
  EXPECT_EQ(q.GetPosition(), 0);
  // The texts are compared literally and in call order: SetPosition, GetData, SeekPosition.
  // Rewording one of these conditions in the queue or manager breaks this test.
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{
                                 "nIndex>=0 && nIndex<=int(m_queue.GetCount())",
                                 "bForUndoNotRedo ? nPosition>0 : nPosition<m_pQueue->GetLength()",
                                 "bAfterUndoNotRedo ? nPosition>0 : nPosition<m_pQueue->GetLength()"}));
  EXPECT_EQ(capture.Levels(), (std::vector<int>{1, 1, 1}));
}

TEST(UndoManager, UnchangedValueIsASoftAssertion) {
  zemo::test::CAssertCapture capture;
  CTavUIUndoQueue q;
  // Same text and same caret: the assertion has level 0 rather than 1, and the record is pushed
  // all the same.
  CTavUIUndoManager::PushTextChange(&q, kTag, nullptr, U("ab"), 1, 1, U("ab"), 1, 1);
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"FALSE"});
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
  EXPECT_EQ(q.GetLength(), 1);
}

TEST(UndoTag, Equality) {
  // A none tag is not even equal to another none tag, while two element tags without an element
  // are equal. Int 0 and an empty string differ because their types do.
  struct Case {
    const char* pszLabel;
    CTavUIUndoTag a, b;
    bool bEqual;
  } cases[] = {
      {"ints equal", CTavUIUndoTag(1), CTavUIUndoTag(1), true},
      {"ints differ", CTavUIUndoTag(1), CTavUIUndoTag(2), false},
      {"strings equal", CTavUIUndoTag(U("k")), CTavUIUndoTag(U("k")), true},
      {"strings differ", CTavUIUndoTag(U("k")), CTavUIUndoTag(U("j")), false},
      {"types differ", CTavUIUndoTag(0), CTavUIUndoTag(U("")), false},
      {"two none tags", CTavUIUndoTag(), CTavUIUndoTag(), false},
      {"empty element tags", CTavUIUndoTag(CTavUIUndoTag::enElement),
       CTavUIUndoTag(CTavUIUndoTag::enElement), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.bEqual) << c.pszLabel;
}

TEST(UndoManager, DifferentKeysNeverMerge) {
  CTavUIUndoQueue q;
  CTavUIUndoManager::PushTextChange(&q, CTavUIUndoTag(1), nullptr, U(""), 0, 0, U("a"), 1, 1);
  CTavUIUndoManager::PushTextChange(&q, CTavUIUndoTag(2), nullptr, U(""), 0, 0, U("a"), 1, 1);
  // Continues the text of the first push, but the newest record carries tag 2. Only that neighbour
  // counts for merging, so a third record appears.
  CTavUIUndoManager::PushTextChange(&q, CTavUIUndoTag(1), nullptr, U("a"), 1, 1, U("ab"), 2, 2);
  EXPECT_EQ(q.GetLength(), 3);
}

}  // namespace

namespace {

TEST(UndoManager, ElementTagsKeepTheirElementsApart) {
  // Declared before the queue, so both are still referenced here when the queue is destroyed.
  CRefCountingPtr<zemo::test::CTestElement> spA(new zemo::test::CTestElement);
  CRefCountingPtr<zemo::test::CTestElement> spB(new zemo::test::CTestElement);
  CTavUIUndoQueue q;
  // With a none tag the source element passed to the push supplies the record's tag.
  const CTavUIUndoTag none;
  // Typing into a, then b, then a again: three records, never merged.
  CTavUIUndoManager::PushTextChange(&q, none, spA, U(""), 0, 0, U("x"), 1, 1);
  CTavUIUndoManager::PushTextChange(&q, none, spB, U(""), 0, 0, U("y"), 1, 1);
  CTavUIUndoManager::PushTextChange(&q, none, spA, U("x"), 1, 1, U("xz"), 2, 2);
  // Fatal on purpose, since the lines below index the records.
  ASSERT_EQ(q.GetLength(), 3);
  EXPECT_EQ(q.GetRecordTag(0).GetType(), CTavUIUndoTag::enElement);
  EXPECT_EQ(q.GetRecordTag(0).GetElement(), static_cast<ITavUIElement*>(spA));
  EXPECT_EQ(q.GetRecordTag(1).GetElement(), static_cast<ITavUIElement*>(spB));
  // The same element typed into in a row merges.
  CTavUIUndoManager::PushTextChange(&q, none, spA, U("xz"), 2, 2, U("xzw"), 3, 3);
  EXPECT_EQ(q.GetLength(), 3);
  // 'z' went in at 1 and 'w' at 2, so the merged record inserts 'zw' at 1 and its undo removes
  // [1,3).
  EXPECT_EQ(Records(q).back(), "mod '' [1,3) | mod 'zw' [1,1)");
  // An int key is kept as it is, whatever the source.
  EXPECT_EQ(CTavUIUndoManager::MakeTag(CTavUIUndoTag(5), spA).GetType(), CTavUIUndoTag::enInt);
  // The records hold their elements: dropping them releases the references.
  q.Clear();
}

}  // namespace

// tav-ui-undo.cpp: the undo tag, the undo queue and the undo manager's
// text-change analysis and merging.
//
// A text change arrives as the old value with its selection and the new
// value with its selection. The manager reduces it to the smallest partial
// change (a modification: replace [start, end) by a text) in both
// directions, so that consecutive typed characters can be folded into one
// record: a record that inserted text at s, followed by one character
// typed right after that text, becomes one record that inserted both.
#include "ui/core/tav-ui-undo.h"

#include "ui/core/tav-ui-element.h"

using TAV::CStringT;
using String16 = CStringT<char16_t>;

// -------------------------------------------------------------- the queue

CTavUIUndoQueue::~CTavUIUndoQueue() { m_queue.RemoveAll(); }

void CTavUIUndoQueue::RemoveRecords(size_t nIndex, size_t nCount) {
  if (nCount != 0) m_queue.RemoveAt(nIndex, nCount);
}

// Takes ownership of both data objects. A new record ends the redo branch: with 5 records at
// position 3, records 3 and 4 are dropped, the new one lands at index 3 and the position becomes
// 4.
void CTavUIUndoQueue::PushRecord(const CTavUIUndoTag& tag, ITavUIUndoData* pUndo,
                                 ITavUIUndoData* pRedo) {
  // Own the data at once: if the array cannot grow they are still freed.
  TAV::CTavAutoPtr<ITavUIUndoData> spUndo(pUndo);
  TAV::CTavAutoPtr<ITavUIUndoData> spRedo(pRedo);
  const int nPosition = GetPosition();
  RemoveRecords(size_t(nPosition), m_queue.GetCount() - size_t(nPosition));
  const size_t nIndex = m_queue.Add();
  CUndoRecord& record = m_queue[nIndex];
  record.m_tag = tag;
  record.m_pUndo = spUndo;
  record.m_pRedo = spRedo;
  m_nCurrentPosition = nPosition + 1;
  // A stored position at or past the new one lay in the dropped branch and cannot be reached
  // again: stored 5 with new position 4 gives -1, while stored 3 survives.
  if (m_nStorePosition >= m_nCurrentPosition) m_nStorePosition = -1;
}

int CTavUIUndoQueue::GetPosition() const {
  TAV_ASSERT_EX(m_nCurrentPosition >= 0 && m_nCurrentPosition <= int(m_queue.GetCount()), 0,
                "m_nCurrentPosition>=0 && m_nCurrentPosition<=int(m_queue.GetCount())", 1);
  // Clamping after the assertion keeps the result within the record count, so the size_t
  // subtraction in PushRecord cannot wrap.
  if (m_nCurrentPosition < 0) return 0;
  if (m_nCurrentPosition > int(m_queue.GetCount())) return int(m_queue.GetCount());
  return m_nCurrentPosition;
}

void CTavUIUndoQueue::SetPosition(int nIndex) {
  const bool bValid = nIndex >= 0 && nIndex <= int(m_queue.GetCount());
  TAV_ASSERT_EX(bValid, 0, "nIndex>=0 && nIndex<=int(m_queue.GetCount())", 1);
  if (bValid) m_nCurrentPosition = nIndex;
}

const CTavUIUndoTag& CTavUIUndoQueue::GetRecordTag(int nIndex) const {
  return m_queue.GetAt(size_t(nIndex)).m_tag;
}

ITavUIUndoData* CTavUIUndoQueue::GetUndoRedoData(bool bUndo, int nIndex) const {
  const CUndoRecord& record = m_queue.GetAt(size_t(nIndex));
  return bUndo ? static_cast<ITavUIUndoData*>(record.m_pUndo)
               : static_cast<ITavUIUndoData*>(record.m_pRedo);
}

void CTavUIUndoQueue::DropBefore(int n) {
  // A negative count is as bad an argument as one above the length: both
  // go to the array, which refuses them without a change.
  m_queue.RemoveAt(0, size_t(n));
  // Positions shift with the records: dropping 2 turns position 5 into 3 and position 1 into 0. A
  // stored position inside the dropped part, or one already unset, ends as -1.
  m_nCurrentPosition = m_nCurrentPosition - n > 0 ? m_nCurrentPosition - n : 0;
  m_nStorePosition -= n;
  if (m_nStorePosition < 0) m_nStorePosition = -1;
}

void CTavUIUndoQueue::TruncateFrom(int n) {
  const bool bValid = n >= 0 && n <= int(m_queue.GetCount());
  TAV_ASSERT_EX(bValid, 0, "n>=0 && n<=int(m_queue.GetCount())", 1);
  if (!bValid) return;
  RemoveRecords(size_t(n), m_queue.GetCount() - size_t(n));
  if (m_nCurrentPosition > n) m_nCurrentPosition = n;
  if (m_nStorePosition > n) m_nStorePosition = n;
}

void CTavUIUndoQueue::Clear() {
  m_queue.RemoveAll();
  m_nCurrentPosition = 0;
  // -1 matches no position, so a cleared queue does not count as stored until a store position is
  // set.
  m_nStorePosition = -1;
}

void CTavUIUndoQueue::SetStorePosition(int n) {
  TAV_ASSERT_EX(m_nStorePosition <= int(m_queue.GetCount()), 0,
                "m_nStorePosition<=int(m_queue.GetCount())", 1);
  m_nStorePosition = n;
}

// ------------------------------------------------------------ the manager

bool CTavUIUndoManager::HasQueue() {
  TAV_ASSERT_EX(m_pQueue != nullptr, 0, "m_pQueue!=NULL", 1);
  return m_pQueue != nullptr;
}

// The position counts the applied records: the record at position - 1 is the next to undo, and the
// one at position the next to redo. At position 0 there is nothing to undo, at the length nothing
// to redo.
bool CTavUIUndoManager::CanDo(bool bUndo) {
  if (!HasQueue()) return false;
  const int nPosition = m_pQueue->GetPosition();
  return bUndo ? nPosition > 0 : nPosition < m_pQueue->GetLength();
}

bool CTavUIUndoManager::IsAtStoredPosition() {
  if (!HasQueue()) return false;
  return m_pQueue->GetStorePosition() == m_pQueue->GetPosition();
}

// Only reads; SeekPosition makes the move afterwards. On failure tag and pData stay untouched, so
// the caller must initialise them. The data still belongs to the queue and must not be deleted by
// the caller.
void CTavUIUndoManager::GetData(bool bForUndoNotRedo, CTavUIUndoTag& tag,
                                const ITavUIUndoData*& pData) {
  if (!HasQueue()) return;
  const int nPosition = m_pQueue->GetPosition();
  const bool bValid = bForUndoNotRedo ? nPosition > 0 : nPosition < m_pQueue->GetLength();
  TAV_ASSERT_EX(bValid, 0, "bForUndoNotRedo ? nPosition>0 : nPosition<m_pQueue->GetLength()", 1);
  if (!bValid) return;
  const int nIndex = bForUndoNotRedo ? nPosition - 1 : nPosition;
  tag = m_pQueue->GetRecordTag(nIndex);
  pData = m_pQueue->GetUndoRedoData(bForUndoNotRedo, nIndex);
}

void CTavUIUndoManager::SeekPosition(bool bAfterUndoNotRedo) {
  if (!HasQueue()) return;
  const int nPosition = m_pQueue->GetPosition();
  const bool bValid = bAfterUndoNotRedo ? nPosition > 0 : nPosition < m_pQueue->GetLength();
  TAV_ASSERT_EX(bValid, 0, "bAfterUndoNotRedo ? nPosition>0 : nPosition<m_pQueue->GetLength()",
                1);
  if (!bValid) return;
  m_pQueue->SetPosition(bAfterUndoNotRedo ? nPosition - 1 : nPosition + 1);
}

CTavUIUndoTag CTavUIUndoManager::MakeTag(const CTavUIUndoTag& tag, ITavUIElement* pSource) {
  // Int and string tags are kept, which lets several elements share a subject; a none or element
  // tag is replaced by one for pSource.
  if (tag.GetType() == CTavUIUndoTag::enInt || tag.GetType() == CTavUIUndoTag::enString)
    return tag;
  TAV_ASSERT_EX(pSource != nullptr, 0, "pSource", 1);
  return CTavUIUndoTag(pSource);
}

void CTavUIUndoManager::PushTextReplace(ITavUIUndoQueue* pQueue, const CTavUIUndoTag& tag,
                                        ITavUIElement* pSource, const String16& sOldValue,
                                        int nOldStart, int nOldEnd, const String16& sNewValue,
                                        int nNewStart, int nNewEnd) {
  TAV_ASSERT_EX(pQueue != nullptr, 0, "m_pQueue!=NULL", 1);
  if (pQueue == nullptr) return;
  // The false flag marks both texts as whole values, so such a record is not a base for merging
  // typed characters.
  pQueue->PushRecord(MakeTag(tag, pSource),
                     new CTavUIUndoTextData(false, sOldValue, nOldStart, nOldEnd),
                     new CTavUIUndoTextData(false, sNewValue, nNewStart, nNewEnd));
}

void CTavUIUndoManager::PushTextReplace(ITavUIUndoQueue* pQueue, const CTavUIUndoTag& tag,
                                        ITavUIElement* pSource, const String16& sOldValue,
                                        const String16& sNewValue) {
  PushTextReplace(pQueue, tag, pSource, sOldValue, -1, -1, sNewValue, -1, -1);
}

void CTavUIUndoManager::PushIntValueChange(ITavUIUndoQueue* pQueue, const CTavUIUndoTag& tag,
                                           ITavUIElement* pSource, int nOldValue,
                                           int nNewValue) {
  TAV_ASSERT_EX(pQueue != nullptr, 0, "m_pQueue!=NULL", 1);
  if (pQueue == nullptr) return;
  pQueue->PushRecord(MakeTag(tag, pSource), new CTavUIUndoIntData(nOldValue),
                     new CTavUIUndoIntData(nNewValue));
}

namespace {

// The record before the position continues a plain insertion: its redo
// inserts a non-empty text at one point and its undo removes it again.
const CTavUIUndoTextData* ContinuableInsertion(ITavUIUndoQueue* pQueue, int nIndex,
                                               const CTavUIUndoTextData** ppUndo) {
  // A record of another data type, such as an int change, fails the cast and ends the merging.
  const auto* pUndo = dynamic_cast<const CTavUIUndoTextData*>(pQueue->GetUndoRedoData(true, nIndex));
  const auto* pRedo =
      dynamic_cast<const CTavUIUndoTextData*>(pQueue->GetUndoRedoData(false, nIndex));
  if (pUndo == nullptr || pRedo == nullptr) return nullptr;
  // An insertion has an empty target range in its redo; a redo that replaces text or inserts
  // nothing is not continued.
  if (!pRedo->m_bModification || pRedo->m_sText.IsEmpty() || pRedo->m_nStart != pRedo->m_nEnd)
    return nullptr;
  if (!pUndo->m_sText.IsEmpty()) return nullptr;
  *ppUndo = pUndo;
  return pRedo;
}

}  // namespace

void CTavUIUndoManager::PushTextValueModification(ITavUIUndoQueue* pQueue,
                                                  const CTavUIUndoTag& tag,
                                                  ITavUIElement* pSource, const String16& sUndo,
                                                  int nUndoStart, int nUndoEnd,
                                                  const String16& sRedo, int nRedoStart,
                                                  int nRedoEnd) {
  TAV_ASSERT_EX(pQueue != nullptr, 0, "m_pQueue!=NULL", 1);
  if (pQueue == nullptr) return;
  const CTavUIUndoTag t = MakeTag(tag, pSource);
  const int p = pQueue->GetPosition();
  // Length is counted in char16_t units, so a character made of two units is not treated as typed
  // and gets its own record.
  const bool bTyped = sUndo.IsEmpty() && sRedo.GetLength() == 1 && nRedoStart == nRedoEnd &&
                      nRedoStart == nUndoStart;
  if (bTyped && p > 0 && pQueue->GetRecordTag(p - 1) == t) {
    const CTavUIUndoTextData* pPrevUndo = nullptr;
    const CTavUIUndoTextData* pPrevRedo = ContinuableInsertion(pQueue, p - 1, &pPrevUndo);
    // The new character must follow directly: "ab" inserted at 3 is undone by clearing [3, 5), so
    // only a character at 5 joins. The merged record inserts "abc" at 3 and is undone by clearing
    // [3, 6).
    if (pPrevRedo != nullptr && nRedoStart == pPrevUndo->m_nEnd) {
      // Copied now, because PushRecord below drops the record that pPrevRedo points into.
      String16 sMerged = pPrevRedo->m_sText;
      sMerged += sRedo;
      const int s = pPrevUndo->m_nStart;
      // Stepping back makes PushRecord replace the old record instead of adding one. It also
      // clears a stored position equal to p, so text typed after storing does not pass as stored:
      // with p = 3 and stored 3, the new position is 3 again and the stored one becomes -1.
      pQueue->SetPosition(p - 1);
      pQueue->PushRecord(t, new CTavUIUndoTextData(true, String16(), s, s + sMerged.GetLength()),
                         new CTavUIUndoTextData(true, sMerged, s, s));
      return;
    }
  }
  pQueue->PushRecord(t, new CTavUIUndoTextData(true, sUndo, nUndoStart, nUndoEnd),
                     new CTavUIUndoTextData(true, sRedo, nRedoStart, nRedoEnd));
}

void CTavUIUndoManager::PushTextChange(ITavUIUndoQueue* pQueue, const CTavUIUndoTag& tag,
                                       ITavUIElement* pSource, const String16& O, int os, int oe,
                                       const String16& N, int ns, int ne) {
  // Without a caret on either side there is nothing to analyse.
  if (os < 0 || ns < 0) {
    if (os < 0) os = oe = 0;
    if (ns < 0) ns = ne = 0;
    PushTextReplace(pQueue, tag, pSource, O, os, oe, N, ns, ne);
    return;
  }
  const int nOld = O.GetLength();
  const int nNew = N.GetLength();
  // An end before the start means up to the end of the text.
  if (oe < os) oe = nOld;
  if (ne < ns) ne = nNew;
  TAV_ASSERT_EX(oe <= nOld, 0, "nOldEnd<=sOldValue.GetLength()", 0);
  TAV_ASSERT_EX(ne <= nNew, 0, "nNewEnd<=sNewValue.GetLength()", 0);
  const int d = oe - os;
  // U is what undo puts over [us, ue) of the new text, R what redo puts over [rs, re) of the old
  // text.
  auto modify = [&](const String16& U, int us, int ue, const String16& R, int rs, int re) {
    PushTextValueModification(pQueue, tag, pSource, U, us, ue, R, rs, re);
  };
  if (d > 0) {
    // The selection was replaced (by nothing when the text got shorter by d).
    const String16 R = O.Mid(os, d);
    // Replacing [1, 3) of "hello" by "XYZ" gives "hXYZlo": the inserted length is 6 - 5 + 2 = 3.
    // Undo puts "el" over [1, 4), redo puts "XYZ" over [1, 3).
    const String16 I = N.Mid(os, nNew - nOld + d);
    modify(R, os, os + I.GetLength(), I, os, os + d);
  } else if (ns == os) {
    // The start stayed but a selection appeared: the selected text is taken as what was inserted.
    if (ne > ns) {
      const int k = ne - ns;
      modify(String16(), os, os + k, N.Mid(os, k), os, os);
    } else if (nNew > nOld) {
      const int k = nNew - nOld;
      modify(String16(), os, os + k, N.Mid(os, k), os, os);
    } else if (nNew < nOld) {
      // Deleting forward: "abcd" with the caret at 1 becomes "acd", so undo puts "b" back at 1 and
      // redo clears [1, 2).
      const int k = nOld - nNew;
      modify(O.Mid(os, k), os, os, String16(), os, os + k);
    } else {
      // Same caret and same length give no clue where the text differs, so both whole values are
      // recorded.
      TAV_ASSERT_EX(!(O == N), 0, "FALSE", 0);
      PushTextReplace(pQueue, tag, pSource, O, os, os, N, ns, ne);
    }
  } else if (ns > os) {
    // Typing or pasting; g > 0 is what overwrite mode replaced.
    const String16 I = N.Mid(os, ns - os);
    // Compares the text after the caret: "abcd" at 1 overtyped to "aXcd" gives 3 - 2 = 1 replaced
    // character, "b". Plain insertion to "aXbcd" gives 3 - 3 = 0.
    const int g = (nOld - os) - (nNew - ns);
    if (g <= 0)
      modify(String16(), os, ns, I, os, os);
    else
      modify(O.Mid(os, g), os, ns, I, os, os + g);
  } else {
    // Characters before the caret were deleted.
    modify(O.Mid(ns, os - ns), ns, ns, String16(), ns, os);
  }
}

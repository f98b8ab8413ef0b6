// tav-ui-undo.h: undo tags, the undo queue and the undo manager.
//
// An undo queue is a list of records, oldest first. Each record names its
// subject (an undo tag), the data that restores the value before the
// change (undo data) and the data that restores the value after it (redo
// data). The current position splits the records: [0, position) are done
// and can be undone, [position, length) are undone and can be redone. The
// stored position marks the state the owner last stored (-1: none).
//
// The undo manager is the policy over one queue: it says whether a step is
// possible, hands out the data of the next step, moves the position, and
// turns text changes into records, merging single typed characters that
// continue an insertion of the same subject into one record.
//
// One undo step:
//   CTavUIUndoManager mgr(&queue);
//   if (mgr.CanDo(true)) {
//     CTavUIUndoTag tag; const ITavUIUndoData* pData = nullptr;
//     mgr.GetData(true, tag, pData);
//     ... the subject of tag applies pData (an element: its UndoRedo) ...
//     mgr.SeekPosition(true);
//   }
//
// Failure: broken preconditions are fatal assertions with the condition
// texts given below (when a hook lets the program go on, the call does
// nothing and returns its "nothing" result); an index outside the records
// raises the array's invalid-argument exception.
//
// Thread-safety: none; the GUI thread only.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-undo-tag.h"

// Undo or redo data: what one step applies to its subject.
class ITavUIUndoData {
 public:
  virtual ~ITavUIUndoData() {}
};

// Text data. With modification false it is a whole value: the text and the
// selection [start, end) to restore with it (-1 for none). With
// modification true it is a partial change: the characters [start, end) of
// the current value are replaced by the text.
class CTavUIUndoTextData : public ITavUIUndoData {
 public:
  explicit CTavUIUndoTextData(const TAV::CStringT<char16_t>& sText)
      : m_bModification(false), m_sText(sText), m_nStart(0), m_nEnd(0) {}
  CTavUIUndoTextData(bool bModification, const TAV::CStringT<char16_t>& sText, int nStart,
                     int nEnd)
      : m_bModification(bModification), m_sText(sText), m_nStart(nStart), m_nEnd(nEnd) {}
  ~CTavUIUndoTextData() override {}

  bool m_bModification;
  TAV::CStringT<char16_t> m_sText;
  int m_nStart;
  int m_nEnd;
};

// Int data: the value to restore.
class CTavUIUndoIntData : public ITavUIUndoData {
 public:
  explicit CTavUIUndoIntData(int nValue) : m_nValue(nValue) {}
  ~CTavUIUndoIntData() override {}

  int m_nValue;
};

// The queue interface (no virtual destructor: queues are owned as their
// concrete class).
class ITavUIUndoQueue {
 public:
  // Takes ownership of both data; drops the redo branch first.
  virtual void PushRecord(const CTavUIUndoTag& tag, ITavUIUndoData* pUndo,
                          ITavUIUndoData* pRedo) = 0;
  virtual int GetPosition() const = 0;
  virtual void SetPosition(int nIndex) = 0;
  virtual int GetLength() const = 0;
  virtual const CTavUIUndoTag& GetRecordTag(int nIndex) const = 0;
  // The record keeps ownership of what is returned.
  virtual ITavUIUndoData* GetUndoRedoData(bool bUndo, int nIndex) const = 0;
  virtual void DropBefore(int n) = 0;
  virtual void TruncateFrom(int n) = 0;
  virtual void Clear() = 0;
  virtual void SetStorePosition(int n) = 0;
  virtual int GetStorePosition() const = 0;
};

class CTavUIUndoQueue : public ITavUIUndoQueue {
 public:
  // One record; it owns its two data.
  class CUndoRecord {
   public:
    using tav_relocatable = std::true_type;

    CUndoRecord() {}
    CUndoRecord(const CTavUIUndoTag& tag, ITavUIUndoData* pUndo, ITavUIUndoData* pRedo)
        : m_tag(tag), m_pUndo(pUndo), m_pRedo(pRedo) {}
    CUndoRecord(const CUndoRecord&) = delete;
    CUndoRecord& operator=(const CUndoRecord&) = delete;
    // Redo data first, then undo data, then the tag.
    ~CUndoRecord() {
      m_pRedo.Free();
      m_pUndo.Free();
    }

    CTavUIUndoTag m_tag;
    TAV::CTavAutoPtr<ITavUIUndoData> m_pUndo;
    TAV::CTavAutoPtr<ITavUIUndoData> m_pRedo;
  };

  CTavUIUndoQueue() {}
  ~CTavUIUndoQueue();
  CTavUIUndoQueue(const CTavUIUndoQueue&) = delete;
  CTavUIUndoQueue& operator=(const CTavUIUndoQueue&) = delete;

  // Deletes the records from the position on, appends the new one there,
  // position += 1; a stored position at or after the new position
  // becomes -1.
  void PushRecord(const CTavUIUndoTag& tag, ITavUIUndoData* pUndo,
                  ITavUIUndoData* pRedo) override;
  // Checks "m_nCurrentPosition>=0 && m_nCurrentPosition<=int(m_queue.GetCount())".
  int GetPosition() const override;
  // Checks "nIndex>=0 && nIndex<=int(m_queue.GetCount())"; stores nothing
  // when that fails and the hook lets the program go on.
  void SetPosition(int nIndex) override;
  int GetLength() const override { return int(m_queue.GetCount()); }
  const CTavUIUndoTag& GetRecordTag(int nIndex) const override;
  ITavUIUndoData* GetUndoRedoData(bool bUndo, int nIndex) const override;
  // Deletes the first n records (n above the length: invalid-argument
  // exception, nothing changes); position and stored position move down.
  void DropBefore(int n) override;
  // Keeps the first n records, 0 <= n <= length.
  void TruncateFrom(int n) override;
  void Clear() override;
  // Checks "m_nStorePosition<=int(m_queue.GetCount())" on the stored
  // position held before the call, then stores n.
  void SetStorePosition(int n) override;
  int GetStorePosition() const override { return m_nStorePosition; }

 private:
  void RemoveRecords(size_t nIndex, size_t nCount);

  TAV::CTavArray<CUndoRecord> m_queue;
  int m_nCurrentPosition = 0;
  int m_nStorePosition = -1;
};

class CTavUIUndoManager {
 public:
  // pQueue is not owned and outlives the manager.
  explicit CTavUIUndoManager(ITavUIUndoQueue* pQueue) : m_pQueue(pQueue) {}

  // Undo: position > 0; redo: position < length.
  bool CanDo(bool bUndo);
  // The stored position equals the position.
  bool IsAtStoredPosition();
  // The tag and the data of the next step (record position-1 for undo,
  // position for redo); the queue keeps the data. Checks
  // "bForUndoNotRedo ? nPosition>0 : nPosition<m_pQueue->GetLength()";
  // tag and data are left as they were when it fails.
  void GetData(bool bForUndoNotRedo, CTavUIUndoTag& tag, const ITavUIUndoData*& pData);
  // Moves the position after the step was applied.
  void SeekPosition(bool bAfterUndoNotRedo);
  ITavUIUndoQueue* GetQueue() { return m_pQueue; }

  // A change of a text value: the old value with its selection before the
  // change, the new value with its selection after it. An end below its
  // start stands for the end of the text.
  static void PushTextChange(ITavUIUndoQueue* pQueue, const CTavUIUndoTag& tag,
                             ITavUIElement* pSource, const TAV::CStringT<char16_t>& sOldValue,
                             int nOldStart, int nOldEnd, const TAV::CStringT<char16_t>& sNewValue,
                             int nNewStart, int nNewEnd);
  // A whole-value replacement; never merged.
  static void PushTextReplace(ITavUIUndoQueue* pQueue, const CTavUIUndoTag& tag,
                              ITavUIElement* pSource, const TAV::CStringT<char16_t>& sOldValue,
                              int nOldStart, int nOldEnd, const TAV::CStringT<char16_t>& sNewValue,
                              int nNewStart, int nNewEnd);
  static void PushTextReplace(ITavUIUndoQueue* pQueue, const CTavUIUndoTag& tag,
                              ITavUIElement* pSource, const TAV::CStringT<char16_t>& sOldValue,
                              const TAV::CStringT<char16_t>& sNewValue);
  // A partial change: undo replaces [us, ue) by U, redo [rs, re) by R.
  // Merged into the previous record when R is one typed character that
  // continues that record's insertion of the same subject.
  static void PushTextValueModification(ITavUIUndoQueue* pQueue, const CTavUIUndoTag& tag,
                                        ITavUIElement* pSource,
                                        const TAV::CStringT<char16_t>& sUndo, int nUndoStart,
                                        int nUndoEnd, const TAV::CStringT<char16_t>& sRedo,
                                        int nRedoStart, int nRedoEnd);
  static void PushIntValueChange(ITavUIUndoQueue* pQueue, const CTavUIUndoTag& tag,
                                 ITavUIElement* pSource, int nOldValue, int nNewValue);
  // Int and string tags are copied; a none or element tag becomes an
  // element tag of pSource, which must not be null (check "pSource").
  static CTavUIUndoTag MakeTag(const CTavUIUndoTag& tag, ITavUIElement* pSource);

 private:
  bool HasQueue();

  ITavUIUndoQueue* m_pQueue;
};

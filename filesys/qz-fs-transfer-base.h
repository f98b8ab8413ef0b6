// qz-fs-transfer-base.h: what the transfers of the file operation engine
// (block upload and download, the append copy, the simple copy) share:
// the operation, the two sides, and the stop and log calls of the
// operation's callbacks. Internal to the engine's files.
#pragma once

#include "filesys/qz-fs-file-op.h"

class QzFsTransferBase {
 protected:
  QzFsTransferBase(QzFsFileOp& op, QzFileSys* pSrc, const TAV::CStringT<char>& sSrc,
                   QzFileSys* pDst, CFileInfo& info)
      : m_op(op), m_pSrc(pSrc), m_sSrc(sSrc), m_pDst(pDst), m_info(info) {}

  // True unless the callbacks ask to stop.
  bool StopPause(TavTermErr& err, TAV::CStringT<char>& sErr) {
    return m_op.m_pCallbacks == nullptr || m_op.m_pCallbacks->cbStopPause(err, sErr);
  }
  // True, with its text, when `pFs` is disconnected or stopped: the
  // closing commit on it is then skipped.
  static bool Abandoned(QzFileSys* pFs, TAV::CStringT<char>& sErr) {
    if (!pFs->AbandonShip()) return false;
    sErr = "Skip Close on Disconnected/Stopped file system";
    return true;
  }
  void Log(eLogLevel nLevel, const TAV::CStringT<char>& s) {
    if (m_op.m_pCallbacks != nullptr) m_op.m_pCallbacks->cbLog(nLevel, s, nullptr);
  }

  QzFsFileOp& m_op;
  QzFileSys* m_pSrc;
  TAV::CStringT<char> m_sSrc;
  QzFileSys* m_pDst;
  CFileInfo& m_info;
};

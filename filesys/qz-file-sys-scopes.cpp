// qz-file-sys-scopes.cpp: closing a left-open transfer when its scope ends.
#include "filesys/qz-file-sys-scopes.h"

#include "filesys/qz-file-sys.h"

void CQzOpenTransferScope::Attach(QzFileSys* pFS) {
  TAV_ASSERT_EX(m_pFS == nullptr, 0, "!m_pFS", 1);
  m_pFS = pFS;
  m_pFS->SetAllowReconnect(false);
}

void CQzOpenTransferScope::CloseWith(void (*pfnCloseTransfer)(QzFileSys& fs, uint64_t nDescr),
                                     uint64_t nDescr) {
  if (m_pFS == nullptr) return;
  if (!m_bClosed && !m_pFS->AbandonShip()) {
    // The clean-up must run even while the user asks to stop; the guard
    // lowers the counter again also when the close throws.
    struct CIgnoreStop {
      ICopyCallbacks* p;
      explicit CIgnoreStop(ICopyCallbacks* pCallbacks) : p(pCallbacks) {
        if (p != nullptr) p->cbIgnoreStop();
      }
      ~CIgnoreStop() {
        if (p != nullptr) p->cbUnIgnoreStop();
      }
    } ignoreStop(m_pFS->m_pCallbacks);
    pfnCloseTransfer(*m_pFS, nDescr);
  }
  m_bClosed = true;
  m_pFS->SetAllowReconnect(true);
  m_pFS = nullptr;
}

// The result of a clean-up close is of no use: the transfer is abandoned.
void CQzOpenUploadScope::Close() {
  CloseWith(
      [](QzFileSys& fs, uint64_t) {
        TavTermErr err;
        TAV::CStringT<char> sErr;
        fs.CloseUpload(false, err, sErr);
      },
      0);
}

void CQzOpenDownloadScope::Close() {
  CloseWith(
      [](QzFileSys& fs, uint64_t) {
        TavTermErr err;
        TAV::CStringT<char> sErr;
        fs.CloseDownload(false, err, sErr);
      },
      0);
}

void CQzOpenFileScope::Attach(QzFileSys* pFS, uint64_t nDescr) {
  TAV_ASSERT_EX(GetFS() == nullptr && m_nDescr == kNoDescr, 0,
                "!m_pFS && m_nDescr == (DWORD64)(-1)", 1);
  m_nDescr = nDescr;
  CQzOpenTransferScope::Attach(pFS);
}

void CQzOpenFileScope::Close() {
  if (GetFS() == nullptr) return;
  CloseWith(
      [](QzFileSys& fs, uint64_t nDescr) {
        TavTermErr err;
        TAV::CStringT<char> sErr;
        fs.CloseFile(nDescr, err, sErr);
      },
      m_nDescr);
  m_nDescr = kNoDescr;
}

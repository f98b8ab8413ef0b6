// qz-block-io.cpp: resetting a block-I/O descriptor record.
#include "filesys/qz-block-io.h"

void CQzBlockIoDescr::Init(const TAV::CStringT<char>& sPath, uint64_t nSize) {
  InitRW(sPath, 0);
  m_nSize = nSize;
}

void CQzBlockIoDescr::InitRW(const TAV::CStringT<char>& sPath, int32_t nMode) {
  m_sPath = sPath;
  m_nMode = nMode;
  m_nSize = 0;
  m_nPosn = 0;
  // A record reused while its file is still open must not leak the descriptor.
  m_hFile.Close();
  m_bElevated = false;
}

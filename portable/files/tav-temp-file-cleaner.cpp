// tav-temp-file-cleaner.cpp: the temporary-file guard
// (tav-temp-file-cleaner.h).
#include "portable/files/tav-temp-file-cleaner.h"

#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-temp-path.h"

TavTempFileWithCleaner::TavTempFileWithCleaner(const TAV::CStringT<char>& sFolder) {
  TavTermErr err;
  TAV::CStringT<char> sErr;
  bool bMade = QzGetTempFilePath(sFolder, nullptr, m_sPath, err, sErr);
  TAV_SOFTASSERT(bMade);
  if (!bMade) m_sPath.Empty();
}

void TavTempFileWithCleaner::Detach() {
  m_handle.Detach();
  m_sPath.Empty();
}

void TavTempFileWithCleaner::Cleanup() {
  if (m_handle.IsValid()) m_handle.Close();
  if (m_sPath.IsEmpty()) return;
  QzDeleteFileNoRc(m_sPath);
  m_sPath.Empty();
}

// tav-temp-path.cpp: unique temporary file names in a folder
// (tav-temp-path.h).
#include "portable/files/tav-temp-path.h"

#include <atomic>

#include "portable/sys/tav-thread.h"

namespace {

std::atomic<int> g_tmp_file_no{0};

}  // namespace

bool QzGetTempFileInFolderPath(const TAV::CStringT<char>& sFolder, const char* pszPrefix,
                               TAV::CStringT<char>& sPath, TavTermErr& /*err*/,
                               TAV::CStringT<char>& /*sErr*/) {
  const int nNo = g_tmp_file_no.fetch_add(1) + 1;
  TAV::CStringT<char> sName;
  sName.Format("%s_%d_%d.tmp", pszPrefix != nullptr ? pszPrefix : "qzt",
               static_cast<int>(TavGetProcessId()), nNo);
  sPath = sFolder + "/" + sName;
  return true;
}

// qz-home-conn-target.cpp: the one-line log form of a home target.
#include "filesys/qz-home-conn-target.h"

using CStr = TAV::CStringT<char>;

CStr QzHomeConnTarget::StrA() const {
  CStr s;
  s.Format(
      "FolderName=%s DisplayName=%s TargetUrl=%s FrUserId=%s QuotaStorageKey=%s QuotaBytes=%lld "
      "ReadOnly=%d RootAbilities=%u",
      FolderName.GetRawString(), DisplayName.GetRawString(), TargetUrl.GetRawString(),
      FrUserId.GetRawString(), QuotaStorageKey.GetRawString(), static_cast<long long>(QuotaBytes),
      static_cast<int>(ReadOnly), static_cast<unsigned>(RootAbilities));
  return s;
}

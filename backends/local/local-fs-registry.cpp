// local-fs-registry.cpp: the backends of this build, in registration order
// (local-fs-registry.h).
#include "backends/local/local-fs-registry.h"

#include "backends/encrypted/encrypted-file-sys.h"
#include "backends/local/home-file-sys.h"
#include "backends/local/quota-home-file-sys.h"
#include "backends/local/unix-file-sys.h"
#include "backends/qzsp/qzsp-file-sys.h"

namespace {

// Each maker allocates a new object per call and returns the raw pointer; nothing here keeps or
// deletes it.
QzFileSys* MakeUnixFileSys() { return new UnixFileSys(); }
QzFileSys* MakeHomeFileSys() { return new HomeFileSys(); }
QzFileSys* MakeQzspFileSys() { return new QzspFileSys(); }
QzFileSys* MakeQuotaHomeFileSys() { return new QuotaHomeFileSys(); }
QzFileSys* MakeEncryptedFileSys() { return new EncryptedFileSys(); }

// Holds only function pointers, so no backend is constructed until a maker is called.
const QzFileSysMaker kMakers[] = {&MakeUnixFileSys, &MakeHomeFileSys, &MakeQzspFileSys,
                                  &MakeQuotaHomeFileSys, &MakeEncryptedFileSys};

}  // namespace

bool QzLocalFileSysInit(const TAV::CStringT<char>& sProfileFolder,
                        QzGetAccountManagerFunc pfnGetAccountManager, TavTermErr& err,
                        TAV::CStringT<char>& sErr) {
  // The null pointer is never read, because a count of 0 skips the loop over the extra makers.
  return QzLocalFileSysInit(sProfileFolder, pfnGetAccountManager, nullptr, 0, err, sErr);
}

bool QzLocalFileSysInit(const TAV::CStringT<char>& sProfileFolder,
                        QzGetAccountManagerFunc pfnGetAccountManager,
                        const QzFileSysMaker* apfnExtra, int nExtra, TavTermErr& err,
                        TAV::CStringT<char>& sErr) {
  // Taken from the table itself, so a maker added there is counted without another edit; five
  // entries now.
  constexpr int nOwn = static_cast<int>(sizeof(kMakers) / sizeof(kMakers[0]));
  // Must come before the copying below, which has no bounds check of its own.
  if (nExtra < 0 || nOwn + nExtra > kQzFileSysPlaces) {
    err = TavTErr_Failure;
    sErr.Format("too many file-system kinds: %d of %d places", nOwn + nExtra, kQzFileSysPlaces);
    return false;
  }
  // Slots past `nAll` stay null.
  QzFileSysMaker apfnAll[kQzFileSysPlaces] = {};
  int nAll = 0;
  for (int i = 0; i < nOwn; ++i) apfnAll[nAll++] = kMakers[i];
  // With two extra makers, they land at indexes 5 and 6 and `nAll` ends at 7.
  for (int i = 0; i < nExtra; ++i) apfnAll[nAll++] = apfnExtra[i];
  return FileSysLib::Init("QzLocalFileSysInit", sProfileFolder, pfnGetAccountManager, apfnAll, nAll,
                          err, sErr);
}

// local-fs-registry.cpp: the backends of this build, in registration order
// (local-fs-registry.h).
#include "backends/local/local-fs-registry.h"

#include "backends/encrypted/encrypted-file-sys.h"
#include "backends/local/home-file-sys.h"
#include "backends/local/quota-home-file-sys.h"
#include "backends/local/unix-file-sys.h"
#include "backends/qzsp/qzsp-file-sys.h"

namespace {

QzFileSys* MakeUnixFileSys() { return new UnixFileSys(); }
QzFileSys* MakeHomeFileSys() { return new HomeFileSys(); }
QzFileSys* MakeQzspFileSys() { return new QzspFileSys(); }
QzFileSys* MakeQuotaHomeFileSys() { return new QuotaHomeFileSys(); }
QzFileSys* MakeEncryptedFileSys() { return new EncryptedFileSys(); }

const QzFileSysMaker kMakers[] = {&MakeUnixFileSys, &MakeHomeFileSys, &MakeQzspFileSys,
                                  &MakeQuotaHomeFileSys, &MakeEncryptedFileSys};

}  // namespace

bool QzLocalFileSysInit(const TAV::CStringT<char>& sProfileFolder,
                        QzGetAccountManagerFunc pfnGetAccountManager, TavTermErr& err,
                        TAV::CStringT<char>& sErr) {
  return FileSysLib::Init("QzLocalFileSysInit", sProfileFolder, pfnGetAccountManager, kMakers,
                          static_cast<int>(sizeof(kMakers) / sizeof(kMakers[0])), err, sErr);
}

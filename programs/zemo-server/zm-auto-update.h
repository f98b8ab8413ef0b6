// zm-auto-update.h: the daemon's update check: the filler of the library's
// checker `CAutoUpdate` and product record `TavProductInfo` for this
// product (`ZmFillupAutoUpdate`), and `ZmCheckForUpdate`, the update source that start-up installs in
// `g_pZmUpdateCheck` (zm-server-update.h), which the maintenance node asks
// once an hour (zm-server-maint.h).
//
// The version file's address is the product's web site (the support
// ticket's product server: "https://my.zemo.net", or ZEMO_SUPPORT_SERVER)
// + "/zemo-version.txt", or + "/zemo-version-test.txt" while the registry
// value "ServerAutoUpdateTest" (HKEY_LOCAL_MACHINE "Software\Zemo\Zemo")
// is not 0. The product id is "zemo-linux": the version file's lines for
// the other platforms offer installers this system cannot run.
//
// `ZmCheckForUpdate` runs the
// version source `g_pAutoUpdateVersionSource`, which start-up sets to the
// web site's check (`TavAutoUpdateAskSite`: the update query, the version
// file's lines and the verdict); without one the check fails with kind 6
// and "GetVersion failed: no version source in this program" (the
// maintenance node logs it and leaves no note). Whatever a check offers,
// the self-update installs only a package that the configured product key
// signed, of this product's name and the offered version
// (zm-server-update.h).
//
// Thread-safety: a checker is one thread's; the hooks are atomics, set at
// start-up (or by a test) and read by the maintenance thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/services/tav-autoupdate.h"
#include "programs/zemo-server/zm-server-update.h"

// What answers the daemon's check for `au` (filled by `ZmFillupAutoUpdate`):
// sets the verdict, the offered version and the installer's address; false
// with the error when the version file could not be had or read. Null by
// default; start-up installs the web site's check (`TavAutoUpdateAskSite`),
// tests may install their own.
using CAutoUpdateVersionSource = bool (*)(CAutoUpdate& au, bool bVerbose,
                                          ICopyCallbacks* pCallbacks, TavTermErr& err,
                                          TAV::CStringT<char>& sErr);
extern std::atomic<CAutoUpdateVersionSource> g_pAutoUpdateVersionSource;

// Fills `info` for this program: version 2.6.4.4, the system's version
// numbers, "u" emptied, the signed-in account (`g_QzAcct_conn`), `sTag`,
// the language's two letters, the executable's name. `bUnused` has no
// effect.
void ZmFillProdInfo(TavProductInfo& info, bool bUnused, const TAV::CStringT<char>& sTag);
// Fills `au` for this product (file comment), the product record with the
// tag "-----".
void ZmFillupAutoUpdate(CAutoUpdate& au);

// The update source of the daemon (`ZmUpdateCheckFunc`): a fresh checker,
// `ZmFillupAutoUpdate`, `GetVersionFromSite` with `bTest`; a verdict to
// update becomes the offer (the new version's three numbers, the
// installer's address). False with the check's error.
bool ZmCheckForUpdate(bool bTest, ICopyCallbacks* pCallbacks, ZmUpdateOffer& offer, TavTermErr& err,
                      TAV::CStringT<char>& sErr);

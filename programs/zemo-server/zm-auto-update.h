// zm-auto-update.h: the daemon's update check: the checker record
// `CAutoUpdate` with the description of the running program
// (`TavProductInfo`), its filler for this product (`ZmFillupAutoUpdate`),
// and `ZmCheckForUpdate`, the update source that start-up installs in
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
// Asking the web site (`CAutoUpdate::GetVersionFromSite`: the update query,
// the version file's lines and the verdict) is not built yet: it runs the
// version source `g_pAutoUpdateVersionSource`, null by default, and without
// one the check fails with kind 6 and "GetVersion failed: no version
// source in this program" (the maintenance node logs it and leaves no
// note). Whatever a check offers, the self-update installs only a package
// that the configured product key signed (zm-server-update.h).
//
// Thread-safety: a checker is one thread's; the hooks are atomics, set at
// start-up (or by a test) and read by the maintenance thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "programs/zemo-server/zm-server-update.h"

// The running program as the update server is told of it. Strings start
// empty, numbers 0, flags false; the fields without a reader in this
// system travel in the update query as they are.
struct TavProductInfo {
  TAV::CStringT<char> m_sProductNameAU;    // update product id ("zemo-linux")
  int32_t m_aVersion[4] = {0, 0, 0, 0};    // the running version, most significant first
  int32_t m_aOsVersion[4] = {0, 0, 0, 0};  // platform number, system major, minor, patch
  TAV::CStringT<char> m_sField1A, m_sField2A, m_sField3A, m_sField4A;
  TAV::CStringT<char> m_sFieldNA, m_sFieldEA;
  TAV::CStringT<char> m_sFieldUA;           // emptied by the filler
  TAV::CStringT<char> m_sAcctUserIdA;       // the signed-in account's user id
  TAV::CStringT<char> m_sAcctDisplayNameA;  // its display name
  TAV::CStringT<char> m_sAcctEmailA;        // its e-mail
  TAV::CStringT<char> m_sFieldXA;           // the filler's tag ("-----")
  TAV::CStringT<char> m_sLanguageA;         // first two letters of the UI language
  TAV::CStringT<char> m_sExeNameA;          // the executable's name
  TAV::CStringT<char> m_sFieldMA;
  bool m_bField5 = false, m_bField6 = false;
  bool m_bFieldG = false, m_bFieldF = false;
  int32_t m_nFieldQ = 0;
  TAV::CStringT<char> m_sFieldCA;
};

// The update checker: filled, run once, dropped.
class CAutoUpdate {
 public:
  CAutoUpdate() { Init(true); }

  // Clears the verdict, the offered version, the insist level, the three
  // texts and the version file's address, and takes a fresh product record.
  void Init(bool bFirst);
  // One check: true when the version file was read; the verdict is then in
  // `m_bDoUpdate`, the offer in `m_aNewVersion` and `m_sInstallerUrlA`.
  // `bVerbose` asks for test versions. Runs the version source (file
  // comment); without one: false, kind 6, "GetVersion failed: no version
  // source in this program". A source's failure text gets the prefix
  // "GetVersion failed: " unless it has it.
  bool GetVersionFromSite(bool bVerbose, ICopyCallbacks* pCallbacks, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sCheckVersionUrlA;  // the version file's address, without query
  TavProductInfo m_prod_info;               // the running program
  bool m_bDoUpdate = false;                 // verdict: install the new version
  int32_t m_aNewVersion[3] = {0, 0, 0};     // the offered version
  TAV::CStringT<char> m_sVerTextA;          // the version line's text field
  TAV::CStringT<char> m_sUrl1A;             // its first address
  TAV::CStringT<char> m_sInstallerUrlA;     // the installer's address
  int32_t m_nInsistLevel = 0;               // how insistently to update
};

// What asks the web site for `au` (filled by `ZmFillupAutoUpdate`): sets
// the verdict, the offered version and the installer's address; false
// with the error when the version file could not be had or read.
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

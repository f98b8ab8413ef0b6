// tav-autoupdate.h: the update check: the description of the running
// program (`TavProductInfo`), the checker (`CAutoUpdate`) that asks the
// maker's web server for the product version file, and the two helpers
// that build the update query.
//
// A check sends the product record as one scrambled query argument
// ("<version file>?aaa=<letters>"), reads the version file's lines and
// leaves its verdict in the checker. Version file (one record a line,
// fields separated by white space):
//
//   ver12n <product> <from a-b-c> <to a-b-c> <new a-b-c> <text>
//          <insist interval> <insist level> <first address> [<installer address>]
//   client-info <anything>            (written to the log)
//
// A line applies when its product equals the checker's product id exactly
// and the running version's first three parts lie in [from, to). The first
// line that applies ends the walk; its insist level 1 or more (or a
// verbose check) makes the verdict "update". Nothing here installs
// anything: the program that runs the check decides what to do with the
// offer, and must check what it downloads itself.
//
// Usage:
//   CAutoUpdate au;
//   au.m_sCheckVersionUrlA = "https://example.net/zemo-version.txt";
//   au.m_prod_info.m_sProductNameAU = "zemo-linux";
//   if (!au.GetVersionFromSite(false, pCallbacks, err, sErr)) ...
//   if (au.m_bDoUpdate) ... au.m_aNewVersion, au.m_sInstallerUrlA
//
// Thread-safety: a checker is one thread's; only `ForceStop` may be called
// from another thread while a check runs. The free functions keep no state.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-conn.h"

// The running program as the update server is told of it. Strings start
// empty, numbers 0, flags false; the fields marked "further" have no
// reader in this system and travel in the update query as they are. The
// query key of each field is given in brackets.
struct TavProductInfo {
  TavProductInfo() = default;
  TavProductInfo(const TavProductInfo&) = default;
  // Copies every field; the source keeps its values.
  TavProductInfo& operator=(TavProductInfo&& other) { return *this = other; }
  TavProductInfo& operator=(const TavProductInfo&) = default;
  ~TavProductInfo() = default;

  TAV::CStringT<char> m_sProductNameAU;    // update product id; required by the check
  int32_t m_aVersion[4] = {0, 0, 0, 0};    // the running version, most significant first ["w"]
  int32_t m_aOsVersion[4] = {0, 0, 0, 0};  // platform number, system major, minor, patch
  TAV::CStringT<char> m_sField1A, m_sField2A, m_sField3A, m_sField4A;  // further ["1".."4"]
  TAV::CStringT<char> m_sFieldNA, m_sFieldEA;                          // further ["n", "e"]
  TAV::CStringT<char> m_sFieldUA;             // further; emptied by the filler ["u"]
  TAV::CStringT<char> m_sAcctUserIdA;         // the signed-in account's user id ["o"]
  TAV::CStringT<char> m_sAcctDisplayNameA;    // its display name ["k"]
  TAV::CStringT<char> m_sAcctEmailA;          // its e-mail ["j"]
  TAV::CStringT<char> m_sFieldXA;             // the filler's tag ("-----") ["x"]
  TAV::CStringT<char> m_sLanguageA;           // first two letters of the UI language ["l"]
  TAV::CStringT<char> m_sExeNameA;            // the executable's name ["z"]
  TAV::CStringT<char> m_sFieldMA;             // further ["m"]
  bool m_bField5 = false, m_bField6 = false;  // further ["5", "6"]
  bool m_bFieldG = false, m_bFieldF = false;  // further ["g", "f"]
  int32_t m_nFieldQ = 0;                      // further ["q"]
  TAV::CStringT<char> m_sFieldCA;             // further ["c"]
};

// The update query of `info` into `sOut` (replaced), texts inserted as
// they are, flags as 0 or 1:
// "u=%s&w=%d-%d-%d-%d&h=%d-%d-%d-%d&x=%s&o=%s&k=%s&j=%s&n=%s&e=%s&l=%s&c=%s
//  &z=%s&f=%d&g=%d&q=%d&m=%s&1=%s&2=%s&3=%s&4=%s&5=%d&6=%d"; "h" is the
// platform number and the system's major, minor and patch version of this
// machine (portable/sys/tav-os-info.h), not the record's copy.
void TavFillArgsFromProductInfo(const TavProductInfo& info, TAV::CStringT<char>& sOut);

// `sOut` = sUrl + "?aaa=" + the query scrambled into two upper-case ASCII
// letters per byte (no escaping needed). The server reverses it: byte b at
// index i becomes 'A' + (x >> 4) and 'A' + (x & 15) with
// x = b ^ (0x5A + 7 * i) mod 256.
void TavGarbleUrlArgs(const TAV::CStringT<char>& sUrl, const TAV::CStringT<char>& sArgs,
                      TAV::CStringT<char>& sOut);

// The update checker: filled, run once, dropped (`Init(false)` makes it
// reusable). Not copyable (it owns its connection).
class CAutoUpdate {
 public:
  CAutoUpdate() { Init(true); }
  CAutoUpdate(const CAutoUpdate&) = delete;
  CAutoUpdate& operator=(const CAutoUpdate&) = delete;

  // Clears the verdict, the offered version, the insist level, the three
  // texts and the version file's address, and takes a fresh product
  // record; with bFirst false also closes the connection silently.
  void Init(bool bFirst);
  // Aborts a running check's connection with the reason; the check then
  // fails with the connection's error. Any thread.
  void ForceStop(const char* pszReason) { m_Connection.DisconnectAbort(pszReason); }

  // One check: the version file is fetched (GET, one connection attempt,
  // every time-out 30 s) and its lines read (file comment). True when the
  // file was fetched and held at least one version line; the verdict is
  // then in `m_bDoUpdate` (set only for a line that applies, with insist
  // level 1 or more, or any level when `bVerbose`), with `m_nInsistLevel`,
  // `m_aNewVersion` and the texts of the product's last line read.
  // Failures: the download's kind and "GetVersion failed: " + its text;
  // kind 9 "AutoUpdate URL file did not parse: " + address (no version
  // line). `pCallbacks` may be null; when given it gets the log lines
  // (level 2) and the connection's stop checks. REQUIRES:
  // `m_sCheckVersionUrlA` and the product id set (a soft assertion
  // otherwise; the check then goes on and fails).
  bool GetVersionFromSite(bool bVerbose, ICopyCallbacks* pCallbacks, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sCheckVersionUrlA;  // the version file's address, without query
  TavProductInfo m_prod_info;               // the running program
  bool m_bDoUpdate = false;                 // verdict: install the new version
  int32_t m_aNewVersion[3] = {0, 0, 0};     // the offered version, from the last line read
  TavHttpConnection m_Connection;           // the connection the check runs on
  TAV::CStringT<char> m_sVerTextA;          // the product's last line: its text field
  TAV::CStringT<char> m_sUrl1A;             // the product's first line: its first address
  TAV::CStringT<char> m_sInstallerUrlA;     // the product's last line: the installer (may be empty)
  int32_t m_nInsistLevel = 0;               // insist level of the line that applied
};

// `au.GetVersionFromSite(...)` as a free function, for programs that
// choose their version source through a function pointer.
bool TavAutoUpdateAskSite(CAutoUpdate& au, bool bVerbose, ICopyCallbacks* pCallbacks,
                          TavTermErr& err, TAV::CStringT<char>& sErr);

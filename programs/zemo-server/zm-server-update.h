// zm-server-update.h: the daemon's self-update: from an offered download
// address to an installed package, with nothing run that the product's key
// did not sign.
//
// The update check (who offers a new version) is a hook, `g_pZmUpdateCheck`;
// no update source is installed by default, so the daemon then checks
// nothing. An offer is handled by `ZmHandleUpdateOffer`:
//
//   1. An address that does not end in ".deb" is only announced: it goes to
//      the note for a user interface (a web page to open).
//   2. Without the product's public key (`m_sKeyFile`, an OpenPGP keyring
//      such as `gpg --export` writes; none by default) the offer is only
//      announced and logged: nothing is downloaded, nothing installed. A
//      key file that is not a regular file owned by root (or this process's
//      user) and writable by no one else is refused the same way. A key is
//      never taken from the download.
//   3. The archive and its detached signature (address + ".sig") are
//      downloaded under the fixed names "zemo-update.deb" and
//      "zemo-update.deb.sig" into `m_sFolder`, a folder of mode 0700 owned
//      by this process's user (made when missing; refused when it is a link,
//      another user's, or cannot be made private). Each streams into its
//      file (mode 0600) through one buffer of `kZmUpdatePieceBytes`, never
//      held whole; one larger than its bound (`m_nMaxPackageBytes`,
//      `m_nMaxSignatureBytes`) is refused, by its length before a byte of
//      it is read, or as soon as it passes the bound.
//   4. `gpgv` checks the signature with the key file alone.
//   5. `dpkg-deb --field` must name our package (`m_sPackage`) and a
//      version whose first three numbers are the offered ones (any version
//      with `m_bForce`; the package and the signature are checked always).
//   6. Only then: with `m_bInstall` the install command runs (an argument
//      vector, never a shell; "{}" stands for the archive's path, which is
//      appended when no argument holds it; by default
//      the privileged helper's "/usr/lib/zemo/zemo-priv-helper
//      --silent-update {} {}.sig <key file>", which checks the package
//      once more and installs it with apt-get); without it the archive's path
//      becomes the note, for a user interface to offer.
// A refusal at any step deletes both files; nothing of them is run.
//
// Thread-safety: the functions keep no state; they run on the caller's
// thread and block for the downloads and the programs they run.
#pragma once

#include <atomic>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

// What an update check found.
struct ZmUpdateOffer {
  bool m_bNewer = false;             // a newer version exists
  int m_nVersion[4] = {0, 0, 0, 0};  // its numbers
  TAV::CStringT<char> m_sUrl;        // its download address
};

// An update check: fills `offer`; false with the error when the check
// failed. `bTest` asks for test versions.
using ZmUpdateCheckFunc = bool (*)(bool bTest, ICopyCallbacks* pCallbacks, ZmUpdateOffer& offer,
                                   TavTermErr& err, TAV::CStringT<char>& sErr);
// The update source; null (the default): the daemon checks nothing.
extern std::atomic<ZmUpdateCheckFunc> g_pZmUpdateCheck;

// The bounds of the two downloads, and the bytes a download holds at once.
inline constexpr int64_t kZmUpdateMaxPackageBytes = 512LL * 1024 * 1024;
inline constexpr int64_t kZmUpdateMaxSignatureBytes = 64 * 1024;
inline constexpr uint32_t kZmUpdatePieceBytes = 256 * 1024;

// How an offer is handled.
struct ZmUpdatePolicy {
  TAV::CStringT<char> m_sFolder;               // private folder of the downloads
  TAV::CStringT<char> m_sKeyFile;              // the product's keyring; empty: announce only
  std::vector<TAV::CStringT<char>> m_install;  // the install command; "{}" is the archive
  TAV::CStringT<char> m_sPackage = "zemo";     // the package the archive must hold
  bool m_bInstall = false;                     // run the install command (InstallNewVersion)
  bool m_bForce = false;                       // any version ("ServerAutoUpdateForce")
  int64_t m_nMaxPackageBytes = kZmUpdateMaxPackageBytes;      // the archive's bound
  int64_t m_nMaxSignatureBytes = kZmUpdateMaxSignatureBytes;  // the signature's bound
};

// What one download held in memory and wrote.
struct ZmDownloadInfo {
  int64_t m_nBytes = 0;         // body bytes written to the file
  uint32_t m_nBufferBytes = 0;  // the one buffer the body went through
  int64_t m_nBodyInMemory = 0;  // body bytes the HTTP transaction kept (none)
};

// Downloads `sUrl` (status 200 only) into a new file `sPath` of mode 0600
// (an existing one is refused), streaming the body through one buffer of
// `kZmUpdatePieceBytes`. A body longer than `nMaxBytes`: "cannot download
// <url>: larger than %lld bytes", refused by its Content-Length before any
// of it is read, or once that many have come. False, the file deleted,
// with "cannot download <url>: ..." (the HTTP failure, "status %d", the
// bound) or "cannot write <path>: ..."; `info` says what was held and
// written either way.
bool ZmDownloadToFile(const TAV::CStringT<char>& sUrl, const TAV::CStringT<char>& sPath,
                      int64_t nMaxBytes, ICopyCallbacks* pCallbacks, ZmDownloadInfo& info,
                      TavTermErr& err, TAV::CStringT<char>& sErr);

// The policy of the daemon with the profile folder `sProfile`: folder
// `sProfile` + "/update", the registry values "ServerAutoUpdateKeyFile"
// (the key file) and "ServerAutoUpdateCommand" (the install command, words
// split at blanks; empty: the default), "ServerAutoUpdateForce", and
// `bInstall`.
ZmUpdatePolicy ZmReadUpdatePolicy(const TAV::CStringT<char>& sProfile, bool bInstall);

enum class ZmUpdateResult {
  kAnnounced,  // the address became the note; nothing downloaded
  kOffered,    // verified archive kept; its path became the note
  kInstalled,  // verified and the install command exited 0
};

// Handles `offer` by `policy` (steps above). True with the result and, for
// kAnnounced and kOffered, the note for "ServerAutoUpdateInstall". False,
// both files deleted, with the refusal: "cannot prepare the update folder:
// ...", "cannot download ...",
// "signature check failed: ...", "not our package: ...", "wrong version:
// %s != %d.%d.%d", "install command failed: ...".
bool ZmHandleUpdateOffer(const ZmUpdateOffer& offer, const ZmUpdatePolicy& policy,
                         ICopyCallbacks* pCallbacks, ZmUpdateResult& result,
                         TAV::CStringT<char>& sNote, TavTermErr& err, TAV::CStringT<char>& sErr);

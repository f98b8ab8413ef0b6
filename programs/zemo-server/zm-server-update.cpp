// zm-server-update.cpp: download, verification and installation of an
// offered update package.
#include "programs/zemo-server/zm-server-update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "portable/formats/tav-registry.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-recv-body.h"
#include "portable/sys/tav-run-program.h"

using CStr = TAV::CStringT<char>;
using CArgs = TAV::CTavArray<CStr>;

// Turns an update offer into an announced address, a kept archive or an installed package.
// ZmHandleUpdateOffer leads: it screens the address and key file, prepares the folder, fetches
// archive and signature through ZmDownloadToFile, then has gpgv, dpkg-deb and perhaps an install
// command run through RunTool. The checks are chained, so the first failure stops the rest and its
// text travels back in sErr, prefixed on the way. The archive and signature have fixed names in
// the policy's folder, so two runs on the same folder must not overlap.
std::atomic<ZmUpdateCheckFunc> g_pZmUpdateCheck{nullptr};

namespace {

constexpr char16_t kRoot[] = u"HKEY_LOCAL_MACHINE";
constexpr char16_t kKey[] = u"Software\\Zemo\\Zemo";
constexpr int kToolLimitSec = 300;      // gpgv, dpkg-deb
constexpr int kInstallLimitSec = 1800;  // the install command

// The result of unlink is ignored because the file is often absent. A leftover that could not be
// removed shows up later, when CreateOwnerOnly refuses the name.
void DeleteQuietly(const CStr& sPath) { unlink(sPath.GetRawString()); }

// Returns false so that a failing check can set both error values and leave in one statement.
bool Refuse(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// The words of `s` between the characters of `pszDelims`, empty ones skipped.
std::vector<CStr> SplitAt(const CStr& s, const char* pszDelims) {
  std::vector<CStr> words;
  int i = 0;
  // Tokenize moves i past each word and makes it negative at the end, which stops the loop. "a  b"
  // split at blanks gives "a" and "b".
  while (i >= 0) {
    CStr sWord = s.Tokenize(pszDelims, i);
    if (!sWord.IsEmpty()) words.push_back(sWord);
  }
  return words;
}

bool EndsWith(const CStr& s, const char* pszEnd) {
  const int n = static_cast<int>(strlen(pszEnd));
  return s.GetLength() >= n && s.Right(n) == pszEnd;
}

// The folder exists, is a directory (not a link), ours, and private.
bool PreparePrivateFolder(const CStr& sFolder, TavTermErr& err, CStr& sErr) {
  // An existing folder is no error yet; the tests below decide whether it may be used.
  if (mkdir(sFolder.GetRawString(), 0700) != 0 && errno != EEXIST)
    return Refuse(err, sErr, sFolder + ": " + strerror(errno));
  struct stat st {};
  // lstat looks at the name itself, so a link to a directory fails the S_ISDIR test instead of
  // being followed.
  if (lstat(sFolder.GetRawString(), &st) != 0)
    return Refuse(err, sErr, sFolder + ": " + strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return Refuse(err, sErr, sFolder + ": not a folder of this user");
  // 077 covers the group and other bits: 0755 leaves 055 and is tightened to 0700, while 0700
  // leaves 0 and needs no chmod.
  if ((st.st_mode & 077) != 0 && chmod(sFolder.GetRawString(), 0700) != 0)
    return Refuse(err, sErr, sFolder + ": " + strerror(errno));
  return true;
}

// A key file that someone else could have replaced is no key.
bool CheckKeyFile(const CStr& sPath, CStr& sWhy) {
  struct stat st {};
  if (stat(sPath.GetRawString(), &st) != 0) {
    sWhy = sPath + ": " + strerror(errno);
    return false;
  }
  // 022 covers the write bits of group and others: a key file of mode 0644 leaves 0 and passes,
  // 0664 leaves 020 and is refused.
  if (!S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != geteuid()) ||
      (st.st_mode & 022) != 0) {
    sWhy = sPath + ": not a regular file that only its owner (root) can change";
    return false;
  }
  return true;
}

// A new owner-only file; an existing one (or a link) is refused.
bool CreateOwnerOnly(const CStr& sPath, int& fd, TavTermErr& err, CStr& sErr) {
  // O_EXCL makes open fail when the name exists, so callers must delete leftovers first. O_CLOEXEC
  // keeps the descriptor out of programs started meanwhile. On failure fd is negative, which tells
  // ZmDownloadToFile that it has no file of its own.
  fd = open(sPath.GetRawString(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) return true;
  return Refuse(err, sErr, "cannot write " + sPath + ": " + strerror(errno));
}

bool WriteAll(int fd, const unsigned char* p, uint32_t n, const CStr& sPath, TavTermErr& err,
              CStr& sErr) {
  // write may take less than it was given: if 100000 of 262144 bytes go out, p moves on by 100000
  // and 162144 remain. An interrupted call is repeated; a result of 0 counts as a failure, so the
  // loop cannot spin.
  while (n > 0) {
    const ssize_t k = write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return Refuse(err, sErr, "cannot write " + sPath + ": " + strerror(errno));
    p += k;
    n -= static_cast<uint32_t>(k);
  }
  return true;
}

CStr TooLarge(const CStr& sUrl, int64_t nMaxBytes) {
  return CStr().Format("cannot download %s: larger than %lld bytes", sUrl.GetRawString(),
                       static_cast<long long>(nMaxBytes));
}

// The response's head on `conn`, its body left on the connection.
bool ReceiveHead(const CStr& sUrl, int64_t nMaxBytes, TavHttpConnection& conn, TavHttpTxn& txn,
                 ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  TavHttpConnectoid target;
  target.m_sUrlA = sUrl;
  txn.m_sMethodA = "GET";
  // Leaves the body to be fetched with RecvBodyBuf, so that StreamBody can pass it on in pieces.
  txn.m_nRespBodyMode = TavBody_CallSeq;
  if (!TavHttpOpenConn(target, conn, txn, pCallbacks, err, sErr) ||
      !TavHttpSendReceive(conn, txn, err, sErr)) {
    sErr = "cannot download " + sUrl + ": " + sErr;
    return false;
  }
  if (txn.m_nStatus != 200)
    return Refuse(
        err, sErr,
        CStr().Format("cannot download %s: status %d", sUrl.GetRawString(), txn.m_nStatus));
  // The declared length only spares a pointless transfer; StreamBody counts the bytes that really
  // arrive.
  if (txn.m_nRespBodyLen > nMaxBytes) return Refuse(err, sErr, TooLarge(sUrl, nMaxBytes));
  return true;
}

// The body, piece by piece, into `fd`; no more than `nMaxBytes`.
bool StreamBody(const CStr& sUrl, const CStr& sPath, int64_t nMaxBytes, TavHttpConnection& conn,
                TavHttpTxn& txn, int fd, ZmDownloadInfo& info, TavTermErr& err, CStr& sErr) {
  std::vector<unsigned char> buf(kZmUpdatePieceBytes);
  info.m_nBufferBytes = static_cast<uint32_t>(buf.size());
  for (;;) {
    uint32_t nPlaced = 0;
    if (!txn.RecvBodyBuf(conn, buf.data(), static_cast<uint32_t>(buf.size()), nPlaced, err, sErr)) {
      sErr = "cannot download " + sUrl + ": " + sErr;
      return false;
    }
    // Success with nothing placed marks the end of the body.
    if (nPlaced == 0) return true;
    // Tested before writing, so the file never grows past the bound. With a bound of 65536 and
    // 60000 bytes written, a piece of 6000 would make 66000 and is refused; reaching exactly 65536
    // is allowed.
    if (info.m_nBytes + nPlaced > nMaxBytes) return Refuse(err, sErr, TooLarge(sUrl, nMaxBytes));
    if (!WriteAll(fd, buf.data(), nPlaced, sPath, err, sErr)) return false;
    info.m_nBytes += nPlaced;
  }
}

// Runs a tool; true when it exited 0; its output in `sOut`.
bool RunTool(const CArgs& args, int nLimitSec, CStr& sOut, TavTermErr& err, CStr& sErr) {
  TavRunOptions opts;
  opts.nLimitSec = nLimitSec;
  int nStatus = 0;
  // There are two ways to fail: the program could not be run, with the error of TavRunProgram, or
  // it exited non-zero, with its output put into the message.
  if (!TavRunProgram(args, opts, nStatus, &sOut, err, sErr)) return false;
  sOut.TrimRight();
  if (nStatus != 0)
    return Refuse(err, sErr,
                  CStr().Format("%s exited with status %d: %s", args[0].GetRawString(), nStatus,
                                sOut.GetRawString()));
  return true;
}

bool VerifySignature(const ZmUpdatePolicy& policy, const CStr& sDeb, const CStr& sSig,
                     TavTermErr& err, CStr& sErr) {
  CArgs args;
  for (const char* psz : {"/usr/bin/gpgv", "--homedir"}) args.Add(psz);
  args.Add(policy.m_sFolder);
  args.Add("--keyring");
  args.Add(policy.m_sKeyFile);
  // Ends the options, so that the paths after it cannot be read as such. gpgv expects the
  // signature first and the signed file second.
  args.Add("--");
  args.Add(sSig);
  args.Add(sDeb);
  CStr sOut;
  if (RunTool(args, kToolLimitSec, sOut, err, sErr)) return true;
  sErr = "signature check failed: " + sErr;
  return false;
}

// The leading numbers of a Debian version ("1:2.6.5-1" -> 2, 6, 5).
void ParseVersion(CStr sVersion, int nOut[3]) {
  // A number that is not there stays -1, so "2.7" gives 2, 7, -1 and does not match an offered
  // 2.7.0.
  nOut[0] = nOut[1] = nOut[2] = -1;
  const int nColon = sVersion.Find(':');
  if (nColon >= 0) sVersion = sVersion.Mid(nColon + 1);
  const char* p = sVersion.GetRawString();
  for (int i = 0; i < 3 && isdigit(static_cast<unsigned char>(*p)); ++i) {
    // Digits are taken only while n is below 100000, so n ends at 999999 at most and cannot
    // overflow.
    int n = 0;
    while (isdigit(static_cast<unsigned char>(*p)) && n < 100000) n = n * 10 + (*p++ - '0');
    nOut[i] = n;
    if (*p != '.') break;
    ++p;
  }
}

bool CheckPackage(const ZmUpdateOffer& offer, const ZmUpdatePolicy& policy, const CStr& sDeb,
                  TavTermErr& err, CStr& sErr) {
  CArgs args;
  for (const char* psz : {"/usr/bin/dpkg-deb", "--field"}) args.Add(psz);
  args.Add(sDeb);
  args.Add("Package");
  args.Add("Version");
  CStr sOut;
  if (!RunTool(args, kToolLimitSec, sOut, err, sErr)) {
    sErr = "not our package: " + sErr;
    return false;
  }
  CStr sPackage, sVersion;
  // Asked for two fields, dpkg-deb prints each with its name in front. Both prefixes are 9
  // characters long. If the package line is absent, sPackage stays empty and the name test below
  // refuses it.
  for (const CStr& sLine : SplitAt(sOut, "\r\n")) {
    if (sLine.Left(9) == "Package: ") sPackage = sLine.Mid(9);
    if (sLine.Left(9) == "Version: ") sVersion = sLine.Mid(9);
  }
  sPackage.TrimRight();
  sVersion.TrimRight();
  if (sPackage != policy.m_sPackage) return Refuse(err, sErr, "not our package: " + sPackage);
  int nVer[3];
  ParseVersion(sVersion, nVer);
  // Placed after the name test, so that force waives the version comparison and nothing else.
  if (policy.m_bForce) return true;
  // The fourth number of the offer is not compared.
  for (int i = 0; i < 3; ++i) {
    if (nVer[i] != offer.m_nVersion[i])
      return Refuse(err, sErr,
                    CStr().Format("wrong version: %s != %d.%d.%d", sVersion.GetRawString(),
                                  offer.m_nVersion[0], offer.m_nVersion[1], offer.m_nVersion[2]));
  }
  return true;
}

bool Install(const ZmUpdatePolicy& policy, const CStr& sDeb, TavTermErr& err, CStr& sErr) {
  CArgs args;
  bool bHasPath = false;
  if (policy.m_install.empty()) {
    // The privileged helper checks the package again (signature, name, a
    // newer version) and installs it with apt-get in a private folder.
    for (const char* psz : {"/usr/lib/zemo/zemo-priv-helper", "--silent-update", "{}"}) {
      args.Add(psz);
    }
    args.Add(sDeb + ".sig");
    args.Add(policy.m_sKeyFile);
  } else {
    for (const CStr& sWord : policy.m_install) args.Add(sWord);
  }
  // Only an argument that is exactly "{}" is replaced, in the default and the configured command
  // alike. A configured "dpkg -i" holds none, so the archive's path is added as its last argument.
  for (size_t i = 0; i < args.GetCount(); ++i) {
    if (args[i] == "{}") {
      args[i] = sDeb;
      bHasPath = true;
    }
  }
  if (!bHasPath) args.Add(sDeb);
  CStr sOut;
  if (RunTool(args, kInstallLimitSec, sOut, err, sErr)) return true;
  sErr = "install command failed: " + sErr;
  return false;
}

}  // namespace

bool ZmDownloadToFile(const CStr& sUrl, const CStr& sPath, int64_t nMaxBytes,
                      ICopyCallbacks* pCallbacks, ZmDownloadInfo& info, TavTermErr& err,
                      CStr& sErr) {
  info = ZmDownloadInfo();
  TavHttpConnection conn;
  TavHttpTxn txn;
  int fd = -1;
  // The order matters: the file is created only after the head was accepted, so a refused response
  // leaves nothing on disk.
  bool bOk = ReceiveHead(sUrl, nMaxBytes, conn, txn, pCallbacks, err, sErr) &&
             CreateOwnerOnly(sPath, fd, err, sErr) &&
             StreamBody(sUrl, sPath, nMaxBytes, conn, txn, fd, info, err, sErr);
  info.m_nBodyInMemory = txn.m_sRecvBodyStrA.GetLength();
  // A write error may surface only at close, so a failed close fails the download. It is reported
  // only if all went well before, which keeps the first error.
  if (fd >= 0 && close(fd) != 0 && bOk)
    bOk = Refuse(err, sErr, "cannot write " + sPath + ": " + strerror(errno));
  // A body not read to its end leaves the connection unusable: closed.
  TavHttpRecvBodyClose(conn, txn);
  // With fd still negative, whatever is at sPath was not made by this call and is left alone.
  if (!bOk && fd >= 0) DeleteQuietly(sPath);
  return bOk;
}

ZmUpdatePolicy ZmReadUpdatePolicy(const CStr& sProfile, bool bInstall) {
  ZmUpdatePolicy policy;
  policy.m_sFolder = sProfile + "/update";
  policy.m_bInstall = bInstall;
  TavGetKeyValueSilent(policy.m_sKeyFile, kRoot, kKey, u"ServerAutoUpdateKeyFile");
  CStr sCommand;
  TavGetKeyValueSilent(sCommand, kRoot, kKey, u"ServerAutoUpdateCommand");
  // Quotes have no meaning here, so an argument cannot contain a blank. An empty value gives no
  // words, which makes Install use its default command.
  policy.m_install = SplitAt(sCommand, " \t");
  policy.m_bForce = TavGetIntValueSilent(kRoot, kKey, u"ServerAutoUpdateForce", 0) != 0;
  return policy;
}

bool ZmHandleUpdateOffer(const ZmUpdateOffer& offer, const ZmUpdatePolicy& policy,
                         ICopyCallbacks* pCallbacks, ZmUpdateResult& result, CStr& sNote,
                         TavTermErr& err, CStr& sErr) {
  // Preset for the early returns below: an address of another kind or an unusable key file is not
  // an error but leaves the offer announced, with its address as the note.
  result = ZmUpdateResult::kAnnounced;
  sNote = offer.m_sUrl;
  CStr sWhy;
  if (!EndsWith(offer.m_sUrl, ".deb")) return true;
  if (policy.m_sKeyFile.IsEmpty() || !CheckKeyFile(policy.m_sKeyFile, sWhy)) return true;
  if (!PreparePrivateFolder(policy.m_sFolder, err, sErr)) {
    sErr = "cannot prepare the update folder: " + sErr;
    return false;
  }
  const CStr sDeb = policy.m_sFolder + "/zemo-update.deb";
  const CStr sSig = sDeb + ".sig";
  // Files of an earlier run, such as an archive kept as kOffered, must go first because
  // CreateOwnerOnly refuses existing names.
  DeleteQuietly(sDeb);
  DeleteQuietly(sSig);
  ZmDownloadInfo info;
  bool bOk = ZmDownloadToFile(offer.m_sUrl, sDeb, policy.m_nMaxPackageBytes, pCallbacks, info, err,
                              sErr) &&
             ZmDownloadToFile(offer.m_sUrl + ".sig", sSig, policy.m_nMaxSignatureBytes, pCallbacks,
                              info, err, sErr) &&
             VerifySignature(policy, sDeb, sSig, err, sErr) &&
             CheckPackage(offer, policy, sDeb, err, sErr);
  // The archive stays on disk because the note points to it; the signature has done its work.
  if (bOk && !policy.m_bInstall) {
    result = ZmUpdateResult::kOffered;
    sNote = sDeb;
    DeleteQuietly(sSig);
    return true;
  }
  if (bOk) bOk = Install(policy, sDeb, err, sErr);
  // Reached after a failure as well as after an installation, so neither file outlives the call on
  // these paths.
  DeleteQuietly(sDeb);
  DeleteQuietly(sSig);
  // On failure result and sNote still hold the announced values set at the top, so callers must
  // test the return value first.
  if (!bOk) return false;
  result = ZmUpdateResult::kInstalled;
  sNote.Empty();
  return true;
}

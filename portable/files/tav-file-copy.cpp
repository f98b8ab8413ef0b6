// tav-file-copy.cpp: copying a file, moving an item and copying a folder
// tree (tav-file-ops.h). A move is a rename; across volumes a file is
// copied and its source removed, while a folder is refused (a tree copy
// that fails halfway would leave two halves).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-folder-make.h"

using CStr = TAV::CStringT<char>;

namespace {

// Returns the system text and sets `err` to the matching kind. The errno comes in as an argument,
// so a caller can save it first or pass a code of its own choice.
CStr SysText(int nErrno, TavTermErr& err) {
  return GetSysErr(static_cast<unsigned int>(nErrno), err);
}

// Copies the open source to the open destination in 32 KiB blocks.
bool CopyBytes(int fdIn, int fdOut, const CStr& sSrc, const CStr& sDest, int64_t& nCopied,
               TavTermErr& err, CStr& sErr) {
  static const size_t kBlock = 32768;
  char buf[kBlock];
  for (;;) {
    ssize_t n = read(fdIn, buf, kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      CStr sSys = SysText(errno, err);
      sErr.Format("cannot read file %s: %s", sSrc.GetRawString(), sSys.GetRawString());
      return false;
    }
    if (n == 0) return true;
    ssize_t nDone = 0;
    // write may take less than asked: if it takes 20000 of 32768 bytes, the next turn sends the
    // remaining 12768 from buf + 20000.
    while (nDone < n) {
      ssize_t w = write(fdOut, buf + nDone, static_cast<size_t>(n - nDone));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // A write that returns 0 sets no errno, so a full disk is reported in its place.
        CStr sSys = SysText(w < 0 ? errno : ENOSPC, err);
        sErr.Format("cannot write file %s: %s", sDest.GetRawString(), sSys.GetRawString());
        return false;
      }
      nDone += w;
    }
    // Added only once the whole block is written; a block that fails halfway is not counted.
    nCopied += n;
  }
}

void Report(ICopyCallbacks* pCallbacks, eLogLevel nLevel, const CStr& sText) {
  if (pCallbacks != nullptr) pCallbacks->cbLog(nLevel, sText, nullptr);
}

}  // namespace

bool QzCopyFile(const CStr& sSrc, const CStr& sDest, bool bOverwrite, int64_t& nCopied,
                TavTermErr& err, CStr& sErr) {
  nCopied = 0;
  // The source is opened first, so a source that cannot be read neither creates nor truncates the
  // destination.
  int fdIn = open(sSrc.GetRawString(), O_RDONLY | O_CLOEXEC);
  if (fdIn < 0) {
    CStr sSys = SysText(errno, err);
    sErr.Format("cannot open file %s for read: %s", sSrc.GetRawString(), sSys.GetRawString());
    return false;
  }
  // Without overwrite the destination is made anew: O_EXCL also refuses a
  // link planted at its place.
  int nFlags = O_WRONLY | O_CREAT | O_CLOEXEC | (bOverwrite ? O_TRUNC : O_EXCL);
  // The umask applies to 0666 and the source's mode is not carried over. An existing file that is
  // overwritten keeps its own mode.
  int fdOut = open(sDest.GetRawString(), nFlags, 0666);
  if (fdOut < 0) {
    CStr sSys = SysText(errno, err);
    sErr.Format("cannot open file %s for write: %s", sDest.GetRawString(), sSys.GetRawString());
    close(fdIn);
    return false;
  }
  bool bOk = CopyBytes(fdIn, fdOut, sSrc, sDest, nCopied, err, sErr);
  // By now the bytes are all copied, so a failed close of the source leaves only a note in sErr:
  // the result stays true and err is not touched.
  if (close(fdIn) != 0 && bOk) {
    TavTermErr errClose;
    sErr = CStr("close source file error: ") + SysText(errno, errClose);
  }
  // Some file systems report a failed write only at close, so this turns a copy that looked
  // complete into a failure. With bOk false the earlier error is kept.
  if (close(fdOut) != 0 && bOk) {
    CStr sSys = SysText(errno, err);
    sErr.Format("cannot close file %s: %s", sDest.GetRawString(), sSys.GetRawString());
    return false;
  }
  return bOk;
}

bool QzCopyFileBodyOnly(const CStr& sSrc, const CStr& sDest, TavTermErr& err, CStr& sErr) {
  CTavHandle hIn, hOut;
  if (!QzOpenLocalFileForRead(sSrc, hIn, err, sErr)) return false;
  // Opened after the source, so a source that cannot be opened leaves the destination alone.
  if (!QzOpenLocalFileForWrite(sDest, false, QzAttr_UnixBits | 0644, hOut, err, sErr)) return false;
  static const uint32_t kBlock = 262144;
  TAV::CTavArray<unsigned char> buf;
  if (!buf.SetCount(kBlock)) {
    err = TavTErr_Failure;
    sErr = "cannot read file: out of memory";
    return false;
  }
  for (;;) {
    uint32_t nRead = 0;
    if (!QzReadLocalFile(hIn, buf.GetData(), kBlock, nRead, err, sErr)) {
      sErr.Insert(0, "cannot read file: ");
      return false;
    }
    if (nRead == 0) return true;
    if (!QzWriteLocalFile(hOut, buf.GetData(), nRead, err, sErr)) {
      sErr.Insert(0, "cannot write file: ");
      return false;
    }
  }
}

namespace {

bool MoveItem(const CStr& sSrc, const CStr& sDest, bool bFolder, TavTermErr& err, CStr& sErr) {
  // bFolder chooses only the wording of the error; whether the item really is a folder is asked
  // from lstat below.
  const char* pszFmt =
      bFolder ? "cannot move folder: %s -> %s: %s" : "cannot move file: %s -> %s: %s";
  // Runs at most twice: the permission branch is the only one that continues, and only while nTry
  // is 0. A second EACCES falls through to the EXDEV test and returns with the rename's error.
  for (int nTry = 0;; ++nTry) {
    if (rename(sSrc.GetRawString(), sDest.GetRawString()) == 0) return true;
    // Saved at once, because the calls that build the message may change errno while the tests
    // below still need it.
    int nErrno = errno;
    CStr sSys = SysText(nErrno, err);
    sErr.Format(pszFmt, sSrc.GetRawString(), sDest.GetRawString(), sSys.GetRawString());
    if (nErrno == ENOTEMPTY) {
      err = TavTErr_AlreadyExists;
      return false;
    }
    if ((nErrno == EACCES || nErrno == EPERM) && nTry == 0) {
      // Separate variables keep the rename's text in sErr, so the failed repair can be added
      // behind it.
      TavTermErr errFix;
      CStr sFix;
      if (!QzMakeWritable(sSrc, errFix, sFix) || !QzMakeWritable(sDest, errFix, sFix)) {
        err = errFix;
        sErr += CStr("; fixing permissions: ") + sFix;
        return false;
      }
      continue;
    }
    if (nErrno != EXDEV) return false;
    struct stat st;
    if (lstat(sSrc.GetRawString(), &st) != 0) {
      CStr sStat = SysText(errno, err);
      sErr = CStr("cannot move file, stat source: ") + sStat;
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      sErr = "cannot move directory due to EXDEV";
      return false;
    }
    int64_t nCopied = 0;
    // Overwrites because the rename it stands in for would also have replaced an existing file.
    if (!QzCopyFile(sSrc, sDest, true, nCopied, err, sErr)) return false;
    // Reached only after the destination was written and closed without error. If the removal
    // fails, both files remain and the move counts as failed.
    if (unlink(sSrc.GetRawString()) != 0) {
      CStr sDel = SysText(errno, err);
      sErr = CStr("cannot move file, deleting source: ") + sDel;
      return false;
    }
    return true;
  }
}

}  // namespace

bool QzMoveFile(const CStr& sSrc, const CStr& sDest, TavTermErr& err, CStr& sErr) {
  return MoveItem(sSrc, sDest, false, err, sErr);
}

bool QzMoveFolder(const CStr& sSrc, const CStr& sDest, ICopyCallbacks*, TavTermErr& err,
                  CStr& sErr) {
  return MoveItem(sSrc, sDest, true, err, sErr);
}

namespace {

// A symbolic link whose final target is a regular file: copied as bytes.
bool IsLinkToFile(const CStr& sPath, bool& bLink) {
  struct stat st;
  // The result and bLink together tell three cases apart: both true for a link to a regular file,
  // only bLink for a link to a folder or to nothing, both false for an item that is no link.
  bLink = lstat(sPath.GetRawString(), &st) == 0 && S_ISLNK(st.st_mode);
  return bLink && stat(sPath.GetRawString(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CopyFilesOf(const CStr& sSrc, const CStr& sDest, const CStr& sMask, bool bOverwrite,
                 ICopyCallbacks* pCallbacks, int64_t& nCopied, TavTermErr& err, CStr& sErr) {
  TAV::CTavList<CStr> names;
  if (!QzListDirFiles(sSrc, sMask, true, false, false, names, err, sErr)) {
    sErr.Insert(0, "QzCopyFolder: list source files: ");
    return false;
  }
  for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr;) {
    const CStr& sName = names.GetNext(pos);
    CStr sFrom = sSrc + "/" + sName, sTo = sDest + "/" + sName;
    bool bLink = false;
    if (!IsLinkToFile(sFrom, bLink) && bLink) continue;  // made again in the folder pass
    // QzCopyFile sets its counter to 0 at the start, so each file needs its own; passing nCopied
    // would wipe the running total.
    int64_t nFile = 0;
    if (!QzCopyFile(sFrom, sTo, bOverwrite, nFile, err, sErr)) {
      Report(pCallbacks, 3, "Error Copying File '" + sFrom + "' to '" + sTo + "': " + sErr);
      sErr.Insert(0, "QzCopyFolder: copy file: ");
      return false;
    }
    nCopied += nFile;
    Report(pCallbacks, 3, "Copied File '" + sFrom + "' to '" + sTo + "'");
  }
  return true;
}

// Makes the link at `sTo` again with the target text of `sFrom`.
bool CopyLink(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  char buf[4097];
  // readlink adds no ending zero, so one byte of the buffer is held back for it.
  ssize_t n = readlink(sFrom.GetRawString(), buf, sizeof(buf) - 1);
  if (n >= 0) {
    buf[n] = 0;
    // Anything already at sTo is kept and counts as success, even if it is a link with another
    // target.
    if (symlink(buf, sTo.GetRawString()) == 0 || errno == EEXIST) return true;
  }
  CStr sSys = SysText(errno, err);
  sErr.Format("cannot copy link %s: %s", sFrom.GetRawString(), sSys.GetRawString());
  return false;
}

}  // namespace

// Files come first, then sub-folders by recursion. nCopied is only added to, since all levels
// share it, so the caller must give it a starting value. A failure stops the copy and leaves in
// place what was made so far.
bool QzCopyFolder(const CStr& sSrc, const CStr& sDest, const CStr& sMask, bool bOverwrite,
                  uint32_t dwFolderAttrs, ICopyCallbacks* pCallbacks, int64_t& nCopied,
                  TavTermErr& err, CStr& sErr) {
  // An existing destination is accepted, so the tree is merged into it.
  if (!QzMakeFolder(sDest, dwFolderAttrs, err, sErr) && err != TavTErr_AlreadyExists) return false;
  if (!CopyFilesOf(sSrc, sDest, sMask, bOverwrite, pCallbacks, nCopied, err, sErr)) return false;
  TAV::CTavList<CStr> names;
  if (!QzListDirFiles(sSrc, CStr(), false, true, false, names, err, sErr)) {
    sErr.Insert(0, "QzCopyFolder: list source folders: ");
    return false;
  }
  for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr;) {
    const CStr& sName = names.GetNext(pos);
    CStr sFrom = sSrc + "/" + sName, sTo = sDest + "/" + sName;
    bool bLink = false;
    if (IsLinkToFile(sFrom, bLink)) continue;  // copied in the file pass
    // Such links are made again and not followed, so a link pointing back up the tree cannot make
    // the recursion endless.
    if (bLink) {
      if (!CopyLink(sFrom, sTo, err, sErr)) {
        Report(pCallbacks, 3, "Error Copying Link '" + sFrom + "': " + sErr);
        sErr.Insert(0, "QzCopyFolder: copy link: ");
        return false;
      }
      continue;
    }
    if (!QzMakeFolder(sTo, dwFolderAttrs, err, sErr) && err != TavTErr_AlreadyExists) {
      sErr.Insert(0, "QzCopyFolder: making dest folder: ");
      Report(pCallbacks, 3, "Error Making Folder '" + sTo + "': " + sErr);
      return false;
    }
    Report(pCallbacks, 3, "Created Folder '" + sTo + "'");
    // The call tries to make sTo again and gets past that through the AlreadyExists test at its
    // top. sMask is not handed down: it selects files of the top folder only.
    if (!QzCopyFolder(sFrom, sTo, CStr(), bOverwrite, dwFolderAttrs, pCallbacks, nCopied, err,
                      sErr)) {
      return false;
    }
  }
  return true;
}

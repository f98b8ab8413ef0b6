// tav-ext-attr.cpp: extended attributes of one local item, huge-folder
// balancing and file checksums (tav-ext-attr.h).
#include "portable/files/tav-ext-attr.h"

#include <sys/xattr.h>

#include <cerrno>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/files/tav-auto-counter.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-folder-make.h"

using CStr = TAV::CStringT<char>;

// Counts only callers that reach Attach in TavGetPathInHugeFolderAutoBalance; one that passes
// bAlwaysBalance skips it, so it is neither counted nor holds others back.
int32_t g_nInHugeFolderAutoBalancing = 0;

namespace {

// Reads errno, so it must run straight after the failed call, before anything else can change it.
// The result is false in every case, which lets callers return it directly; `pszFmt` takes the
// path first and the system text second.
bool SysFail(const char* pszFmt, const CStr& sPath, TavTermErr& err, CStr& sErr) {
  CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
  sErr.Format(pszFmt, sPath.GetRawString(), sSys.GetRawString());
  return false;
}

}  // namespace

bool QzListExtAttr(const CStr& sPath, TAV::CTavList<CStr>& names, TavTermErr& err, CStr& sErr) {
  names.RemoveAll();
  for (;;) {
    // A null buffer of size 0 only asks for the size. The list can change before the second call,
    // hence the loop.
    ssize_t nSize = llistxattr(sPath.GetRawString(), nullptr, 0);
    if (nSize < 0) return SysFail("cannot get size of attributes list %s: %s", sPath, err, sErr);
    // Must return here: a second call with size 0 would be another size query, not a read.
    if (nSize == 0) return true;
    TAV::CTavArray<char> buf;
    buf.SetCount(static_cast<size_t>(nSize));
    ssize_t nGot = llistxattr(sPath.GetRawString(), buf.GetData(), buf.GetCount());
    if (nGot < 0 && errno == ERANGE) continue;  // the list grew meanwhile
    if (nGot < 0) return SysFail("cannot get of attributes list %s: %s", sPath, err, sErr);
    // The kernel returns the names back to back, each ended by a zero byte. For "user.a" and
    // "user.bc" nGot is 15 and i goes 0, 7, 15, the + 1 stepping over the zero.
    for (ssize_t i = 0; i < nGot;) {
      CStr sName(buf.GetData() + i);
      names.AddTail(sName);
      i += sName.GetLength() + 1;
    }
    return true;
  }
}

bool QzGetExtAttr(const CStr& sPath, const CStr& sName, CTavBlob& value, TavTermErr& err,
                  CStr& sErr) {
  for (;;) {
    ssize_t nSize = lgetxattr(sPath.GetRawString(), sName.GetRawString(), nullptr, 0);
    if (nSize < 0) return SysFail("cannot get attribute %s: %s", sPath, err, sErr);
    uint8_t* p = value.SetLen(static_cast<int>(nSize));
    ssize_t nGot =
        lgetxattr(sPath.GetRawString(), sName.GetRawString(), p, static_cast<size_t>(nSize));
    // The value grew between the two calls and no longer fits, so the size is asked for again.
    if (nGot < 0 && errno == ERANGE) continue;
    if (nGot < 0) return SysFail("cannot get attribute %s: %s", sPath, err, sErr);
    // The value may also have shrunk since the size query, so the length is set again from the
    // bytes really read.
    value.SetLenCopy(static_cast<int>(nGot));
    return true;
  }
}

bool QzSetExtAttr(const CStr& sPath, const CStr& sName, const CTavBlob& value, TavTermErr& err,
                  CStr& sErr) {
  // Flags 0 means neither create-only nor replace-only, so an existing attribute is no error and
  // neither is a new one.
  if (lsetxattr(sPath.GetRawString(), sName.GetRawString(), value.GetData(), value.GetLength(),
                0) == 0) {
    return true;
  }
  return SysFail("cannot setxattr %s: %s", sPath, err, sErr);
}

bool QzRemoveExtAttr(const CStr& sPath, const CStr& sName, TavTermErr& err, CStr& sErr) {
  // Removing an attribute the item does not have is a failure too, since the kernel reports it as
  // an error.
  if (lremovexattr(sPath.GetRawString(), sName.GetRawString()) == 0) return true;
  return SysFail("cannot removexattr %s: %s", sPath, err, sErr);
}

namespace {

// folder/XY, the sub-folder of a name of 3 bytes or more.
CStr SubFolderOf(const CStr& sFolder, const CStr& sName) {
  // The cut is by bytes, so a name starting with a three-byte UTF-8 character gets a sub-folder
  // whose name is not valid UTF-8. Only these two bytes are escaped; callers append the name
  // itself unchanged.
  CStr sXY = sName.Left(2);
  if (sXY == "..") sXY = "%2E%2E";
  sXY.Replace("/", "%2F");
  return sFolder + "/" + sXY;
}

bool MakeSubFolder(const CStr& sSub, TavTermErr& err, CStr& sErr) {
  // A sub-folder already there counts as success, whereas QzMakeFolder can report one as
  // TavTErr_AlreadyExists.
  if (TavDoesItemExist(sSub)) return true;
  return QzMakeFolder(sSub, QzAttr_UnixBits | 0777, err, sErr);
}

}  // namespace

CStr TavGetBalancedReadPathInHugeFolder(const CStr& sFolder, const CStr& sName) {
  // "ab" gives folder/ab, while "abc" gives folder/ab/abc. The other functions here repeat this
  // limit of 3 and must change with it.
  if (sName.GetLength() < 3) return sFolder + "/" + sName;
  return SubFolderOf(sFolder, sName) + "/" + sName;
}

bool TavGetBalancedWritePathInHugeFolder(const CStr& sFolder, const CStr& sName, CStr& sPath,
                                         TavTermErr& err, CStr& sErr) {
  // Filled before the sub-folder is made, so sPath holds the balanced path even when false is
  // returned.
  sPath = TavGetBalancedReadPathInHugeFolder(sFolder, sName);
  if (sName.GetLength() < 3) return true;
  return MakeSubFolder(SubFolderOf(sFolder, sName), err, sErr);
}

bool TavGetActualPathInHugeFolder(const CStr& sFolder, const CStr& sName, bool bCreateSubFolder,
                                  CStr& sPath, bool& bUnbalanced, TavTermErr& err, CStr& sErr) {
  bUnbalanced = false;
  sPath = TavGetBalancedReadPathInHugeFolder(sFolder, sName);
  // A short name has a single place and is returned without looking whether it exists. For longer
  // names the balanced place wins when the item exists in both.
  if (sName.GetLength() < 3 || TavDoesItemExist(sPath)) return true;
  CStr sFlat = sFolder + "/" + sName;
  if (TavDoesItemExist(sFlat)) {
    sPath = sFlat;
    bUnbalanced = true;
    return true;
  }
  // The item is in neither place: sPath still holds the balanced path, so true does not mean that
  // the item exists.
  return !bCreateSubFolder || MakeSubFolder(SubFolderOf(sFolder, sName), err, sErr);
}

bool TavBalancePathInHugeFolder(const CStr& sFolder, const CStr& sName, CStr& sPath,
                                ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  if (sName.GetLength() < 3) {
    err = TavTErr_Failure;
    sErr = "Cannot balance path which is too short";
    return false;
  }
  CStr sFlat = sFolder + "/" + sName;
  CFileInfo fi;
  // Queried before the sub-folder is made: a missing item then leaves no empty sub-folder behind,
  // and its not-found kind reaches the automatic balancing, which relies on it.
  if (!TavGetFileInfo(sFlat, fi, err, sErr)) return false;
  if (!QzCreateFolderPath(SubFolderOf(sFolder, sName), QzAttr_UnixBits | 0755, err, sErr)) {
    return false;
  }
  CStr sTarget = TavGetBalancedReadPathInHugeFolder(sFolder, sName);
  bool bMoved;
  if (fi.IsFolderOrLinkToFolder()) {
    bMoved = QzMoveFolder(sFlat, sTarget, pCallbacks, err, sErr);
  } else if (fi.IsFileOrLinkToAny()) {
    bMoved = QzMoveFile(sFlat, sTarget, err, sErr);
  } else {
    err = TavTErr_Failure;
    sErr = "Inaccessible file or folder";
    return false;
  }
  // On failure sPath keeps the value the caller passed in.
  if (bMoved) sPath = sTarget;
  return bMoved;
}

bool TavGetPathInHugeFolderAutoBalance(const CStr& sFolder, const CStr& sName, bool bAlwaysBalance,
                                       CStr& sPath, ICopyCallbacks* pCallbacks, TavTermErr& err,
                                       CStr& sErr) {
  CAutoCounter inside;
  // The first caller gets 1 and goes on; one arriving meanwhile gets 2 and leaves with the flat
  // path, without looking at the disk.
  if (!bAlwaysBalance && inside.Attach(g_nInHugeFolderAutoBalancing) > 1) {
    sPath = sFolder + "/" + sName;
    return true;
  }
  bool bUnbalanced = false;
  // Passing true for bCreateSubFolder means that an item existing nowhere yet gets its sub-folder
  // ready, so the caller can create it at sPath.
  if (!TavGetActualPathInHugeFolder(sFolder, sName, true, sPath, bUnbalanced, err, sErr)) {
    return false;
  }
  if (!bUnbalanced) return true;
  if (TavBalancePathInHugeFolder(sFolder, sName, sPath, pCallbacks, err, sErr)) return true;
  if (err != TavTerr_NotFound) return false;
  // Not-found alone does not prove that another caller moved the item. If it is still at its flat
  // place, the balancing itself failed, and that is reported.
  if (TavDoesItemExist(sFolder + "/" + sName)) {
    err = TavTErr_Failure;
    sErr = "item " + sName + " could not be balanced in folder " + sFolder;
    return false;
  }
  // Needed because sPath still holds the flat path found above, where the item no longer is.
  sPath = TavGetBalancedReadPathInHugeFolder(sFolder, sName);  // moved by another caller
  return true;
}

bool TavGetFileChecksum(const CStr& sPath, const CStr& sType, CStr& sHex, TavTermErr& err,
                        CStr& sErr) {
  // Emptied first, so a failure at any later step leaves no old digest in sHex.
  sHex.Empty();
  if (!StrEqNoCase(sType, "md5") && !StrEqNoCase(sType, "sha1") && !StrEqNoCase(sType, "sha256")) {
    sErr.Format("unknown checksum type '%s'", sType.GetRawString());
    return false;
  }
  TavMessageDigest md;
  if (!md.Initialize(sType, err, sErr)) return false;
  CTavHandle h;
  if (!QzOpenLocalFileForRead(sPath, h, err, sErr)) return false;
  static const uint32_t kChunk = 262144;
  TAV::CTavArray<unsigned char> buf;
  buf.SetCount(kChunk);
  for (;;) {
    uint32_t nRead = 0;
    if (!QzReadLocalFile(h, buf.GetData(), kChunk, nRead, err, sErr)) {
      sErr.Insert(0, "reading file: ");
      return false;
    }
    // An empty file ends the loop on the first pass and gets the digest of zero bytes, not an
    // error.
    if (nRead == 0) break;
    if (!md.Update(buf.GetData(), nRead, err, sErr)) return false;
  }
  TAV::CTavArray<unsigned char> digest;
  if (!md.Final(digest, err, sErr)) return false;
  sHex = TavByteArrayToHexStrA(digest.GetData(), digest.GetSize(), true);
  return true;
}

// unix-file-sys-xattr.cpp: access control lists and extended attributes of
// local items through `UnixFileSys`.
//
// Access control lists are POSIX ACLs (libacl). The text of an item's list
// is the access list in the library's text form, one entry a line, when it
// says more than the permission bits do, followed for a folder by its
// default list (the list new items inherit), each entry prefixed
// "default:" as getfacl prints it. An item whose list says nothing beyond
// its permission bits has the empty text; setting the empty text takes
// every extended entry away. Symbolic links have no list on Linux: the
// libacl calls would act on the link's target, which may lie outside the
// root, so links read as the empty list and refuse a non-empty one.
//
// Extended attributes are those of the "user." namespace, read and written
// with the calls that do not follow a link. They travel without the
// prefix, so that names from other systems ("com.apple.FinderInfo") keep
// their form; the other namespaces (security, trusted, system) are never
// touched.
#include <errno.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <acl/libacl.h>
#include <vector>

#include "filesys/local/ext-attr-map.h"
#include "filesys/local/unix-file-sys-internal.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr const char kUserPrefix[] = "user.";
constexpr const char kDefaultPrefix[] = "default:";

CStr SysText(const char* pszPrefix, int nErr, TavTermErr& err) {
  CStr s(pszPrefix);
  s += GetSysErr(static_cast<unsigned int>(nErr), err);
  return s;
}

// The text of one list: "" for none; `pszPrefix` before every entry.
bool AclText(acl_t acl, const char* pszPrefix, CStr& sText, TavTermErr& err, CStr& sErr) {
  char* psz = acl_to_any_text(acl, pszPrefix, '\n', 0);
  if (psz == nullptr) {
    sErr = SysText("cannot acl_to_text: ", errno, err);
    return false;
  }
  sText = psz;
  acl_free(psz);
  return true;
}

// The access list's text unless it only repeats the permission bits, then
// the default list of a folder.
bool ReadAcls(const CStr& sFull, bool bFolder, CStr& sAcl, TavTermErr& err, CStr& sErr) {
  acl_t acl = acl_get_file(sFull, ACL_TYPE_ACCESS);
  if (acl == nullptr) {
    const int nErr = errno;
    sErr = SysText("cannot acl_get_file: ", nErr, err);
    // A file system without lists has none to report.
    return nErr == EOPNOTSUPP;
  }
  bool bOk = acl_equiv_mode(acl, nullptr) == 0 || AclText(acl, nullptr, sAcl, err, sErr);
  acl_free(acl);
  if (!bOk || !bFolder) return bOk;
  acl = acl_get_file(sFull, ACL_TYPE_DEFAULT);
  if (acl == nullptr) {
    sErr = SysText("cannot acl_get_file: ", errno, err);
    return false;
  }
  CStr sDefault;
  if (acl_entries(acl) > 0) bOk = AclText(acl, kDefaultPrefix, sDefault, err, sErr);
  acl_free(acl);
  if (!sDefault.IsEmpty()) {
    if (!sAcl.IsEmpty() && sAcl[sAcl.GetLength() - 1] != '\n') sAcl += "\n";
    sAcl += sDefault;
  }
  return bOk;
}

// Splits a list text into its access and default entries.
void SplitAclText(const CStr& sAcl, CStr& sAccess, CStr& sDefault) {
  int nStart = 0;
  while (nStart < sAcl.GetLength()) {
    int nEnd = sAcl.Find('\n', nStart);
    if (nEnd < 0) nEnd = sAcl.GetLength();
    CStr sLine(sAcl.GetRawString() + nStart, nEnd - nStart);
    nStart = nEnd + 1;
    CStr sRest;
    CStr& sTo = StrLeftEqRem(sLine, kDefaultPrefix, sRest) ? sDefault : sAccess;
    if (&sTo == &sAccess) sRest = sLine;
    if (sRest.IsEmpty()) continue;
    if (!sTo.IsEmpty()) sTo += "\n";
    sTo += sRest;
  }
}

// One list from its text, or from the permission bits when the text is
// empty (the access list that says nothing more).
acl_t AclFromText(const CStr& sText, mode_t nMode, TavTermErr& err, CStr& sErr) {
  acl_t acl = sText.IsEmpty() ? acl_from_mode(nMode) : acl_from_text(sText);
  if (acl == nullptr || acl_valid(acl) != 0) {
    if (acl != nullptr) acl_free(acl);
    err = TavTErr_Failure;
    sErr = "SetFileACL cannot acl_from_text: ";
    sErr += GetSysErr(static_cast<unsigned int>(errno == 0 ? EINVAL : errno), err);
    err = TavTErr_Failure;
    return nullptr;
  }
  return acl;
}

bool WriteAcls(const CStr& sFull, const struct stat& st, const CStr& sAcl, TavTermErr& err,
               CStr& sErr) {
  CStr sAccess, sDefault;
  SplitAclText(sAcl, sAccess, sDefault);
  if (!sDefault.IsEmpty() && !S_ISDIR(st.st_mode)) {
    err = TavTErr_Failure;
    sErr = "SetFileACL: only folders have a default list";
    return false;
  }
  acl_t acl = AclFromText(sAccess, st.st_mode & 0777, err, sErr);
  if (acl == nullptr) return false;
  int nRc = acl_set_file(sFull, ACL_TYPE_ACCESS, acl);
  acl_free(acl);
  if (nRc == 0 && S_ISDIR(st.st_mode)) {
    if (sDefault.IsEmpty()) {
      nRc = acl_delete_def_file(sFull);
    } else {
      acl = AclFromText(sDefault, 0, err, sErr);
      if (acl == nullptr) return false;
      nRc = acl_set_file(sFull, ACL_TYPE_DEFAULT, acl);
      acl_free(acl);
    }
  }
  if (nRc == 0) return true;
  sErr = SysText("cannot acl_set_file: ", errno, err);
  return false;
}

}  // namespace

bool UnixFileSys::GetFileACL(const CStr& sPath, CStr& sAcl, TavTermErr& err, CStr& sErr) {
  sAcl.Empty();
  CStr sFull;
  if (!UfsMapItem(*this, sPath, sFull, err, sErr)) return false;
  struct stat st;
  if (lstat(sFull, &st) != 0) {
    sErr = SysText("cannot acl_get_file: ", errno, err);
    return false;
  }
  if (S_ISLNK(st.st_mode)) return true;
  if (ReadAcls(sFull, S_ISDIR(st.st_mode), sAcl, err, sErr)) return true;
  sAcl.Empty();
  if (!ShouldElevate(err)) return false;
  return Elevate("GetFileACL", false, err, sErr, [&](TavTermErr& e, CStr& s) {
    return m_ElevatedFS.GetFileACL(QzConvertFilePathToFileUrl(sFull), sAcl, e, s);
  });
}

bool UnixFileSys::SetFileACL(const CStr& sPath, const CStr& sAcl, TavTermErr& err, CStr& sErr) {
  CStr sFull;
  if (!UfsMapItem(*this, sPath, sFull, err, sErr)) return false;
  struct stat st;
  if (lstat(sFull, &st) != 0) {
    sErr = SysText("cannot acl_set_file: ", errno, err);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    if (sAcl.IsEmpty()) return true;
    err = TavTErr_Failure;
    sErr = "SetFileACL: symbolic links have no access control list";
    return false;
  }
  if (WriteAcls(sFull, st, sAcl, err, sErr)) return true;
  if (!ShouldElevate(err)) return false;
  return Elevate("SetFileACL", false, err, sErr, [&](TavTermErr& e, CStr& s) {
    return m_ElevatedFS.SetFileACL(QzConvertFilePathToFileUrl(sFull), sAcl, e, s);
  });
}

// ---------------------------------------------------------------------------
// Extended attributes

namespace {

// The names of the item's "user." attributes, without the prefix. A file
// system without extended attributes has none.
bool ListUserAttrs(const CStr& sFull, std::vector<CStr>& names, TavTermErr& err, CStr& sErr) {
  names.clear();
  std::vector<char> buf;
  for (;;) {
    const ssize_t nNeed = llistxattr(sFull, nullptr, 0);
    if (nNeed < 0 && errno == ENOTSUP) return true;
    if (nNeed < 0) return sErr = GetSysErr(static_cast<unsigned int>(errno), err), false;
    buf.resize(static_cast<size_t>(nNeed) + 1);
    const ssize_t nLen = llistxattr(sFull, buf.data(), buf.size());
    if (nLen < 0 && errno == ERANGE) continue;
    if (nLen < 0) return sErr = GetSysErr(static_cast<unsigned int>(errno), err), false;
    for (ssize_t i = 0; i < nLen;) {
      const char* pszName = buf.data() + i;
      const size_t nName = strnlen(pszName, static_cast<size_t>(nLen - i));
      CStr sName(pszName, static_cast<int>(nName));
      CStr sRest;
      if (StrLeftEqRem(sName, kUserPrefix, sRest) && !sRest.IsEmpty()) names.push_back(sRest);
      i += static_cast<ssize_t>(nName) + 1;
    }
    return true;
  }
}

bool ReadUserAttr(const CStr& sFull, const CStr& sName, CTavBlob& value, TavTermErr& err,
                  CStr& sErr) {
  const CStr sAttr = CStr(kUserPrefix) + sName;
  std::vector<uint8_t> buf;
  for (;;) {
    const ssize_t nNeed = lgetxattr(sFull, sAttr, nullptr, 0);
    if (nNeed < 0) return sErr = GetSysErr(static_cast<unsigned int>(errno), err), false;
    buf.resize(static_cast<size_t>(nNeed) + 1);
    const ssize_t nLen = lgetxattr(sFull, sAttr, buf.data(), buf.size());
    if (nLen < 0 && errno == ERANGE) continue;
    if (nLen < 0) return sErr = GetSysErr(static_cast<unsigned int>(errno), err), false;
    value = CTavBlob(buf.data(), static_cast<size_t>(nLen));
    return true;
  }
}

bool WriteUserAttr(const CStr& sFull, const CStr& sName, const CTavBlob& value, TavTermErr& err,
                   CStr& sErr) {
  const CStr sAttr = CStr(kUserPrefix) + sName;
  if (lsetxattr(sFull, sAttr, value.GetData(), value.GetLength(), 0) == 0) return true;
  sErr = GetSysErr(static_cast<unsigned int>(errno), err);
  return false;
}

// Reads every attribute into `attrs`.
bool ReadAllAttrs(const CStr& sFull, CMapCStringAtoCTavBlob& attrs, TavTermErr& err, CStr& sErr) {
  std::vector<CStr> names;
  if (!ListUserAttrs(sFull, names, err, sErr)) {
    sErr.Insert(0, "cannot list attribute: ");
    return false;
  }
  for (const CStr& sName : names) {
    CTavBlob value;
    if (!ReadUserAttr(sFull, sName, value, err, sErr)) {
      sErr.Insert(0, "cannot get attribute: ");
      return false;
    }
    attrs.SetAt(sName, value);
  }
  return true;
}

// Removes the attributes that are not in `attrs`; failures are left to
// the writes that follow.
void RemoveOtherAttrs(const CStr& sFull, const CMapCStringAtoCTavBlob& attrs) {
  std::vector<CStr> names;
  TavTermErr err;
  CStr sErr;
  if (!ListUserAttrs(sFull, names, err, sErr)) return;
  for (const CStr& sName : names) {
    if (attrs.Lookup(sName) == nullptr) lremovexattr(sFull, CStr(kUserPrefix) + sName);
  }
}

}  // namespace

bool UnixFileSys::GetExtendedAttrs(const CStr& sPath, CMapCStringAtoCTavBlob& attrs,
                                   TavTermErr& err, CStr& sErr) {
  attrs.RemoveAll();
  CStr sFull;
  if (!UfsMapItem(*this, sPath, sFull, err, sErr)) return false;
  if (ReadAllAttrs(sFull, attrs, err, sErr)) return true;
  attrs.RemoveAll();
  if (!ShouldElevate(err)) return false;
  return Elevate("GetExtendedAttrs", false, err, sErr, [&](TavTermErr& e, CStr& s) {
    return m_ElevatedFS.GetExtendedAttrs(QzConvertFilePathToFileUrl(sFull), attrs, e, s);
  });
}

bool UnixFileSys::SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs,
                                   TavTermErr& err, CStr& sErr) {
  CStr sFull;
  if (!UfsMapItem(*this, sPath, sFull, err, sErr)) return false;
  RemoveOtherAttrs(sFull, attrs);
  bool bRepaired = false;
  for (__POSITION* pos = attrs.GetHeadPosition(); pos != nullptr;) {
    const auto* pEntry = attrs.GetNext(pos);
    if (WriteUserAttr(sFull, pEntry->m_key, pEntry->m_value, err, sErr)) continue;
    if (!QzCanElevate() && !bRepaired) {
      bRepaired = true;
      TavTermErr errFix;
      CStr sFix;
      if (!QzMakeWritable(sFull, errFix, sFix)) {
        sErr += "; fixing permissions: ";
        sErr += sFix;
        return false;
      }
      if (WriteUserAttr(sFull, pEntry->m_key, pEntry->m_value, err, sErr)) continue;
    } else if (ShouldElevate(err)) {
      sErr.Insert(0, "cannot set attribute: ");
      return Elevate("SetExtendedAttrs", false, err, sErr, [&](TavTermErr& e, CStr& s) {
        return m_ElevatedFS.SetExtendedAttrs(QzConvertFilePathToFileUrl(sFull), attrs, e, s);
      });
    }
    sErr.Insert(0, "cannot set attribute: ");
    return false;
  }
  return true;
}

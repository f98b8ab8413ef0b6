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
// Extended attributes are those of the "user." namespace. They travel
// without the prefix, so that names from other systems
// ("com.apple.FinderInfo") keep their form; the other namespaces
// (security, trusted, system) are never touched. Links carry none here
// (the system refuses user attributes on links).
//
// Both act on the item pinned beneath the root (`CUfsItem::Pin`): the
// library and attribute calls take a path, so they are given the pinned
// descriptor's /proc/self/fd path, which leads to that very item and to
// nothing a later change of the tree could put there. Opening the item
// for reading instead would need a right the calls do not need, and would
// open FIFOs and devices.
#include <errno.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <acl/libacl.h>
#include <vector>

#include "backends/local/unix-file-sys-internal.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-ext-attr-map.h"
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

namespace {

// Pins the item and describes it; `pszPrefix` and the system text on
// failure.
bool PinItem(CUfsItem& item, struct statx& stx, const char* pszPrefix, TavTermErr& err,
             CStr& sErr) {
  const int fd = item.Pin();
  const int nErr = fd < 0 ? errno : UfsStatx(fd, "", AT_EMPTY_PATH, stx);
  if (nErr == 0) return true;
  sErr = SysText(pszPrefix, nErr, err);
  return false;
}

}  // namespace

bool UnixFileSys::GetFileACL(const CStr& sPath, CStr& sAcl, TavTermErr& err, CStr& sErr) {
  sAcl.Empty();
  CUfsItem item;
  if (!UfsOpenItem(*this, sPath, item, err, sErr)) return false;
  struct statx stx;
  if (!PinItem(item, stx, "cannot acl_get_file: ", err, sErr)) return false;
  if (S_ISLNK(stx.stx_mode)) return true;
  if (ReadAcls(item.PinnedPath(), S_ISDIR(stx.stx_mode), sAcl, err, sErr)) return true;
  sAcl.Empty();
  if (!ShouldElevate(err)) return false;
  return Elevate("GetFileACL", false, err, sErr, [&](TavTermErr& e, CStr& s) {
    return m_ElevatedFS.GetFileACL(QzConvertFilePathToFileUrl(item.m_sFull), sAcl, e, s);
  });
}

bool UnixFileSys::SetFileACL(const CStr& sPath, const CStr& sAcl, TavTermErr& err, CStr& sErr) {
  CUfsItem item;
  if (!UfsOpenItem(*this, sPath, item, err, sErr)) return false;
  struct statx stx;
  if (!PinItem(item, stx, "cannot acl_set_file: ", err, sErr)) return false;
  if (S_ISLNK(stx.stx_mode)) {
    if (sAcl.IsEmpty()) return true;
    err = TavTErr_Failure;
    sErr = "SetFileACL: symbolic links have no access control list";
    return false;
  }
  struct stat st;
  UfsStatFromStatx(stx, st);
  if (WriteAcls(item.PinnedPath(), st, sAcl, err, sErr)) return true;
  if (!ShouldElevate(err)) return false;
  return Elevate("SetFileACL", false, err, sErr, [&](TavTermErr& e, CStr& s) {
    return m_ElevatedFS.SetFileACL(QzConvertFilePathToFileUrl(item.m_sFull), sAcl, e, s);
  });
}

// ---------------------------------------------------------------------------
// Extended attributes

namespace {

// The pinned item the attribute calls act on: its /proc/self/fd path, or
// none for a link (which has no user attributes).
struct AttrItem {
  CStr sProc;
  bool bLink = false;
};

// The names of the item's "user." attributes, without the prefix. A file
// system without extended attributes has none.
bool ListUserAttrs(const AttrItem& item, std::vector<CStr>& names, TavTermErr& err, CStr& sErr) {
  names.clear();
  if (item.bLink) return true;
  std::vector<char> buf;
  for (;;) {
    const ssize_t nNeed = listxattr(item.sProc, nullptr, 0);
    if (nNeed < 0 && errno == ENOTSUP) return true;
    if (nNeed < 0) return sErr = GetSysErr(static_cast<unsigned int>(errno), err), false;
    buf.resize(static_cast<size_t>(nNeed) + 1);
    const ssize_t nLen = listxattr(item.sProc, buf.data(), buf.size());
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

bool ReadUserAttr(const AttrItem& item, const CStr& sName, CTavBlob& value, TavTermErr& err,
                  CStr& sErr) {
  const CStr sAttr = CStr(kUserPrefix) + sName;
  std::vector<uint8_t> buf;
  for (;;) {
    const ssize_t nNeed = getxattr(item.sProc, sAttr, nullptr, 0);
    if (nNeed < 0) return sErr = GetSysErr(static_cast<unsigned int>(errno), err), false;
    buf.resize(static_cast<size_t>(nNeed) + 1);
    const ssize_t nLen = getxattr(item.sProc, sAttr, buf.data(), buf.size());
    if (nLen < 0 && errno == ERANGE) continue;
    if (nLen < 0) return sErr = GetSysErr(static_cast<unsigned int>(errno), err), false;
    value = CTavBlob(buf.data(), static_cast<size_t>(nLen));
    return true;
  }
}

bool WriteUserAttr(const AttrItem& item, const CStr& sName, const CTavBlob& value, TavTermErr& err,
                   CStr& sErr) {
  const CStr sAttr = CStr(kUserPrefix) + sName;
  // What the system answers for a user attribute on a link.
  if (item.bLink) return sErr = GetSysErr(EPERM, err), false;
  if (setxattr(item.sProc, sAttr, value.GetData(), value.GetLength(), 0) == 0) return true;
  sErr = GetSysErr(static_cast<unsigned int>(errno), err);
  return false;
}

// Reads every attribute into `attrs`.
bool ReadAllAttrs(const AttrItem& item, CMapCStringAtoCTavBlob& attrs, TavTermErr& err,
                  CStr& sErr) {
  std::vector<CStr> names;
  if (!ListUserAttrs(item, names, err, sErr)) {
    sErr.Insert(0, "cannot list attribute: ");
    return false;
  }
  for (const CStr& sName : names) {
    CTavBlob value;
    if (!ReadUserAttr(item, sName, value, err, sErr)) {
      sErr.Insert(0, "cannot get attribute: ");
      return false;
    }
    attrs.SetAt(sName, value);
  }
  return true;
}

// Removes the attributes that are not in `attrs`; failures are left to
// the writes that follow.
void RemoveOtherAttrs(const AttrItem& item, const CMapCStringAtoCTavBlob& attrs) {
  std::vector<CStr> names;
  TavTermErr err;
  CStr sErr;
  if (!ListUserAttrs(item, names, err, sErr)) return;
  for (const CStr& sName : names) {
    if (attrs.Lookup(sName) == nullptr) removexattr(item.sProc, CStr(kUserPrefix) + sName);
  }
}

// Pins the item for the attribute calls; `pszPrefix` before the system
// text on failure.
bool PinAttrItem(CUfsItem& item, AttrItem& attr, const char* pszPrefix, TavTermErr& err,
                 CStr& sErr) {
  struct statx stx;
  if (!PinItem(item, stx, pszPrefix, err, sErr)) return false;
  attr.sProc = item.PinnedPath();
  attr.bLink = S_ISLNK(stx.stx_mode);
  return true;
}

}  // namespace

bool UnixFileSys::GetExtendedAttrs(const CStr& sPath, CMapCStringAtoCTavBlob& attrs,
                                   TavTermErr& err, CStr& sErr) {
  attrs.RemoveAll();
  CUfsItem item;
  if (!UfsOpenItem(*this, sPath, item, err, sErr)) return false;
  AttrItem attr;
  if (PinAttrItem(item, attr, "cannot list attribute: ", err, sErr) &&
      ReadAllAttrs(attr, attrs, err, sErr)) {
    return true;
  }
  attrs.RemoveAll();
  if (!ShouldElevate(err)) return false;
  return Elevate("GetExtendedAttrs", false, err, sErr, [&](TavTermErr& e, CStr& s) {
    return m_ElevatedFS.GetExtendedAttrs(QzConvertFilePathToFileUrl(item.m_sFull), attrs, e, s);
  });
}

bool UnixFileSys::SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs,
                                   TavTermErr& err, CStr& sErr) {
  CUfsItem item;
  if (!UfsOpenItem(*this, sPath, item, err, sErr)) return false;
  AttrItem attr;
  if (!PinAttrItem(item, attr, "cannot set attribute: ", err, sErr)) return false;
  RemoveOtherAttrs(attr, attrs);
  bool bRepaired = false;
  for (__POSITION* pos = attrs.GetHeadPosition(); pos != nullptr;) {
    const auto* pEntry = attrs.GetNext(pos);
    if (WriteUserAttr(attr, pEntry->m_key, pEntry->m_value, err, sErr)) continue;
    if (!QzCanElevate() && !bRepaired) {
      bRepaired = true;
      TavTermErr errFix;
      CStr sFix;
      if (!UfsMakeWritable(item, errFix, sFix)) {
        sErr += "; fixing permissions: ";
        sErr += sFix;
        return false;
      }
      if (WriteUserAttr(attr, pEntry->m_key, pEntry->m_value, err, sErr)) continue;
    } else if (ShouldElevate(err)) {
      sErr.Insert(0, "cannot set attribute: ");
      return Elevate("SetExtendedAttrs", false, err, sErr, [&](TavTermErr& e, CStr& s) {
        return m_ElevatedFS.SetExtendedAttrs(QzConvertFilePathToFileUrl(item.m_sFull), attrs, e, s);
      });
    }
    sErr.Insert(0, "cannot set attribute: ");
    return false;
  }
  return true;
}

// mounter-handlers-xattr.cpp: the extended-attribute handlers (GETXATTR,
// SETXATTR, LISTXATTR, REMOVEXATTR) in their Linux form: no position, a
// buffer too small for the answer is ERANGE, "security.*" attributes are
// not kept (the kernel asks for "security.capability" on writes), and
// SETXATTR honours XATTR_CREATE and XATTR_REPLACE.
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "mounter/mounter-fs.h"
#include "mounter/mounter-internal.h"

using CStr = TAV::CStringT<char>;

namespace {

// Lets through 0, 1 and the errno range -4095 to -1, and turns the rest into -EIO: 5 and -5000
// both become -EIO, while -61 stays. The 1 must survive because setxattr_r tests for it.
int Sane(int n) { return n == 0 || n == 1 || (n < 0 && n >= -4095) ? n : -EIO; }

bool IsSecurityName(const CStr& sName) {
  return strncmp(sName.GetRawString(), "security.", 9) == 0;
}

}  // namespace

bool CMounterFileSystem::getxattr_r(fuse_in_header* pReq, const char* pBody, int) {
  size_t nLen = bodyLength(pReq);
  // The length is checked before the cast below, so a short body is never read as the struct.
  if (nLen < sizeof(fuse_getxattr_in)) return reply_result(pReq, -EINVAL);
  uint32_t nSize = reinterpret_cast<const fuse_getxattr_in*>(pBody)->size;
  CStr sName = bodyName(pBody + sizeof(fuse_getxattr_in), nLen - sizeof(fuse_getxattr_in));
  if (sName.IsEmpty()) return reply_result(pReq, -EINVAL);
  if (IsSecurityName(sName)) return reply_result(pReq, -ENODATA);
  SINode* pNode;
  CStr sPath, sErr, sValue;
  if (!nodePath(pReq, "getxattr_r", pNode, sPath)) return true;
  // Adopting adds no reference, yet the destructor drops one, so this relies on nodePath having
  // taken it. Each return below, errors included, gives it back once.
  CINodeAutoRef ref(this, pNode, true);
  int n = Sane(getXAttr(pReq->pid, sPath, sName, sValue, sErr));
  if (n != 0) return reply_result(pReq, n);
  TavTermErr err;
  const uint32_t nValue = static_cast<uint32_t>(sValue.GetLength());
  bool bOk;
  // Size 0 asks for the length alone. For a 10-byte value, size 0 gets the number 10, size 9 gets
  // ERANGE, and 10 or more gets the bytes.
  if (nSize == 0) {
    bOk = m_channel.sendXAttrLength(pReq, nValue, err, sErr);
  } else if (nSize < nValue) {
    return reply_result(pReq, -ERANGE);
  } else {
    bOk = m_channel.sendBuf(pReq, sValue.GetRawString(), nValue, err, sErr);
  }
  return bOk || formatAndReportCriticalError(err, sErr);
}

bool CMounterFileSystem::setxattr_r(fuse_in_header* pReq, const char* pBody, int) {
  size_t nLen = bodyLength(pReq), nUsed = 0;
  if (nLen < FUSE_COMPAT_SETXATTR_IN_SIZE) return reply_result(pReq, -EINVAL);
  const auto* pIn = reinterpret_cast<const fuse_setxattr_in*>(pBody);
  const uint32_t nSize = pIn->size, nFlags = pIn->flags;
  // The name follows the short form of the struct. Stepping over a longer form with sizeof would
  // skip the start of the name.
  const char* p = pBody + FUSE_COMPAT_SETXATTR_IN_SIZE;
  nLen -= FUSE_COMPAT_SETXATTR_IN_SIZE;
  CStr sName = bodyName(p, nLen, &nUsed);
  // nUsed counts the name's NUL and never exceeds nLen, so the subtraction cannot wrap. With 20
  // bytes left, "user.a" uses 7 and a value of up to 13 fits.
  if (sName.IsEmpty() || nSize > nLen - nUsed) return reply_result(pReq, -EINVAL);
  if (IsSecurityName(sName)) return reply_result(pReq, -EOPNOTSUPP);
  SINode* pNode;
  CStr sPath, sErr;
  if (!nodePath(pReq, "setxattr_r", pNode, sPath)) return true;
  CINodeAutoRef ref(this, pNode, true);
  // Only these flags depend on whether the attribute exists, so a plain set skips the extra read.
  // ENODATA is an expected outcome here; other errors end the request.
  if (nFlags & (XATTR_CREATE | XATTR_REPLACE)) {
    CStr sOld;
    int nHave = Sane(getXAttr(pReq->pid, sPath, sName, sOld, sErr));
    if (nHave == 1) return false;
    if (nHave != 0 && nHave != -ENODATA) return reply_result(pReq, nHave);
    if ((nFlags & XATTR_CREATE) && nHave == 0) return reply_result(pReq, -EEXIST);
    if ((nFlags & XATTR_REPLACE) && nHave == -ENODATA) return reply_result(pReq, -ENODATA);
  }
  // The value starts just behind the name's NUL and may hold zero bytes itself, hence the explicit
  // length.
  return reply_result(pReq,
                      setXAttr(pReq->pid, sPath, sName, p + nUsed, static_cast<int>(nSize), sErr));
}

bool CMounterFileSystem::listxattr_r(fuse_in_header* pReq, const char* pBody, int) {
  if (bodyLength(pReq) < sizeof(fuse_getxattr_in)) return reply_result(pReq, -EINVAL);
  uint32_t nSize = reinterpret_cast<const fuse_getxattr_in*>(pBody)->size;
  SINode* pNode;
  CStr sPath, sErr;
  if (!nodePath(pReq, "listxattr_r", pNode, sPath)) return true;
  CINodeAutoRef ref(this, pNode, true);
  TAV::CTavArray<CStr> names;
  int n = Sane(listXAttr(pReq->pid, sPath, names, sErr));
  if (n != 0) return reply_result(pReq, n);
  uint32_t nTotal = 0;
  // One extra byte per name for its NUL: "user.a" and "user.bc" give 7 + 8 = 15. The copy loop
  // below must write exactly this many.
  for (size_t i = 0; i < names.GetCount(); ++i) nTotal += names[i].GetLength() + 1;
  TavTermErr err;
  if (nSize == 0)
    return m_channel.sendXAttrLength(pReq, nTotal, err, sErr) ||
           formatAndReportCriticalError(err, sErr);
  if (nSize < nTotal) return reply_result(pReq, -ERANGE);
  // The nothrow form lets a failed allocation be answered with ENOMEM instead of throwing.
  std::unique_ptr<char[]> buf(new (std::nothrow) char[nTotal ? nTotal : 1]);
  if (!buf) return reply_result(pReq, -ENOMEM);
  char* q = buf.get();
  for (size_t i = 0; i < names.GetCount(); ++i) {
    memcpy(q, names[i].GetRawString(), names[i].GetLength());
    q += names[i].GetLength();
    *q++ = 0;
  }
  return m_channel.sendBuf(pReq, buf.get(), nTotal, err, sErr) ||
         formatAndReportCriticalError(err, sErr);
}

bool CMounterFileSystem::removexattr_r(fuse_in_header* pReq, const char* pBody, int) {
  // The body is the bare name with no struct before it. A name without a NUL inside the body comes
  // back empty and gets EINVAL.
  CStr sName = bodyName(pBody, bodyLength(pReq));
  if (sName.IsEmpty()) return reply_result(pReq, -EINVAL);
  if (IsSecurityName(sName)) return reply_result(pReq, -ENODATA);
  SINode* pNode;
  CStr sPath, sErr;
  if (!nodePath(pReq, "removexattr_r", pNode, sPath)) return true;
  CINodeAutoRef ref(this, pNode, true);
  return reply_result(pReq, removeXAttr(pReq->pid, sPath, sName, sErr));
}

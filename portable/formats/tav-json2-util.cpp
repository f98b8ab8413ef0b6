// tav-json2-util.cpp: parsing, files, reformatting, copying, merging,
// pruning and comparing JSON values.

#include "portable/formats/tav-json2-util.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"

namespace {

using TAV::CStringT;
using TAV::CTavAutoPtr;
using CValue = JSON2Document::CValue;

// Kind 6 (17 for a missing file) and "<what> '<path>': <reason>".
bool SysFail(const char* pszWhat, const CStringT<char>& sPath, int nErrno, TavTermErr& err,
             CStringT<char>& sErr) {
  err = nErrno == ENOENT ? TavTerr_NotFound : TavTErr_Failure;
  sErr.Format("%s '%s': %s", pszWhat, static_cast<const char*>(sPath), std::strerror(nErrno));
  return false;
}

bool WriteAll(int fd, const CStringT<char>& sData) {
  const char* p = sData;
  size_t nLeft = static_cast<size_t>(sData.GetLength());
  while (nLeft > 0) {
    ssize_t n = ::write(fd, p, nLeft);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    nLeft -= static_cast<size_t>(n);
  }
  return true;
}

// The text of the document as a file holds it.
bool DocumentText(const JSON2Document& doc, bool bPretty, CStringT<char>& sText, TavTermErr& err,
                  CStringT<char>& sErr) {
  if (!doc.PutJson(sText, bPretty ? static_cast<unsigned int>(enJsonPutPretty) : 0u, err, sErr))
    return false;
  if (bPretty) sText += "\r\n";
  return true;
}

CStringT<char> RandomHex32() {
  unsigned char ab[16] = {};
  ssize_t n = getrandom(ab, sizeof(ab), 0);
  (void)n;  // a short read leaves zeros; the name is then less random, O_EXCL still guards it
  CStringT<char> s;
  for (unsigned char b : ab) s.AppendFormat("%02X", b);
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parsing and files

bool JSONParseUtf8(TavStream& stream, TAV::CTavAutoPtr<CValue>& pValue, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  return JSON2Document::ReadJsonValue(stream, 0, false, pValue, err, sErr);
}

bool JSONParseUtf8(const TAV::CStringT<char>& sText, TAV::CTavAutoPtr<CValue>& pValue,
                   TavTermErr& err, TAV::CStringT<char>& sErr) {
  CStringT<char> sCopy(sText);
  TavStrStream stream(sCopy);
  return stream.Open(true, err, sErr) && JSONParseUtf8(stream, pValue, err, sErr);
}

bool JSONParseUtf8(const void* pData, int nLength, TAV::CTavAutoPtr<CValue>& pValue,
                   TavTermErr& err, TAV::CStringT<char>& sErr) {
  TavMemReadStream stream(static_cast<const unsigned char*>(pData),
                          static_cast<uint64_t>(nLength < 0 ? 0 : nLength));
  return stream.Open(true, err, sErr) && JSONParseUtf8(stream, pValue, err, sErr);
}

bool JSONParse(const char16_t* pszText, int nLength, TAV::CTavAutoPtr<CValue>& pValue,
               TavTermErr& err, TAV::CStringT<char>& sErr) {
  return JSONParseUtf8(GfUnicodeToUtf8(pszText, nLength), pValue, err, sErr);
}

bool JSONReadFromFile(const TAV::CStringT<char>& sPath, JSON2Document& doc, TavTermErr& err,
                      TAV::CStringT<char>& sErr) {
  doc.Empty();
  int fd = ::open(sPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysFail("cannot open file", sPath, errno, err, sErr);
  CStringT<char> sText;
  char ach[65536];
  for (;;) {
    ssize_t n = ::read(fd, ach, sizeof(ach));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int nErrno = errno;
      ::close(fd);
      return SysFail("cannot read file", sPath, nErrno, err, sErr);
    }
    if (n == 0) break;
    sText.Append(ach, static_cast<int>(n));
  }
  ::close(fd);
  TavStrStream stream(sText);
  return stream.Open(true, err, sErr) && doc.ReadJSON(stream, 0, false, err, sErr);
}

bool JSONWriteToFile(const JSON2Document& doc, const TAV::CStringT<char>& sPath, bool bPretty,
                     TavTermErr& err, TAV::CStringT<char>& sErr) {
  CStringT<char> sText;
  if (!DocumentText(doc, bPretty, sText, err, sErr)) return false;
  int fd = ::open(sPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return SysFail("cannot create file", sPath, errno, err, sErr);
  bool bOk = WriteAll(fd, sText);
  int nErrno = errno;
  if (::close(fd) != 0 && bOk) {
    bOk = false;
    nErrno = errno;
  }
  return bOk || SysFail("cannot write file", sPath, nErrno, err, sErr);
}

bool JSONWriteToFileAtomic(const JSON2Document& doc, const TAV::CStringT<char>& sPath, bool bPretty,
                           TavTermErr& err, TAV::CStringT<char>& sErr) {
  CStringT<char> sText;
  if (!DocumentText(doc, bPretty, sText, err, sErr)) return false;
  struct stat st;
  mode_t nMode = ::stat(sPath, &st) == 0 ? (st.st_mode & 07777) : 0666;
  CStringT<char> sTemp = sPath + "." + RandomHex32();
  int fd = ::open(sTemp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, nMode);
  if (fd < 0) return SysFail("cannot create file", sTemp, errno, err, sErr);
  if (nMode != 0666) (void)::fchmod(fd, nMode);  // the umask must not narrow a kept mode
  bool bOk = WriteAll(fd, sText) && ::fsync(fd) == 0;
  int nErrno = errno;
  if (::close(fd) != 0 && bOk) {
    bOk = false;
    nErrno = errno;
  }
  if (bOk && ::rename(sTemp, sPath) != 0) {
    ::unlink(sTemp);
    return SysFail("cannot move file over", sPath, errno, err, sErr);
  }
  if (!bOk) {
    ::unlink(sTemp);
    return SysFail("cannot write file", sTemp, nErrno, err, sErr);
  }
  CStringT<char> sFolder = sPath.Left(sPath.ReverseFind('/') + 1);
  int fdDir = ::open(sFolder.IsEmpty() ? "." : static_cast<const char*>(sFolder),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdDir >= 0) {
    (void)::fsync(fdDir);
    ::close(fdDir);
  }
  return true;
}

TAV::CStringT<char> TavFormatJson(const TAV::CStringT<char>& sText) {
  CTavAutoPtr<CValue> pValue;
  TavTermErr err;
  CStringT<char> sErr;
  if (!JSONParseUtf8(sText, pValue, err, sErr)) return "Cannot parse json: " + sErr;
  CStringT<char> sOut;
  TavStrStream stream(sOut);
  if (!stream.Open(false, err, sErr) ||
      !pValue->WriteValueToStream(stream, enJsonPutPretty, 0, err, sErr) ||
      !stream.Close(err, sErr)) {
    return sText;
  }
  return sOut;
}

// ---------------------------------------------------------------------------
// Copying and merging

void CopyJsonValue(const CValue* pSrc, CValue* pDst, const TAV::CStringT<char>& sSrcPath,
                   const TAV::CStringT<char>& sDstPath) {
  const CValue* pFound = pSrc->FindValueByPath(sSrcPath);
  if (pFound != nullptr) pDst->SetValue(sDstPath, pFound->Clone());
}

void TavAppendJsonArray(CValue* pDst, const CValue* pSrc) {
  const JSON2Document::CValueList* pSrcList = nullptr;
  if (!pDst->IsArray() || !pSrc->IsArray() || !pSrc->GetArray(pSrcList)) return;
  auto* pArr = static_cast<JSON2Document::CArr*>(pDst);
  // Copies first: the source may be the destination itself.
  std::vector<CValue*> copies;
  for (__POSITION* pos = pSrcList->GetHeadPosition(); pos != nullptr;) {
    const CValue* p = pSrcList->GetNext(pos);
    copies.push_back(p != nullptr ? p->Clone() : nullptr);
  }
  for (CValue* p : copies) {
    if (p != nullptr) p->SetParent(pArr);
    pArr->Append(p);
  }
}

void TavMergeJsonObjects(CValue* pDst, const CValue* pSrc, bool bAddMissing, bool bReplaceAll,
                         bool bReplaceScalars) {
  const JSON2Document::CPropList* pSrcProps = nullptr;
  if (!pDst->IsObject() || !pSrc->IsObject() || !pSrc->GetPropList(pSrcProps)) return;
  CStringT<char> sName;
  for (__POSITION* pos = pSrcProps->GetHeadPosition(); pos != nullptr;) {
    const JSON2Document::CObjProp* pProp = pSrcProps->GetNext(pos);
    if (pProp->m_pName == nullptr || !pProp->m_pName->GetString(sName)) continue;
    const CValue* pSrcValue = pProp->m_pValue;
    JSON2Document::CObjProp* pDstProp = pDst->GetProp(sName);
    CValue* pDstValue = pDstProp != nullptr ? static_cast<CValue*>(pDstProp->m_pValue) : nullptr;
    if (pDstProp != nullptr && !bReplaceAll && pDstValue != nullptr) {
      if (pDstValue->IsObject()) {
        if (pSrcValue != nullptr && pSrcValue->IsObject()) {
          TavMergeJsonObjects(pDstValue, pSrcValue, bAddMissing, bReplaceAll, bReplaceScalars);
        }
      } else if (pDstValue->IsArray()) {
        if (pSrcValue != nullptr) TavAppendJsonArray(pDstValue, pSrcValue);
      } else if (bReplaceScalars && pSrcValue != nullptr) {
        pDst->SetPropValue(sName, pSrcValue->Clone());
      }
    } else if (pDstProp != nullptr || bAddMissing) {
      pDst->SetPropValue(sName, pSrcValue != nullptr ? pSrcValue->Clone() : nullptr);
    }
  }
}

void TavMergeJsonTree(TAV::CTavAutoPtr<CValue>& pDst, const CValue* pSrc, bool bAddMissing,
                      bool bReplaceAll, bool bReplaceScalars) {
  if (pSrc == nullptr) return;
  if (pDst != nullptr && pDst->IsObject()) {
    TavMergeJsonObjects(pDst, pSrc, bAddMissing, bReplaceAll, bReplaceScalars);
    return;
  }
  pDst.Free();
  pDst.Attach(pSrc->Clone());
}

// ---------------------------------------------------------------------------
// Pruning and comparing

void TrimEmptyObjectsAndArrays(CValue* pValue, bool& bEmptied) {
  bEmptied = false;
  JSON2Document::CValueList* pElems = nullptr;
  JSON2Document::CPropList* pProps = nullptr;
  if (pValue->GetArray(pElems)) {
    for (__POSITION* pos = pElems->GetHeadPosition(); pos != nullptr;) {
      __POSITION* posThis = pos;
      CValue* p = pElems->GetNext(pos);
      bool bChildEmpty = false;
      if (p != nullptr) TrimEmptyObjectsAndArrays(p, bChildEmpty);
      if (bChildEmpty) pElems->RemoveAt(posThis);
    }
    bEmptied = pElems->IsEmpty();
  } else if (pValue->GetPropList(pProps)) {
    for (__POSITION* pos = pProps->GetHeadPosition(); pos != nullptr;) {
      __POSITION* posThis = pos;
      CValue* p = pProps->GetNext(pos)->m_pValue;
      bool bChildEmpty = false;
      if (p != nullptr) TrimEmptyObjectsAndArrays(p, bChildEmpty);
      if (bChildEmpty) pProps->RemoveAt(posThis);
    }
    bEmptied = pProps->IsEmpty();
  }
}

namespace {

bool EqualNumbers(const CValue* pLeft, const CValue* pRight) {
  if (pLeft->IsFloat() != pRight->IsFloat()) return false;
  if (pLeft->IsFloat()) {
    double dL = 0, dR = 0;
    return pLeft->GetFloat(dL) && pRight->GetFloat(dR) && dL == dR;
  }
  long long nL = 0, nR = 0;
  return pLeft->GetInt(nL) && pRight->GetInt(nR) && nL == nR;
}

bool EqualArrays(const CValue* pLeft, const CValue* pRight) {
  const JSON2Document::CValueList* pL = nullptr;
  const JSON2Document::CValueList* pR = nullptr;
  if (!pLeft->GetArray(pL) || !pRight->GetArray(pR) || pL->GetCount() != pR->GetCount()) {
    return false;
  }
  __POSITION* posR = pR->GetHeadPosition();
  for (__POSITION* posL = pL->GetHeadPosition(); posL != nullptr;) {
    const CValue* pl = pL->GetNext(posL);
    const CValue* pr = pR->GetNext(posR);
    if (pl == nullptr || pr == nullptr || !TavEqualJsonDeepUnorderedProps(pl, pr)) return false;
  }
  return true;
}

bool EqualObjects(const CValue* pLeft, const CValue* pRight) {
  const JSON2Document::CPropList* pL = nullptr;
  const JSON2Document::CPropList* pR = nullptr;
  if (!pLeft->GetPropList(pL) || !pRight->GetPropList(pR) || pL->GetCount() != pR->GetCount()) {
    return false;
  }
  std::map<std::string, const CValue*> right;
  CStringT<char> sName;
  for (__POSITION* pos = pR->GetHeadPosition(); pos != nullptr;) {
    const JSON2Document::CObjProp* p = pR->GetNext(pos);
    if (p->m_pName != nullptr && p->m_pName->GetString(sName)) {
      right[std::string(sName, sName.GetLength())] = p->m_pValue;
    }
  }
  for (__POSITION* pos = pL->GetHeadPosition(); pos != nullptr;) {
    const JSON2Document::CObjProp* p = pL->GetNext(pos);
    if (p->m_pName == nullptr || !p->m_pName->GetString(sName)) return false;
    auto it = right.find(std::string(sName, sName.GetLength()));
    if (it == right.end() || p->m_pValue == nullptr || it->second == nullptr ||
        !TavEqualJsonDeepUnorderedProps(p->m_pValue, it->second)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool TavEqualJsonDeepUnorderedProps(const CValue* pLeft, const CValue* pRight) {
  if (pLeft->GetType() != pRight->GetType()) return false;
  switch (pLeft->GetType()) {
    case JSON2Document::enValueString: {
      CStringT<char> sL, sR;
      return pLeft->GetString(sL) && pRight->GetString(sR) && sL == sR;
    }
    case JSON2Document::enValueNumber:
      return EqualNumbers(pLeft, pRight);
    case JSON2Document::enValueArray:
      return EqualArrays(pLeft, pRight);
    case JSON2Document::enValueObject:
      return EqualObjects(pLeft, pRight);
    default:
      return false;
  }
}

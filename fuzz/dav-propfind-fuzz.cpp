// dav-propfind-fuzz.cpp: fuzzes the WebDAV PROPFIND reply reader with
// what a server may send, as arbitrary bytes.
//
// The first byte picks the length requirement, the rest is the reply. A
// refusal must be kind 9 with expat's "XML Parser error " text. Every
// record the reader appends (also before a refusal) must be one kind at
// most (file or folder, never both, never a link), a record flagged valid
// must carry no error text, and with the length requirement a valid file
// must have a size. The quota answer must be
// both values or neither. The same parser then reads a known reply
// correctly (a final parse resets it). Violations trap.
#include <cstddef>
#include <cstdint>

#include "backends/webdav/dav-xml-parser.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

const char kKnown[] =
    "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/k/</D:href><D:propstat><D:prop>"
    "<D:resourcetype><D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK"
    "</D:status></D:propstat></D:response></D:multistatus>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize == 0) return 0;
  const bool bRequireLength = (pData[0] & 1) != 0;
  const CStr sXml(reinterpret_cast<const char*>(pData + 1), static_cast<int>(nSize - 1));
  CDavXmlParser parser;
  TAV::CTavList<CFileInfo> items;
  TavTermErr err;
  CStr sErr;
  if (!parser.ParseResponse(sXml, items, bRequireLength, err, sErr)) {
    Check(err == static_cast<TavErrType>(9));
    Check(sErr.Find("XML Parser error ") == 0);
  }
  for (__POSITION* pos = items.GetHeadPosition(); pos;) {
    const CFileInfo& info = items.GetNext(pos);
    Check(!(info.bIsFile && info.bIsFolder));
    Check(info.bIsFile || info.bIsFolder);
    Check(!info.bIsLink);
    if (info.rc) Check(info.sErr.IsEmpty());
    if (info.rc && bRequireLength && info.bIsFile) Check(info.size >= 0);
  }
  int64_t nAvail = -1, nUsed = -1;
  if (!parser.GetSpace(nAvail, nUsed)) Check(nAvail == 0 && nUsed == 0);
  TAV::CTavList<CFileInfo> known;
  Check(parser.ParseResponse(CStr(kKnown), known, true, err, sErr));
  Check(known.GetCount() == 1 && known.GetHead().bIsFolder && known.GetHead().sNameA == CStr("/k"));
  return 0;
}

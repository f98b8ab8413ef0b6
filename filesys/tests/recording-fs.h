// recording-fs.h: tiny in-memory file systems that record the calls they get.
//
// `CBareFs` implements only the operations every backend must provide, so
// everything else answers with the base's defaults. `CPrimitiveFs` also
// implements the plain operations that the compound defaults build on
// (moves, folders, links, files by handle, times, attributes), so the
// tests can check which plain calls a compound default makes, in which
// order, and how it stops at an injected failure.
//
// Items live in a map from path to record; whole-file transfers read and
// write the content map. Each call appends "<Operation> <argument>" to
// `calls`; a call whose text is in `failures` fails with the kind given
// there and the text "injected: <call>".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "filesys/qz-file-sys.h"

namespace zemo::test {

class CBareFs : public QzFileSys {
 public:
  using CStr = TAV::CStringT<char>;

  std::vector<std::string> calls;
  std::map<std::string, TavErrType> failures;
  std::map<std::string, CFileInfo> items;
  std::map<std::string, std::string> contents;
  std::map<int, std::string> strProps;

  // Adds a file or a folder record under `sPath`.
  void AddFile(const std::string& sPath, const std::string& sData) {
    CFileInfo info;
    info.SetFile();
    info.sNameA = Name(sPath).c_str();
    info.size = static_cast<int64_t>(sData.size());
    items[sPath] = info;
    contents[sPath] = sData;
  }
  void AddFolder(const std::string& sPath) {
    CFileInfo info;
    info.SetFolder();
    info.sNameA = Name(sPath).c_str();
    items[sPath] = info;
  }

  QzFileSys* Clone() override { return new CBareFs; }
  bool GetBool(eFsProps) override { return false; }
  CStr GetStr(eFsProps nProp) override {
    auto it = strProps.find(nProp);
    return it == strProps.end() ? CStr() : CStr(it->second.c_str());
  }
  bool ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                 CStr& sErr) override {
    if (!Call("ConnectFS", "", err, sErr)) return false;
    m_Coords = coords;
    m_pCallbacks = pCallbacks;
    m_bConnected = true;
    return true;
  }
  bool ListDir(const CStr& sPath, bool, TAV::CTavList<CFileInfo>& entries, TavTermErr& err,
               CStr& sErr) override {
    if (!Call("ListDir", S(sPath), err, sErr)) return false;
    for (const auto& [sItem, info] : items) {
      if (Parent(sItem) == S(sPath) && sItem != S(sPath)) entries.AddTail(info);
    }
    return true;
  }
  bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override {
    if (!Call("GetInfo", S(sPath), err, sErr)) return false;
    auto it = items.find(S(sPath));
    if (it == items.end()) return Fail(TavTerr_NotFound, "not found: " + S(sPath), err, sErr);
    info = it->second;
    return true;
  }
  bool DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) override {
    if (!Call("DeleteFile", S(sPath), err, sErr)) return false;
    items.erase(S(sPath));
    contents.erase(S(sPath));
    return true;
  }
  bool OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err, CStr& sErr) override {
    if (!Call("OpenUpload", S(sPath), err, sErr)) return false;
    m_BlockIo[QzBlockIo_WholeFile].Init(sPath, static_cast<uint64_t>(info.size));
    m_sUpload.clear();
    return true;
  }
  bool UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override {
    if (!Call("UploadBuf", std::to_string(nCount), err, sErr)) return false;
    m_sUpload.append(reinterpret_cast<const char*>(pData), nCount);
    m_BlockIo[QzBlockIo_WholeFile].m_nPosn += nCount;
    return true;
  }
  bool CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) override {
    if (!Call("CloseUpload", bSuccess ? "true" : "false", err, sErr)) return false;
    const CQzBlockIoMap::CPair* pPair = m_BlockIo.Lookup(QzBlockIo_WholeFile);
    if (bSuccess && pPair != nullptr) AddFile(S(pPair->m_value.m_sPath), m_sUpload);
    m_BlockIo.RemoveKey(QzBlockIo_WholeFile);
    return true;
  }
  bool OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override {
    if (!Call("OpenDownload", S(sPath), err, sErr)) return false;
    auto it = contents.find(S(sPath));
    if (it == contents.end()) return Fail(TavTerr_NotFound, "no file", err, sErr);
    info = items[S(sPath)];
    m_BlockIo[QzBlockIo_WholeFile].Init(sPath, it->second.size());
    return true;
  }
  bool DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                   CStr& sErr) override {
    if (!Call("DownloadBuf", std::to_string(nSize), err, sErr)) return false;
    CQzBlockIoDescr& descr = m_BlockIo[QzBlockIo_WholeFile];
    const std::string& sData = contents[S(descr.m_sPath)];
    const uint64_t nLeft = sData.size() - descr.m_nPosn;
    nRead = static_cast<uint32_t>(nLeft < nSize ? nLeft : nSize);
    sData.copy(reinterpret_cast<char*>(pBuf), nRead, descr.m_nPosn);
    descr.m_nPosn += nRead;
    return true;
  }
  bool CloseDownload(bool bSuccess, TavTermErr& err, CStr& sErr) override {
    if (!Call("CloseDownload", bSuccess ? "true" : "false", err, sErr)) return false;
    m_BlockIo.RemoveKey(QzBlockIo_WholeFile);
    return true;
  }

  using QzFileSys::CloseDownload;
  using QzFileSys::CloseUpload;
  using QzFileSys::GetInfoEx;
  using QzFileSys::OpenDownload;
  using QzFileSys::OpenUpload;

  static std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

 protected:
  // Records the call; false with the injected failure when one is set.
  bool Call(const std::string& sOp, const std::string& sArg, TavTermErr& err, CStr& sErr) {
    const std::string sCall = sArg.empty() ? sOp : sOp + " " + sArg;
    calls.push_back(sCall);
    auto it = failures.find(sCall);
    return it == failures.end() || Fail(it->second, "injected: " + sCall, err, sErr);
  }
  static bool Fail(TavErrType eKind, const std::string& sText, TavTermErr& err, CStr& sErr) {
    err = eKind;
    sErr = sText.c_str();
    return false;
  }
  static std::string Parent(const std::string& sPath) {
    const size_t iSlash = sPath.rfind('/');
    return iSlash == std::string::npos ? sPath : sPath.substr(0, iSlash);
  }
  static std::string Name(const std::string& sPath) {
    const size_t iSlash = sPath.rfind('/');
    return iSlash == std::string::npos ? sPath : sPath.substr(iSlash + 1);
  }

 private:
  std::string m_sUpload;  // bytes of the upload in progress
};

// The plain operations behind the compound defaults: each records its call
// and succeeds (or fails as injected); the namespace and handle operations
// keep the item map and the descriptor table roughly right.
class CPrimitiveFs : public CBareFs {
 public:
  QzFileSys* Clone() override { return new CPrimitiveFs; }

  bool MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override {
    return Call("MoveFile", S(sFrom) + " " + S(sTo), err, sErr) && Rename(sFrom, sTo);
  }
  bool MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override {
    return Call("MoveFolder", S(sFrom) + " " + S(sTo), err, sErr) && Rename(sFrom, sTo);
  }
  bool MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override {
    if (!Call("MakeFolder", S(sPath), err, sErr)) return false;
    AddFolder(S(sPath));
    return true;
  }
  bool DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override {
    if (!Call("DeleteFolder", S(sPath), err, sErr)) return false;
    items.erase(S(sPath));
    return true;
  }
  bool CreateLink(const CStr& sLink, const CStr& sTarget, TavTermErr& err, CStr& sErr) override {
    if (!Call("CreateLink", S(sLink) + " " + S(sTarget), err, sErr)) return false;
    CFileInfo info;
    info.SetLink(false, true);
    items[S(sLink)] = info;
    return true;
  }
  bool DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) override {
    return Call("DeleteLink", S(sPath), err, sErr);
  }
  bool OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info, TavTermErr& err,
                CStr& sErr) override {
    if (!Call("OpenFile", std::to_string(nHandle) + " " + S(sPath), err, sErr)) return false;
    m_BlockIo[nHandle].InitRW(sPath, nMode);
    info.sNameA = "opened";
    return true;
  }
  bool CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) override {
    if (!Call("CloseFile", std::to_string(nHandle), err, sErr)) return false;
    m_BlockIo.RemoveKey(nHandle);
    return true;
  }
  bool GetInfoByHandle(uint64_t nHandle, CFileInfo& info, TavTermErr& err, CStr& sErr) override {
    if (!Call("GetInfoByHandle", std::to_string(nHandle), err, sErr)) return false;
    info.sNameA = "by-handle";
    return true;
  }
  bool SetFilePosn(uint64_t nHandle, uint64_t nPosn, TavTermErr& err, CStr& sErr) override {
    if (!Call("SetFilePosn", std::to_string(nHandle) + " " + std::to_string(nPosn), err, sErr)) {
      return false;
    }
    m_BlockIo[nHandle].m_nPosn = nPosn;
    return true;
  }
  bool ReadBuf(uint64_t nHandle, uint8_t*, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
               CStr& sErr) override {
    if (!Call("ReadBuf", std::to_string(nHandle) + " " + std::to_string(nSize), err, sErr)) {
      return false;
    }
    nRead = nSize;
    return true;
  }
  bool ReadBufCrc(uint64_t nHandle, CStr& sCrc, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                  CStr& sErr) override {
    if (!Call("ReadBufCrc", std::to_string(nHandle) + " " + std::to_string(nSize), err, sErr)) {
      return false;
    }
    sCrc = "crc";
    nRead = nSize;
    return true;
  }
  bool WriteBuf(uint64_t nHandle, const uint8_t*, uint32_t nCount, TavTermErr& err,
                CStr& sErr) override {
    return Call("WriteBuf", std::to_string(nHandle) + " " + std::to_string(nCount), err, sErr);
  }
  bool SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err, CStr& sErr) override {
    return Call("SetFileLength", std::to_string(nHandle) + " " + std::to_string(nLength), err,
                sErr);
  }
  bool SetFileModTime(const CStr& sPath, uint32_t, uint32_t, TavTermErr& err, CStr& sErr) override {
    return Call("SetFileModTime", S(sPath), err, sErr);
  }
  bool SetFileModTimeByHandle(uint64_t nHandle, uint32_t, uint32_t, TavTermErr& err,
                              CStr& sErr) override {
    return Call("SetFileModTimeByHandle", std::to_string(nHandle), err, sErr);
  }
  bool SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob&, TavTermErr& err,
                        CStr& sErr) override {
    return Call("SetExtendedAttrs", S(sPath), err, sErr);
  }
  bool SetFileLengthByName(const CStr& sPath, const uint64_t&, const uint32_t&, TavTermErr& err,
                           CStr& sErr) override {
    return Call("SetFileLengthByName", S(sPath), err, sErr);
  }
  bool ListDirPaged(const CStr& sPath, bool, int nPageSize, const CStr& sToken,
                    TAV::CTavList<CFileInfo>& entries, CStr& sNextToken, TavTermErr& err,
                    CStr& sErr) override {
    if (!Call("ListDirPaged", S(sPath) + " " + std::to_string(nPageSize) + " " + S(sToken), err,
              sErr)) {
      return false;
    }
    // Two pages: "a" then "b".
    CFileInfo info;
    info.SetFile();
    info.sNameA = sToken.IsEmpty() ? "a" : "b";
    entries.AddTail(info);
    sNextToken = sToken.IsEmpty() ? "t1" : "";
    return true;
  }

 private:
  bool Rename(const CStr& sFrom, const CStr& sTo) {
    auto it = items.find(S(sFrom));
    if (it != items.end()) {
      items[S(sTo)] = it->second;
      items.erase(S(sFrom));
    }
    return true;
  }
};

}  // namespace zemo::test

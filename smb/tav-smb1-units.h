// tav-smb1-units.h: the command bodies of the SMB1 file service: tree
// connect and disconnect, NT create, close, read and write AndX, the
// TRANSACTION2 queries, folder listing and set-information, rename, delete
// directory, NT transact change notification and the DCE/RPC bind and call
// of the share listing on the "srvsvc" pipe.
//
// Each body travels in a `TavCIFSMessage` (tav-smb1-message.h). Requests
// override `Write` (a dry call reports the size, kind 19), replies `Read`,
// which gets the bytes behind the 36-byte header and their count (the
// connection's one spare byte included). Offsets count from the WordCount
// byte behind the 32-byte SMB1 header.
//
// Thread-safety: a body belongs to the thread of its operation.
#pragma once

#include <cstdint>
#include <vector>

#include "portable/core/tav-array.h"
#include "portable/core/tav-list.h"
#include "portable/files/tav-file-info.h"
#include "smb/tav-smb-dcerpc.h"
#include "smb/tav-smb1-message.h"
#include "smb/tav-smb2-units.h"

class TavSmbConnectionProxy;

TAV::CStringT<char> GetTrans2SubcommandName(uint16_t nSubcommand);
TAV::CStringT<char> GetLevelOfInterestName(uint16_t nSubcommand, uint16_t nLevel);

// A request body without fields of its own in this service: WordCount 0 and
// ByteCount 0 (TREE_DISCONNECT).
class TavCIFSTreeDisonnectRequest : public TavSmbProtocolUnit {
 public:
  void Init() {}
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
};

// A reply body that is accepted as it comes.
class TavCIFSAnyResponse : public TavSmbProtocolUnit {
 public:
  void Init() {}
  bool Read(unsigned char*, unsigned long, unsigned long& nRead, TavTermErr&,
            TAV::CStringT<char>&) override {
    nRead = 0;
    return true;
  }
};
using TavCIFSTreeDisonnectResponse = TavCIFSAnyResponse;
using TavCIFSCloseResponse = TavCIFSAnyResponse;
using TavCIFSRenameResponse = TavCIFSAnyResponse;
using TavCIFSDelDirResponse = TavCIFSAnyResponse;

class TavCIFSTreeConnectRequest : public TavSmbProtocolUnit {
 public:
  TavCIFSTreeConnectRequest() { Init(); }
  void Init() {
    m_sServer.Empty();
    m_sShare.Empty();
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  TAV::CStringT<char> m_sServer;
  TAV::CStringT<char> m_sShare;
};

class TavCIFSTreeConnectResponse : public TavSmbProtocolUnit {
 public:
  TavCIFSTreeConnectResponse() { Init(); }
  void Init() {
    m_nOptionalSupport = 0, m_nMaxShareAccessRights = m_nGuestMaxShareAccessRights = 0;
  }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint16_t m_nOptionalSupport;
  uint32_t m_nMaxShareAccessRights;
  uint32_t m_nGuestMaxShareAccessRights;
};

class TavCIFSNtCreateRequest : public TavSmbProtocolUnit {
 public:
  TavCIFSNtCreateRequest() { Init(); }
  void Init();
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint32_t m_nCreateFlags, m_nRootFID, m_nAccessMask;
  uint64_t m_nAllocSize;
  uint32_t m_nFileAttr, m_nShareAccess, m_nDisposition, m_nCreateOptions, m_nImpersonation;
  uint8_t m_nSecurityFlag;
  TAV::CStringT<char> m_sFileName;
};

class TavCIFSNtCreateResponse : public TavSmbProtocolUnit {
 public:
  TavCIFSNtCreateResponse() { Init(); }
  void Init();
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  uint8_t m_nOpLockLevel;
  uint16_t m_nFID;
  uint32_t m_nCreateAction;
  _FILETIME m_creationTime, m_lastAccessTime, m_lastWriteTime, m_changeTime;
  uint32_t m_nFileAttributes;
  uint64_t m_nAllocationSize, m_nEndOfFile;
  uint16_t m_nFileType, m_nIPCState;
  uint8_t m_nIsDirectory;
};

class TavCIFSCloseRequest : public TavSmbProtocolUnit {
 public:
  TavCIFSCloseRequest() { Init(); }
  void Init() { m_nFID = 0; }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  uint16_t m_nFID;
};

class TavCIFSReadAndXRequest : public TavSmbProtocolUnit {
 public:
  TavCIFSReadAndXRequest() { Init(); }
  void Init() { m_nFID = 0, m_nDataLength = 0, m_nOffset = 0; }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  uint16_t m_nFID;
  uint32_t m_nDataLength;
  uint64_t m_nOffset;
};

class TavCIFSReadAndXResponse : public TavSmbProtocolUnit {
 public:
  TavCIFSReadAndXResponse() { Init(); }
  void Init() { m_nDataLength = 0, m_nDataCompactionMode = 0; }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  unsigned char* m_pDest = nullptr;
  uint32_t m_nCapacity = 0;
  uint32_t m_nDataLength;
  uint16_t m_nDataCompactionMode;
};

class TavCIFSWriteRequest : public TavSmbProtocolUnit {
 public:
  TavCIFSWriteRequest() { Init(); }
  void Init() { m_nFID = 0, m_nDataLength = 0, m_pData = nullptr, m_nOffset = 0; }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  uint16_t m_nFID;
  uint32_t m_nDataLength;
  const unsigned char* m_pData;
  uint64_t m_nOffset;
};

class TavCIFSWriteResponse : public TavSmbProtocolUnit {
 public:
  TavCIFSWriteResponse() { Init(); }
  void Init() { m_nCount = 0; }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  uint16_t m_nCount;
};

// TRANSACTION2 QUERY_FS_INFORMATION (3) and QUERY_FILE_INFORMATION (7).
class TavCIFSTrans2Request : public TavSmbProtocolUnit {
 public:
  TavCIFSTrans2Request() { Init(); }
  void Init() { m_nFlags = m_nSubcommand = m_nLevelOfInterest = m_nFID = 0, m_sPath.Empty(); }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint16_t m_nFlags, m_nSubcommand, m_nLevelOfInterest, m_nFID;
  TAV::CStringT<char> m_sPath;
};

class TavCIFSTrans2Response : public TavSmbProtocolUnit {
 public:
  TavCIFSTrans2Response() { Init(); }
  void Init();
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  uint16_t m_nSubcommand, m_nLevelOfInterest;
  _FILETIME m_creationTime, m_lastAccessTime, m_lastWriteTime, m_changeTime;
  uint32_t m_nFileAttributes;
  uint64_t m_nFirstSize, m_nSecondSize;
  uint8_t m_nIsDirectory;
};

// TRANSACTION2 FIND_FIRST2 (1) and FIND_NEXT2 (2) at level 260.
class TavCIFSFindFileAndFolderRequest : public TavSmbProtocolUnit {
 public:
  TavCIFSFindFileAndFolderRequest() { Init(); }
  void Init() {
    m_nFlags = m_nSearchAttr = m_nSearchCount = m_nSearchFlags = 0;
    m_nStorageType = 0;
    m_sPath.Empty();
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  int32_t m_nSubcommand = 1;
  uint16_t m_nFlags, m_nSearchAttr, m_nSearchCount, m_nSearchFlags;
  uint32_t m_nStorageType;
  TAV::CStringT<char> m_sPath;
};

class TavCIFSFindFileAndFolderResponse : public TavSmbProtocolUnit {
 public:
  TavCIFSFindFileAndFolderResponse() { Init(); }
  void Init() {
    m_nSubcommand = 1;
    m_sLastName.Empty();
    m_bNotEndOfSearch = false;
    m_nSearchID = 0;
    m_entries.clear();
  }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  // Decodes a block of level-260 records.
  static bool CIFSParseFileInfoBuffer(const unsigned char* pBuf, unsigned long nLength,
                                      std::vector<CFileInfo>& entries,
                                      TAV::CStringT<char>& sLastName, TavTermErr& err,
                                      TAV::CStringT<char>& sErr);
  bool ReadContination(unsigned char* pDest, uint32_t nMissing, uint32_t nDisplacement,
                       TavTermErr& err, TAV::CStringT<char>& sErr);
  int32_t m_nSubcommand;
  std::vector<CFileInfo> m_entries;
  TAV::CStringT<char> m_sLastName;
  bool m_bNotEndOfSearch;
  uint16_t m_nSearchID;
  TavSmbConnectionProxy* m_pProxy = nullptr;
};

class TavCIFSFindFileAndFolderContinuationResponse : public TavSmbProtocolUnit {
 public:
  TavCIFSFindFileAndFolderContinuationResponse() { Init(); }
  void Init() { m_pDest = nullptr, m_nExpected = 0, m_nDisplacement = 0; }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  unsigned char* m_pDest;
  uint16_t m_nExpected;
  uint16_t m_nDisplacement;
};

// TRANSACTION2 SET_FILE_INFORMATION (8): level 260 (end of file) or the
// 40-byte basic information.
class TavCIFSSetInfoRequest : public TavSmbProtocolUnit {
 public:
  TavCIFSSetInfoRequest() { Init(); }
  void Init();
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint16_t m_nFID, m_nLevelOfInterest;
  uint64_t m_nEndOfFile;
  _FILETIME m_createTime, m_lastAccessTime, m_lastWriteTime, m_changeTime;
  uint32_t m_nAttributes;
};

class TavCIFSSetInfoResponse : public TavSmbProtocolUnit {
 public:
  void Init() {}
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
};

class TavCIFSRenameRequest : public TavSmbProtocolUnit {
 public:
  TavCIFSRenameRequest() { Init(); }
  void Init() { m_nAttributes = 0, m_sOldName.Empty(), m_sNewName.Empty(); }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint16_t m_nAttributes;
  TAV::CStringT<char> m_sOldName, m_sNewName;
};

class TavCIFSDelDirRequest : public TavSmbProtocolUnit {
 public:
  TavCIFSDelDirRequest() { Init(); }
  void Init() { m_sFolderPath.Empty(); }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  TAV::CStringT<char> m_sFolderPath;
};

// NT_TRANSACT NOTIFY_CHANGE (function 4).
class TavCIFSNtTransRequest : public TavSmbProtocolUnit {
 public:
  TavCIFSNtTransRequest() { Init(); }
  void Init() { m_nFunction = m_nFID = 0, m_nCompletionFilter = 0; }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint16_t m_nFunction, m_nFID;
  uint32_t m_nCompletionFilter;
};

class TavCIFSNtTransResponse : public TavSmbProtocolUnit {
 public:
  void Init() {}
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  TavSmbNotifyList* m_pList = nullptr;
};

// WRITE_ANDX with the DCE/RPC bind PDU of srvsvc 3.0 over NDR 2.0.
class TavCIFSBindRequest : public TavSmbProtocolUnit {
 public:
  TavCIFSBindRequest() { Init(); }
  void Init() {
    m_nFID = m_nWriteMode = m_nVersion = 0;
    m_nPacketType = m_nPacketFlags = 0;
    m_nDataRepresentation = m_nCallID = 0;
  }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  uint16_t m_nFID, m_nWriteMode, m_nVersion;
  uint8_t m_nPacketType, m_nPacketFlags;
  uint32_t m_nDataRepresentation, m_nCallID;
  TavDceRpcContext m_context;
};

class TavCIFSBindResponse : public TavSmbProtocolUnit {
 public:
  void Init() {}
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
};

// TRANSACTION TransactNmPipe with the NetrShareEnumAll request PDU.
class TavCIFSShareEnumAllRequest : public TavSmbProtocolUnit {
 public:
  TavCIFSShareEnumAllRequest() { Init(); }
  void Init() { m_nFID = m_nFlags = 0, m_nTimeout = 0, m_packet.Init(); }
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  uint16_t m_nFID, m_nFlags;
  uint32_t m_nTimeout;
  TavDceRpcPacket<NetShareEnumAllRequest, DCERPC_REQUEST> m_packet;
};

class TavCIFSShareEnumAllResponse : public TavSmbProtocolUnit {
 public:
  void Init() { m_data.clear(); }
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  std::vector<unsigned char> m_data;
};

// tav-smb1-fileservice.h: `TavCIFSFileService`, the SMB1 (CIFS)
// implementation of the file-service interface, which the file client
// chooses when the server negotiated SMB1 (`TavSmbConnectionProxy::IsSMB1`).
// It keeps no state: every operation builds its messages as locals, the
// page token of a listing carries the server's search id and the last name.
//
//   TavCIFSFileService svc;
//   uint32_t nTree;
//   svc.ConnectTree(proxy, "share", nTree, err, sErr);
//   svc.Open(nTree, proxy, "dir\\a.txt", 0x120089, 7, 1, 0, 0x40, 65536, fd, fi, bDfs, err, sErr);
//   svc.ReadFileSend(nTree, proxy, fd, 0, 61440, err, sErr);   // several may be outstanding
//   svc.ReadFileReceive(proxy, buf, 61440, nGot, err, sErr);
//
// Reads and writes carry at most 65534 bytes each. Owner and ACL access,
// reparse points and DFS referrals are not offered over SMB1.
//
// Thread-safety: none needed; one object may serve any thread that owns
// the proxy it passes.
#pragma once

#include "smb/tav-smb1-units.h"
#include "smb/tav-smb2-fileservice.h"

class TavCIFSFileService : public ITavSmbFileService {
 public:
  bool ConnectTree(TavSmbConnectionProxy& proxy, const TAV::CStringT<char>& sShare,
                   uint32_t& nTreeId, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool DisconnectTree(uint32_t nTreeId, TavSmbConnectionProxy& proxy, TavTermErr& err,
                      TAV::CStringT<char>& sErr) override;
  bool ListShares(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                  std::vector<TavSmbShareDescriptor>& shares, TavTermErr& err,
                  TAV::CStringT<char>& sErr) override;
  bool GetInfo(uint32_t nTreeId, TavSmbConnectionProxy& proxy, const TavSmbFileDescriptor& fd,
               CFileInfo& fi, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool GetOwnerACL(uint32_t nTreeId, TavSmbConnectionProxy& proxy, const TavSmbFileDescriptor& fd,
                   std::vector<unsigned char>& sd, TavTermErr& err,
                   TAV::CStringT<char>& sErr) override;
  bool SetOwnerACL(uint32_t nTreeId, TavSmbConnectionProxy& proxy, const TavSmbFileDescriptor& fd,
                   bool bOwner, bool bAcl, const std::vector<unsigned char>& sd, TavTermErr& err,
                   TAV::CStringT<char>& sErr) override;
  bool ListDirFirst(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                    const TAV::CStringT<char>& sPath, TavSmbFileDescriptor& fd,
                    std::vector<CFileInfo>& entries, TAV::CStringT<char>& sToken,
                    bool& bDfsRedirect, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool ListDirNext(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                   const TAV::CStringT<char>& sToken, TavSmbFileDescriptor& fd,
                   std::vector<CFileInfo>& entries, TAV::CStringT<char>& sNextToken,
                   TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool Open(uint32_t nTreeId, TavSmbConnectionProxy& proxy, const TAV::CStringT<char>& sPath,
            uint32_t nDesiredAccess, uint32_t nShareAccess, uint32_t nDisposition,
            uint32_t nAttributes, uint32_t nOptions, uint32_t nCreditSize, TavSmbFileDescriptor& fd,
            CFileInfo& fi, bool& bDfsRedirect, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool Close(uint32_t nTreeId, TavSmbConnectionProxy& proxy, const TavSmbFileDescriptor& fd,
             TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool ReadFileSend(uint32_t nTreeId, TavSmbConnectionProxy& proxy, const TavSmbFileDescriptor& fd,
                    uint64_t nOffset, uint32_t nLength, TavTermErr& err,
                    TAV::CStringT<char>& sErr) override;
  bool ReadFileReceive(TavSmbConnectionProxy& proxy, unsigned char* pBuf, uint32_t nSize,
                       uint32_t& nRead, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool WriteFileSend(uint32_t nTreeId, TavSmbConnectionProxy& proxy, const TavSmbFileDescriptor& fd,
                     uint64_t nOffset, const unsigned char* pData, uint32_t nLength,
                     TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool WriteFileReceive(TavSmbConnectionProxy& proxy, uint32_t& nWritten, TavTermErr& err,
                        TAV::CStringT<char>& sErr) override;
  bool SetAttributes(uint32_t nTreeId, TavSmbConnectionProxy& proxy, const TavSmbFileDescriptor& fd,
                     bool bSetCreation, const _FILETIME& tCreation, bool bSetModification,
                     const _FILETIME& tModification, bool bSetAttributes, uint32_t nAttributes,
                     TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool GetReparsePoint(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                       const TavSmbFileDescriptor& fd, bool& bNotReparsePoint, uint32_t& nTag,
                       TAV::CStringT<char>& sSubstitute, TAV::CStringT<char>& sPrint,
                       TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool SetReparsePoint(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                       const TavSmbFileDescriptor& fd, uint32_t nTag,
                       const TAV::CStringT<char>& sSubstitute, const TAV::CStringT<char>& sPrint,
                       TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool DeleteReparsePoint(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                          const TAV::CStringT<char>& sPath, bool bFolder, bool& bDfsRedirect,
                          TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool SetFileLength(uint32_t nTreeId, TavSmbConnectionProxy& proxy, const TavSmbFileDescriptor& fd,
                     uint64_t nLength, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool Move(uint32_t nTreeId, TavSmbConnectionProxy& proxy, bool bFolder,
            const TAV::CStringT<char>& sFrom, const TAV::CStringT<char>& sTo, bool& bDfsRedirect,
            TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool Delete(uint32_t nTreeId, TavSmbConnectionProxy& proxy, bool bFolder,
              const TAV::CStringT<char>& sPath, bool& bDfsRedirect, TavTermErr& err,
              TAV::CStringT<char>& sErr) override;
  bool GetDFSTarget(uint32_t nTreeId, const TAV::CStringT<char>& sUncPath,
                    TavSmbDFSReferral& referral, TavSmbConnectionProxy& proxy, TavTermErr& err,
                    TAV::CStringT<char>& sErr) override;
  bool GetDiskSpaceInfo(uint32_t nTreeId, TavSmbConnectionProxy& proxy, uint64_t& nFree,
                        uint64_t& nTotal, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool SendChangeNotify(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                        const TavSmbFileDescriptor& fd, uint32_t nFilter, TavTermErr& err,
                        TAV::CStringT<char>& sErr) override;
  bool ReceiveChangeNotify(TavSmbConnectionProxy& proxy, int nTimeoutMs, TavSmbNotifyList& list,
                           TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool KeepAlive(TavSmbConnectionProxy& proxy, TavTermErr& err, TAV::CStringT<char>& sErr) override;

  // Prepares the header of a request inside a connected share: TID, Flags
  // 0x18, Flags2 0xC807. False (nothing changed but the TID) for a tree id
  // with zero low 16 bits.
  static bool SetHeaderFields(TavSmbConnectionProxy& proxy, uint32_t nTreeId,
                              TavCIFSHeader& header);
  bool Trans2(uint32_t nTreeId, TavSmbConnectionProxy& proxy, uint16_t nFid, uint16_t nFlags,
              const TAV::CStringT<char>& sPath, uint16_t nSubcommand, uint16_t nLevel,
              uint64_t& nTotal, uint64_t& nFree, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool DelDirectory(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                    const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool Bind(uint32_t nTreeId, TavSmbConnectionProxy& proxy, uint16_t nFid, TavTermErr& err,
            TAV::CStringT<char>& sErr);
  bool ReadAndX(uint32_t nTreeId, TavSmbConnectionProxy& proxy, unsigned char* pBuf, uint16_t nFid,
                uint32_t& nCount, uint64_t nOffset, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ShareEnumAll(uint32_t nTreeId, TavSmbConnectionProxy& proxy, uint16_t nFid,
                    std::vector<TavSmbShareDescriptor>& shares, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
  // "%d_%s": the search id and the last name; an empty token ends a listing.
  static void ComposePageToken(uint16_t nSearchId, const TAV::CStringT<char>& sLastName,
                               TAV::CStringT<char>& sToken);
  static bool DecomposePageToken(const TAV::CStringT<char>& sToken, uint16_t& nSearchId,
                                 TAV::CStringT<char>& sLastName);
  static void SetCommonFindFields(TavCIFSFindFileAndFolderRequest& req);
};

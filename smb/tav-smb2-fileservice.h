// tav-smb2-fileservice.h: the dialect layer of the SMB client. The file
// client states each operation once (a share, a path inside it, an open
// handle, an offset) and hands it to the file service of the negotiated
// dialect, which turns it into requests on the client's connection proxy.
// `TavSMB2FileService` serves every SMB 2 and SMB 3 dialect; it holds no
// state, so one object may serve any number of proxies.
//
//   TavSMB2FileService svc;
//   uint32_t nTree;
//   svc.ConnectTree(proxy, "share", nTree, err, sErr);
//   TavSmbFileDescriptor fd; CFileInfo fi; bool bDfs;
//   svc.Open(nTree, proxy, "dir\\a.txt", 0x120089, 7, 1, 0, 0x40, 65536, fd, fi, bDfs, err, sErr);
//   svc.ReadFileSend(nTree, proxy, fd, 0, 65536, err, sErr);   // several may be outstanding
//   svc.ReadFileReceive(proxy, buf, 65536, nGot, err, sErr);   // oldest first
//   svc.Close(nTree, proxy, fd, err, sErr);
//
// Paths are UTF-8, relative to the share root, components separated by
// backslashes, without a leading backslash.
#pragma once

#include <cstdint>
#include <vector>

#include "smb/tav-smb-connection.h"
#include "smb/tav-smb2-units.h"

// Error kinds of the file service beyond the common ones.
inline constexpr TavErrType kTavErrNotifyOverflow = static_cast<TavErrType>(18);
// Cast from a bare number like the constant before it, so the compiler cannot warn if 18 or 23 is
// also given to another TavErrType enumerator; check that type before adding a value here.
inline constexpr TavErrType kTavErrListingState = static_cast<TavErrType>(23);

// One share of a server.
struct TavSmbShareDescriptor {
  TAV::CStringT<char> m_sName;
  // Set to 0 here because a plain integer member would otherwise hold garbage in a descriptor that
  // has not been filled; the two strings have their own constructors.
  uint32_t m_nType = 0;
  TAV::CStringT<char> m_sComment;
};

// The calls share one shape: the caller owns the tree id, the descriptor and the proxy and passes
// them in, results come back through references, and a false return is explained by err and sErr.
// Since the methods are pure virtual, a new operation has to be implemented in each dialect's
// class before that class can be instantiated.
class ITavSmbFileService {
 public:
  // Virtual so that an implementation can be deleted through a pointer to this interface.
  virtual ~ITavSmbFileService() = default;
  // nTreeId is the result that the tree-based calls below take as their first argument. A tree id
  // has meaning only within the SMB session that issued it, so keep it together with the proxy it
  // came from.
  virtual bool ConnectTree(TavSmbConnectionProxy& proxy, const TAV::CStringT<char>& sShare,
                           uint32_t& nTreeId, TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // Under SMB2 the server closes the handles still open beneath a tree when that tree is
  // disconnected. Collect outstanding replies and close descriptors first, and do not use the id
  // afterwards.
  virtual bool DisconnectTree(uint32_t nTreeId, TavSmbConnectionProxy& proxy, TavTermErr& err,
                              TAV::CStringT<char>& sErr) = 0;
  // Shares belong to the server and not to one tree, yet the request travels like any other and so
  // needs a connected tree.
  virtual bool ListShares(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                          std::vector<TavSmbShareDescriptor>& shares, TavTermErr& err,
                          TAV::CStringT<char>& sErr) = 0;
  // Works on an open handle, not on a path. Open already fills a CFileInfo, so this call serves to
  // read the values again later, for instance after writes through the same handle.
  virtual bool GetInfo(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                       const TavSmbFileDescriptor& fd, CFileInfo& fi, TavTermErr& err,
                       TAV::CStringT<char>& sErr) = 0;
  // sd is a plain byte vector, the same type SetOwnerACL takes. The handle needs the right to read
  // the descriptor, access bit 0x20000, which is part of the 0x120089 used in the example at the
  // top.
  virtual bool GetOwnerACL(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                           const TavSmbFileDescriptor& fd, std::vector<unsigned char>& sd,
                           TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // bOwner and bAcl select separately which part of sd is to be applied, so an ACL can be replaced
  // without touching the owner. In the Windows access mask the two need different rights on the
  // handle: 0x40000 to change the ACL and 0x80000 to change the owner.
  virtual bool SetOwnerACL(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                           const TavSmbFileDescriptor& fd, bool bOwner, bool bAcl,
                           const std::vector<unsigned char>& sd, TavTermErr& err,
                           TAV::CStringT<char>& sErr) = 0;
  // Starts from a path and hands back a handle in fd, the first entries and a token. The service
  // keeps nothing between calls, so the caller has to carry fd and sToken over to ListDirNext.
  virtual bool ListDirFirst(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                            const TAV::CStringT<char>& sPath, TavSmbFileDescriptor& fd,
                            std::vector<CFileInfo>& entries, TAV::CStringT<char>& sToken,
                            bool& bDfsRedirect, TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // Takes the token of the preceding page and returns the one for the page after it in a separate
  // string, so the old token stays intact while the call runs. fd is passed by non-const reference
  // and may be changed by the call.
  virtual bool ListDirNext(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                           const TAV::CStringT<char>& sToken, TavSmbFileDescriptor& fd,
                           std::vector<CFileInfo>& entries, TAV::CStringT<char>& sNextToken,
                           TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // In the example call, 0x120089 asks for read rights (0x100000 + 0x20000 + 0x80 + 0x8 + 0x1),
  // share mode 7 lets others read, write and delete (1 + 2 + 4), disposition 1 opens an existing
  // file without creating one, and option 0x40 refuses a directory. bDfsRedirect is reported apart
  // from err, so a path that lives on another server can be told from an ordinary failure.
  virtual bool Open(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                    const TAV::CStringT<char>& sPath, uint32_t nDesiredAccess,
                    uint32_t nShareAccess, uint32_t nDisposition, uint32_t nAttributes,
                    uint32_t nOptions, uint32_t nCreditSize, TavSmbFileDescriptor& fd,
                    CFileInfo& fi, bool& bDfsRedirect, TavTermErr& err,
                    TAV::CStringT<char>& sErr) = 0;
  // fd is const here, so the caller's descriptor still holds the old file id after the call. The
  // caller has to drop it, since the server no longer knows a closed id.
  virtual bool Close(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                     const TavSmbFileDescriptor& fd, TavTermErr& err,
                     TAV::CStringT<char>& sErr) = 0;
  // First half of a read: offset and length are fixed here and the data arrives through
  // ReadFileReceive. Splitting the two lets several requests travel at once, so throughput does
  // not depend on one round trip per block.
  virtual bool ReadFileSend(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                            const TavSmbFileDescriptor& fd, uint64_t nOffset, uint32_t nLength,
                            TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // Takes neither handle nor offset, so the caller must remember the order of its sends: after
  // sends at 0 and 65536, the first receive belongs to offset 0. nSize is the capacity of pBuf;
  // use nRead for the amount. For a file of 70000 bytes the block at 65536 yields only 4464.
  virtual bool ReadFileReceive(TavSmbConnectionProxy& proxy, unsigned char* pBuf, uint32_t nSize,
                               uint32_t& nRead, TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // First half of a write, paired with WriteFileReceive as reads are paired. nOffset is the
  // absolute position in the file, so consecutive blocks need offsets advanced by the caller.
  virtual bool WriteFileSend(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                             const TavSmbFileDescriptor& fd, uint64_t nOffset,
                             const unsigned char* pData, uint32_t nLength, TavTermErr& err,
                             TAV::CStringT<char>& sErr) = 0;
  // nWritten is the count for one earlier send. Compare it with the length passed to that send,
  // because this call has no length of its own to check against.
  virtual bool WriteFileReceive(TavSmbConnectionProxy& proxy, uint32_t& nWritten, TavTermErr& err,
                                TAV::CStringT<char>& sErr) = 0;
  // Three flags choose which values are applied. The two time arguments are references and must
  // name an object even when their flag is false.
  virtual bool SetAttributes(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                             const TavSmbFileDescriptor& fd, bool bSetCreation,
                             const _FILETIME& tCreation, bool bSetModification,
                             const _FILETIME& tModification, bool bSetAttributes,
                             uint32_t nAttributes, TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // bNotReparsePoint lets a caller treat an ordinary file or folder as an expected answer, apart
  // from err. sSubstitute is the target used for resolving and sPrint the form meant for display.
  virtual bool GetReparsePoint(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                               const TavSmbFileDescriptor& fd, bool& bNotReparsePoint,
                               uint32_t& nTag, TAV::CStringT<char>& sSubstitute,
                               TAV::CStringT<char>& sPrint, TavTermErr& err,
                               TAV::CStringT<char>& sErr) = 0;
  virtual bool SetReparsePoint(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                               const TavSmbFileDescriptor& fd, uint32_t nTag,
                               const TAV::CStringT<char>& sSubstitute,
                               const TAV::CStringT<char>& sPrint, TavTermErr& err,
                               TAV::CStringT<char>& sErr) = 0;
  // Unlike the get and set calls this one takes a path, so no descriptor is needed beforehand, and
  // for the same reason it can meet a DFS redirect. bFolder must state which kind of object the
  // path names.
  virtual bool DeleteReparsePoint(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                  const TAV::CStringT<char>& sPath, bool bFolder,
                                  bool& bDfsRedirect, TavTermErr& err,
                                  TAV::CStringT<char>& sErr) = 0;
  // nLength is the new total length, not a difference: a smaller value cuts the file and a larger
  // one extends it.
  virtual bool SetFileLength(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                             const TavSmbFileDescriptor& fd, uint64_t nLength, TavTermErr& err,
                             TAV::CStringT<char>& sErr) = 0;
  // One tree id covers both paths, so source and target lie in the same share. Moving to another
  // share has to be done as a copy and a delete.
  virtual bool Move(uint32_t nTreeId, TavSmbConnectionProxy& proxy, bool bFolder,
                    const TAV::CStringT<char>& sFrom, const TAV::CStringT<char>& sTo,
                    bool& bDfsRedirect, TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  virtual bool Delete(uint32_t nTreeId, TavSmbConnectionProxy& proxy, bool bFolder,
                      const TAV::CStringT<char>& sPath, bool& bDfsRedirect, TavTermErr& err,
                      TAV::CStringT<char>& sErr) = 0;
  // Takes a UNC path, not a path relative to the share as Open does. It is the follow-up to a call
  // that set bDfsRedirect.
  virtual bool GetDFSTarget(uint32_t nTreeId, const TAV::CStringT<char>& sUncPath,
                            TavSmbDFSReferral& referral, TavSmbConnectionProxy& proxy,
                            TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  virtual bool GetDiskSpaceInfo(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                uint64_t& nFree, uint64_t& nTotal, TavTermErr& err,
                                TAV::CStringT<char>& sErr) = 0;
  // An SMB2 change notification request is answered once, so a caller that keeps watching has to
  // send a new one after each reply.
  virtual bool SendChangeNotify(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                                const TavSmbFileDescriptor& fd, uint32_t nFilter, TavTermErr& err,
                                TAV::CStringT<char>& sErr) = 0;
  // Second half of a watch, with a timeout because a reply comes only when something changes. If
  // the server could not hold all the changes, the list cannot be complete and the folder has to
  // be listed again; kTavErrNotifyOverflow is the error kind for that.
  virtual bool ReceiveChangeNotify(TavSmbConnectionProxy& proxy, int nTimeoutMs,
                                   TavSmbNotifyList& list, TavTermErr& err,
                                   TAV::CStringT<char>& sErr) = 0;
  // Needs no tree or handle, as it concerns the connection alone.
  virtual bool KeepAlive(TavSmbConnectionProxy& proxy, TavTermErr& err,
                         TAV::CStringT<char>& sErr) = 0;
};

// There are no data members, which is what allows one object to serve several proxies; a member
// added here would be shared among them. The helpers after KeepAlive are not part of the interface
// and can be called only through this concrete type.
class TavSMB2FileService : public ITavSmbFileService {
 public:
  // The overrides repeat the interface, and the override keyword turns a signature changed on one
  // side only into a compile error.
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
            uint32_t nAttributes, uint32_t nOptions, uint32_t nCreditSize,
            TavSmbFileDescriptor& fd, CFileInfo& fi, bool& bDfsRedirect, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  bool Close(uint32_t nTreeId, TavSmbConnectionProxy& proxy, const TavSmbFileDescriptor& fd,
             TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool ReadFileSend(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                    const TavSmbFileDescriptor& fd, uint64_t nOffset, uint32_t nLength,
                    TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool ReadFileReceive(TavSmbConnectionProxy& proxy, unsigned char* pBuf, uint32_t nSize,
                       uint32_t& nRead, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool WriteFileSend(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                     const TavSmbFileDescriptor& fd, uint64_t nOffset, const unsigned char* pData,
                     uint32_t nLength, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool WriteFileReceive(TavSmbConnectionProxy& proxy, uint32_t& nWritten, TavTermErr& err,
                        TAV::CStringT<char>& sErr) override;
  bool SetAttributes(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                     const TavSmbFileDescriptor& fd, bool bSetCreation, const _FILETIME& tCreation,
                     bool bSetModification, const _FILETIME& tModification, bool bSetAttributes,
                     uint32_t nAttributes, TavTermErr& err, TAV::CStringT<char>& sErr) override;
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
  bool SetFileLength(uint32_t nTreeId, TavSmbConnectionProxy& proxy,
                     const TavSmbFileDescriptor& fd, uint64_t nLength, TavTermErr& err,
                     TAV::CStringT<char>& sErr) override;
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
  bool KeepAlive(TavSmbConnectionProxy& proxy, TavTermErr& err,
                 TAV::CStringT<char>& sErr) override;

  // An SMB2 file id is 16 bytes, the size of a GUID, hence the type of fileId. The request and the
  // reply are given as units that write and parse themselves, and nStatus is handed out so the
  // caller can judge a server status by itself.
  bool IoCtl(uint32_t nTreeId, const TavPortGUID& fileId, uint32_t nCtlCode, uint32_t nMaxOutput,
             uint32_t nFlags, TavSmbConnectionProxy& proxy, TavSmbProtocolUnit* pIn,
             TavSmbProtocolUnit* pOut, uint32_t& nStatus, TavTermErr& err,
             TAV::CStringT<char>& sErr);
  // One query path for different kinds of information: the object behind pInfo stands for the
  // kind. In SMB2, the additional value selects parts of a security descriptor, 1 for the owner
  // and 4 for the DACL, so 5 asks for both.
  bool GetAnyInfo(uint32_t nTreeId, const TavPortGUID& fileId, uint32_t nAdditional,
                  ITavSmb2FileInformation* pInfo, TavSmbConnectionProxy& proxy, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
  // Counterpart of GetAnyInfo with the same parameters, where pInfo supplies the values to be
  // sent.
  bool SetAnyInfo(uint32_t nTreeId, const TavPortGUID& fileId, uint32_t nAdditional,
                  ITavSmb2FileInformation* pInfo, TavSmbConnectionProxy& proxy, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
  // Fetches one batch, with bEnd to stop the caller's loop. In SMB2 the scan position belongs to
  // the open directory on the server, so repeated calls with one file id continue the listing, and
  // two independent listings need two handles.
  bool QueryDirectory(uint32_t nTreeId, const TavPortGUID& fileId,
                      const TAV::CStringT<char>& sPattern, TavSmbConnectionProxy& proxy,
                      std::vector<CFileInfo>& entries, bool& bEnd, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
  // Packs the directory handle and the page number into a string, which is how a listing can go on
  // without state in the service.
  static void ComposePageToken(const TavPortGUID& fileId, int nPage, TAV::CStringT<char>& sToken);
  // Inverse of ComposePageToken. The token comes back through the caller and may be malformed, so
  // check the result before using fileId or nPage.
  static bool DecomposePageToken(const TAV::CStringT<char>& sToken, TavPortGUID& fileId,
                                 int& nPage);
};

// SMB URL, UNC and path helpers.
bool TavSmbParseUrl(const TAV::CStringT<char>& sUrl, TAV::CStringT<char>& sServer,
                    uint16_t& nPort, TAV::CStringT<char>& sPath, TAV::CStringT<char>& sShare,
                    TAV::CStringT<char>& sMsg);
// Has no server part, in contrast to TavSmbParseUNC: the input names a share and a path within it.
bool TavSmbSplitPath(const TAV::CStringT<char>& sFull, TAV::CStringT<char>& sShare,
                     TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sMsg);
// Also yields the server, which matters when a DFS target points to a different machine.
bool TavSmbParseUNC(const TAV::CStringT<char>& sUnc, TAV::CStringT<char>& sServer,
                    TAV::CStringT<char>& sShare, TAV::CStringT<char>& sPath, TavTermErr& err,
                    TAV::CStringT<char>& sMsg);
// Changes the string in place and gives no message, so a caller that wants to quote the original
// path in an error must copy it first.
bool TavSmbNormalizePath(TAV::CStringT<char>& sPath);

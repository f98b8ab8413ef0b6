// dav-file-sys.h: `DavFileSysTavSock`, the file system of WebDAV servers
// ("webdav://host[:port]/path" over HTTP, "webdavs://" over HTTPS).
//
// Every operation is one WebDAV request on the base's connection
// (backends/http/qz-inet-file-sys.h): OPTIONS when connecting, PROPFIND
// for listings (Depth 1), item information and quota (Depth 0), MOVE,
// COPY, DELETE, MKCOL, PROPPATCH, PUT and GET. PROPFIND replies are read by
// `CDavXmlParser` (dav-xml-parser.h). Paths are the internal paths of
// `QzFileSys`; on the wire each is the server path below the URL's root,
// percent-encoded.
//
//   TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl("webdavs://dav.example.org/files"));
//   coords.conn.m_sUrlA = "webdavs://dav.example.org/files";
//   coords.conn.m_sUserIdA = "alice";
//   coords.conn.SetPwd(sPassword);
//   if (!pFs->ConnectFS(coords, pCallbacks, err, sErr)) ...
//
// Requests and retries (`DavRequest`). A request that is not streamed is
// sent up to 389 times within the back-off's overall limit (the
// connection's reconnect window): network failures wait and reconnect
// while reconnecting is allowed, and so do 429 answers and 503 answers that
// carry "Retry-After". A back-off that gives up marks the file system
// abandoned. Uploads and downloads are streamed and never retried here.
// Authentication (Basic over TLS, Digest) and redirects are the HTTP
// client's; Basic credentials are never sent over plain HTTP.
//
// Servers. A "Server" header with "IIS/" records the IIS version; a server
// that is this system's own HTTP server can set modification times
// (PROPPATCH); others cannot (`SetFileModTime` fails without a request).
// Old IIS servers that speak only TLS 1.0 are not reached: the connection
// keeps the system's TLS minimum (OpenSSL 3 refuses TLS 1.0 at its default
// security level) rather than forcing an outdated protocol.
//
// Thread-safety: one thread uses an instance at a time; `ForceStop` may
// come from another thread and only aborts the socket.
#pragma once

#include <cstdint>

#include "backends/http/qz-inet-file-sys.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"
#include "portable/http/tav-http-txn.h"

// The entries of a folder from the records of its Depth 1 listing
// (`items`, emptied): every name loses the prefix all of them share (the
// folder's own path; the folder's record itself is dropped) and its
// leading "/"; a record the server reported an error for is kept as
// neither file nor folder. Kind 9 "Listed URL <name> does not start with
// shorter URL <prefix>" for a name outside the folder, "Listed URL <name>
// is not an entry of <prefix>" for one that is ".", "..", or holds "/" or
// NUL; `entries` is then empty.
bool QzDavEntriesOfFolder(TAV::CTavList<CFileInfo>& items, TAV::CTavList<CFileInfo>& entries,
                          TavTermErr& err, TAV::CStringT<char>& sErr);

class DavFileSysTavSock : public QzInetFileSys {
 public:
  using QzFileSys::CloseDownload;
  using QzFileSys::CloseUpload;
  using QzFileSys::OpenDownload;
  using QzFileSys::OpenUpload;

  // The most attempts of one request, retries included.
  static constexpr int kMaxAttempts = 389;

  DavFileSysTavSock();
  ~DavFileSysTavSock() override;

  // Quota assumed, modification times not settable, no IIS, the DAV and
  // upload-location texts empty; then the base's reset.
  void InitFS(bool bFromConstructor) override;
  // A new, unconnected instance.
  QzFileSys* Clone() override;
  // True: 28, 31, 32, 49, 116, 117, 122 to 127, 133, 136; 30 the server
  // reports quota; 35 modification times can be set; others false.
  bool GetBool(eFsProps nProp) override;
  // 0 "WebDAV", 1 "webdav://", 2 "webdavs://", 4 "fs_dav.svg"; others empty.
  CStr GetStr(eFsProps nProp) override;
  // 110 20, 112 443, 113 80, 119 255; others 0.
  int GetInt(eFsProps nProp) override;

  // Parses the URL ("webdav" port 80, "webdavs" port 443), connects and
  // asks OPTIONS of the root. Failures: the URL parser's; the connect's;
  // an OPTIONS request that got no reply at all. A reply that is not 200
  // or has no "DAV" header is logged (level 2), not refused.
  bool ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                 CStr& sErr) override;
  void ForceStop(const CStr& sReason) override;

  // PROPFIND Depth 1 of the folder: its entries by name, the folder itself
  // left out; an entry the server reported an error for is kept as
  // neither file nor folder. Kind 9 "Listed URL ... does not start with
  // shorter URL ..." when the server answers for names outside the folder.
  bool ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
               TavTermErr& err, CStr& sErr) override;
  // PROPFIND Depth 0 (the root is a folder without a request). 404 and 409
  // are kind 17; "Not Found in the List" (17) for a reply without the item;
  // "server item error: " + text (9) for an item the server reported an
  // error for. `info` keeps the server path as its name.
  bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  // The base's answer, asked a second time when the first fails.
  bool IsFolder(const CStr& sPath, bool& bIsFolder, TavTermErr& err, CStr& sErr) override;
  // The root's quota: `nFree` and `nTotal` the available bytes, `nAvail`
  // the available and the used bytes together. False without a message when the server gives no
  // quota (property 30 is then false).
  bool GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal, int64_t& nAvail,
                        TavTermErr& err, CStr& sErr) override;
  // MOVE with "Overwrite: T"; refused with 400, 403, 405, 409, 412, 500 or
  // 502: the target is deleted and the MOVE sent once more.
  bool MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  // MOVE with "Depth: infinity"; an nginx that answers 400 gets trailing
  // slashes on both paths once more.
  bool MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  // COPY with "Overwrite: T"; the same retry as `MoveFile` except for 412.
  bool CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info, TavTermErr& err,
                  CStr& sErr) override;
  // PUT of `info.size` bytes streamed by `UploadBuf`.
  bool OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  // With `bSuccess`: kind 6 "DAV upload: actual uploaded=%lld, expected
  // uploaded=%lld, wrong upload" (the connection dropped) when fewer or more
  // bytes were sent than announced, else the reply (its failure is
  // returned). Without: the connection is dropped.
  bool CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) override;
  // GET whose body `DownloadBuf` streams; `info.size` the expected length.
  bool OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  // PROPPATCH of "getlastmodified", only where property 35 is true; else
  // "SetFileModTime not available in DAV, use File Copy instead".
  bool SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                      CStr& sErr) override;

  // Sends the prepared transaction with the rules of the file comment.
  bool DavRequest(TavHttpTxn& txn, TavTermErr& err, CStr& sErr);
  // `DavRequest` with the reply kept in memory, "Accept: text/xml,
  // application/xml" and, with a body, "Content-Type: text/xml;
  // charset="utf-8"".
  bool DavRequestXml(TavHttpTxn& txn, TavTermErr& err, CStr& sErr);
  // The connection's current server followed by the encoded server path.
  CStr DestinationUrl(const CStr& sPath);

  bool m_bHasQuota = true;        // property 30
  bool m_bCanSetModTime = false;  // property 35
  uint32_t m_nIisVersion = 0;     // major version of an IIS server; 0: not IIS
  CStr m_sDavHeader;              // "DAV" header of the first reply that had one
  CStr m_sUploadLocation;         // "Location" of the last upload's reply

 private:
  // The wire form of an item's server path ("/" for the root).
  CStr WirePath(const CStr& sPath, bool bTrailingSlash);
  bool Propfind(const CStr& sPath, bool bSlash, const char* pszDepth, const char* pszBody,
                TavHttpTxn& txn, TavTermErr& err, CStr& sErr);
  bool SimpleRequest(const char* pszVerb, const CStr& sTarget, TavTermErr& err, CStr& sErr);
  bool MoveOrCopy(const char* pszVerb, const CStr& sFrom, const CStr& sTo, bool bRetry412,
                  TavTermErr& err, CStr& sErr);
  void ReadServerFacts();
  // What to do after a failed attempt: true to send again.
  bool RetryAfterFailure(TavHttpTxn& txn, bool bStreamed, TavTermErr& err, CStr& sErr);
};

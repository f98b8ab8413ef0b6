// qz-file-service-records.h: the parameter and result records of the file
// service's JSON methods (qz-file-service.h).
//
// Every record reads and writes itself as one JSON object (tav-json-record.h):
// keys written in the order declared below, a key that holds its default
// left out unless defaults are written (nested records and arrays are
// always written), a key read only from a value of its own kind, and
// unknown keys skipped. Where a record departs from this, its comment says
// so. The JSON forms are the wire format of the methods; the web
// interface's explorer is their other side.
//
// Thread-safety: plain values of one thread.
#pragma once

#include <cstdint>
#include <map>

#include "filesys/qz-connect-info.h"
#include "filesys/qz-file-sys.h"
#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-json-record.h"

// --- File-system descriptions ----------------------------------------------

// {"<name>": seconds since 1970}; the member is always written. Reading
// takes only the member of the record's name, and only from a number.
class TimeStampResult : public IJsonSerializable {
 public:
  explicit TimeStampResult(const char* pszName);
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  int64_t m_tTime = 0;
  TAV::CStringT<char> m_sName;
};

// {"url"}: empty lists every allowed kind, else only the kind of the URL.
class ListFileSystemsParams : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CStringT<char> m_sUrl;
};

// What a file system can do, as 32 named flags "1" or "0", sorted by name.
class FileSystemProperties {
 public:
  struct PropertyPair {
    int32_t nProp = 147;  // the boolean property reported; 147 when read from JSON
    TAV::CStringT<char> sValue;
  };
  // Rebuilds the flags from the file system's boolean properties.
  void Fill(QzFileSys* pFs);
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;
  std::map<std::string, PropertyPair> m_props;
};

// One kind of file system: "plain_url", "secure_url", "icon_url",
// "display_name", "long_description", "properties" (always).
class FileSystemDescription {
 public:
  void Init();
  // Without `bPropsOnly` the four strings from the string properties 1, 2,
  // 4 (behind `sIconPrefix`) and 0; always the properties.
  void FillDescription(bool bPropsOnly, const TAV::CStringT<char>& sIconPrefix, QzFileSys* pFs);
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;
  TAV::CStringT<char> m_sPlainUrl, m_sSecureUrl, m_sIconUrl, m_sDisplayName, m_sLongDescription;
  FileSystemProperties m_props;
};

// {"file_systems": [...]} (always written).
class ListFileSystemsResult : public IJsonSerializable {
 public:
  void AddFileSystem(const TAV::CStringT<char>& sIconPrefix, QzFileSys* pFs);
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CAutoPtrList<FileSystemDescription> m_list{10};
};

// --- Connection records ------------------------------------------------------

// {"conn" (always), "list_all"}.
class ListServersParams : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  QzConnectInfo m_conn;
  bool m_bListAll = false;
};

// {"servers": [entries of eight keys], "out_conn"}; both always.
class ListServersResult : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CTavList<QzConnectInfo> m_servers{10};
  QzConnectInfo m_outConn;
};

// {"available", "total", "free"}: always written, each as a JSON string
// of its decimal number (-1 unknown); read only from strings.
class GetFreeDiskSpaceResult : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  int64_t m_nAvailable = -1, m_nTotal = -1, m_nFree = -1;
};

// {"folder_coords" (always), "request_free_space"}.
class ConnectFSParams : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  QzFolderCoords m_coords;
  bool m_bRequestFreeSpace = false;
};

// {"filesys_handle", "home_path", "filesys_description" (always),
// "root_free_space_info" (only when held, whatever the defaults)}.
class ConnectFSResult : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CStringT<char> m_sHandle, m_sHomePath;
  FileSystemDescription m_desc;
  TAV::CTavAutoPtr<GetFreeDiskSpaceResult> m_pFreeSpace;
};

// {"filesys_handle"}.
class DisconnectFSParams : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CStringT<char> m_sHandle;
};

// {"conn" (always), "channel", "code"}.
class TwoFactorAuthParams : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  QzConnectInfo m_conn;
  TAV::CStringT<char> m_sChannel, m_sCode;
};

// {"prompt", "extra_info"}.
class StartTwoFactorAuthResult : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CStringT<char> m_sPrompt, m_sExtraInfo;
};

// --- File records ------------------------------------------------------------

// {"filesys_handle", "path"}.
class GenericFileOpParams : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CStringT<char> m_sHandle, m_sPath;
};

// {"filesys_handle", "path", "get_owner", "get_acl"}.
class GetInfoParams : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CStringT<char> m_sHandle, m_sPath;
  bool m_bGetOwner = false, m_bGetAcl = false;
};

// {"info" (always), "owner", "acl"}; an empty owner or list is never
// written, not even with defaults.
class GenericFileInfoResult : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  CFileInfo m_info;
  TAV::CStringT<char> m_sOwner, m_sAcl;
};

// {"filesys_handle", "path", "page_token", "max_items"}; "max_items" is
// left out only when it is -1.
class ListDirParams : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CStringT<char> m_sHandle, m_sPath, m_sPageToken;
  int32_t m_nMaxItems = 100;
};

// {"items": [...] (always), "next_page_token"}.
class ListDirResult : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CTavList<CFileInfo> m_items{10};
  TAV::CStringT<char> m_sNextPageToken;
};

// {"filesys_handle", "path", "width", "height"} (128 each by default).
class ThumbnailParams : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CStringT<char> m_sHandle, m_sPath;
  int32_t m_nWidth = 128, m_nHeight = 128;
};

// {"thumbnail_data" (always, Base64), "content_type"}.
class ThumbnailResult : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CStringT<char> m_sData, m_sContentType;
};

// --- Transfer records --------------------------------------------------------

// {"info" (always), "preferred_buf_size" (left out when -1)}.
class OpenDownloadResult : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  CFileInfo m_info;
  int32_t m_nPreferredBufSize = -1;
};

// {"filesys_handle", "size" (64-bit, -1 when missing)}.
class DownloadBufParams : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CStringT<char> m_sHandle;
  int64_t m_nSize = -1;
};

// One block of a transfer: {"filesys_handle" (only when set), "buf_size",
// "buf" (the Base64 form of the first "buf_size" bytes)}, whatever the
// defaults. Reading requires "buf_size" (at most 2147483646) and a "buf"
// that decodes to exactly that many bytes: "missing buf_size", "buf_size
// too large", "failed to decode base64 buf", "buf size mismatch (%u !=
// %u)" (decoded, announced), kind 6.
class BufferTransferData : public IJsonSerializable {
 public:
  void Init();
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CStringT<char> m_sHandle;
  TAV::CTavArray<unsigned char> m_buf;
  uint32_t m_nBufSize = 0;
};

// {"filesys_handle", "commit"}.
class CloseTransferParams : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CStringT<char> m_sHandle;
  bool m_bCommit = false;
};

// {"filesys_handle", "path", "file_info" (always)}.
class OpenUploadParams : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  TAV::CStringT<char> m_sHandle, m_sPath;
  CFileInfo m_info;
};

// {"preferred_buf_size" (left out when -1)}.
class OpenUploadResult : public IJsonSerializable {
 public:
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr) override;
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const override;
  int32_t m_nPreferredBufSize = -1;
};

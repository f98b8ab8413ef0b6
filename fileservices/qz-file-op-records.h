// qz-file-op-records.h: the records of the file operation service
// (qz-file-op-service.h), in the conventions of qz-file-service-records.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"
#include "portable/formats/tav-json-record.h"

using CStrList = TAV::CTavList<TAV::CStringT<char>>;

#define ZEMO_JSON_RECORD                                                                         \
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, TAV::CStringT<char>& sErr) \
      override;                                                                                  \
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,   \
               TAV::CStringT<char>& sErr) const override

// {"src_folder_coords", "src_path_list", "dst_folder_coords" (always),
// "dst_folder_path"}.
class CopyMoveParams : public IJsonSerializable {
 public:
  ZEMO_JSON_RECORD;
  QzFolderCoords m_src;
  CStrList m_srcPaths{10};
  QzFolderCoords m_dst;
  TAV::CStringT<char> m_sDstFolderPath;
};

// {"folder_coords" (always), "path", "dst_path"}.
class RenameFileParams : public IJsonSerializable {
 public:
  ZEMO_JSON_RECORD;
  QzFolderCoords m_fc;
  TAV::CStringT<char> m_sPath, m_sDstPath;
};

// {"folder_coords", "path_list"} (both always).
class DeleteFilesParams : public IJsonSerializable {
 public:
  ZEMO_JSON_RECORD;
  QzFolderCoords m_fc;
  CStrList m_paths{10};
};

// {"folder_coords" (always), "path"}; absent keys keep their values.
class DownloadToTempParams : public IJsonSerializable {
 public:
  ZEMO_JSON_RECORD;
  QzFolderCoords m_fc;
  TAV::CStringT<char> m_sPath;
};

// {"fop_handle"}.
class FileOpHandleParams : public IJsonSerializable {
 public:
  ZEMO_JSON_RECORD;
  TAV::CStringT<char> m_sHandle;
};

// {"fop_handle", "action", "new_name", "do_not_ask_again"} (all always).
class FileOpUserAnswerParams : public IJsonSerializable {
 public:
  ZEMO_JSON_RECORD;
  TAV::CStringT<char> m_sHandle, m_sAction, m_sNewName;
  bool m_bDoNotAskAgain = false;
};

// What an operation does: "method_name", "src_acct_key", "src_url",
// "dst_acct_key" and "dst_url" (the last two only when set).
class FileOpDescription {
 public:
  void Init();
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;
  TAV::CStringT<char> m_sMethod, m_sSrcAcctKey, m_sSrcUrl, m_sDstAcctKey, m_sDstUrl;
};

// A waiting question: "kind" ("overwrite", "continue"; empty: none),
// "src_path", "src_info", "dst_path", "dst_info", "error" (all always).
class FileOpUserQuestion {
 public:
  void Init();
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PutJson(TavStream& s, int nLevel, bool bDefaults, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;
  TAV::CStringT<char> m_sKind, m_sSrcPath;
  CFileInfo m_srcInfo;
  TAV::CStringT<char> m_sDstPath;
  CFileInfo m_dstInfo;
  TAV::CStringT<char> m_sError;
};

// The status of an operation. The counters travel as decimal strings,
// "items_per_sec" as a string with two decimals; "question" only while one
// waits; "seconds_remaining" only when 0 or more. Reading gives state -1
// when "state" is missing.
class FileOpStatus : public IJsonSerializable {
 public:
  enum { kNotStarted = 0, kInProgress = 1, kSucceeded = 2, kStopped = 3, kError = 4 };
  FileOpStatus() { Init(); }
  FileOpStatus(const FileOpStatus& o) : IJsonSerializable() { CopyFrom(o); }
  FileOpStatus& operator=(const FileOpStatus& o) {
    if (this != &o) CopyFrom(o);
    return *this;
  }
  // Every field but the description and the question back to its default.
  void Init();
  void CopyFrom(const FileOpStatus& o);
  // "handle=..\nstate=..\nmessage=..\n" and the errors, for logs.
  TAV::CStringT<char> ToStr() const;
  ZEMO_JSON_RECORD;

  TAV::CStringT<char> m_sHandle;
  FileOpDescription m_desc;
  FileOpUserQuestion m_question;
  int32_t m_nState = 0;
  TAV::CStringT<char> m_sMessage;
  int32_t m_nPercent = 0;
  int64_t m_nBytesTotal = 0, m_nBytesDone = 0, m_nBytesPerSec = 0, m_nItemsTotal = 0,
          m_nItemsDone = 0;
  double m_dItemsPerSec = 0;
  int32_t m_nSecondsRemaining = 0;
  TAV::CStringT<char> m_sLogMessage;
  TAV::CStringT<char> m_sResultLink;
  CStrList m_errors{10};
};

// {"file_ops": [statuses in handle order]}.
class ListFileOpsResult : public IJsonSerializable {
 public:
  ZEMO_JSON_RECORD;
  std::map<std::string, std::unique_ptr<FileOpStatus>> m_ops;
};

#undef ZEMO_JSON_RECORD

// qz-fs-verbs-internal.h: what the verb handlers of the file-server session
// share (not for use outside fileserver/): the call context, the reply
// helpers and the header readers.
#pragma once

#include <cstdint>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-serv-account.h"
#include "filesys/qz-file-sys.h"
#include "portable/files/tav-file-info.h"
#include "portable/http/tav-http-server-txn.h"

// One verb call: the session, the transaction, the checked paths and the
// error pair that the standard failure reply reports.
struct QzFsVerbCall {
  using CStr = TAV::CStringT<char>;

  QzFileServerSession& session;
  TavHttpServerTxn& txn;
  ICopyCallbacks* pCallbacks;
  TavTermErr& err;
  CStr& sErr;
  const CStr& sVerb;
  CStr sPath;                     // the request path ("uri", unescaped and checked)
  CStr sDest;                     // "dest", unescaped and checked; may be empty
  bool bOfficialStorage = false;  // the server is an official storage server

  QzFileSys* FS() const { return session.m_pFS; }
  const QzServAccount* Account() const { return session.m_pAccount; }
  bool ShowHidden() const { return Account() == nullptr || Account()->ShowHiddenAndSystemFiles; }
};

using QzFsVerbHandler = bool (*)(QzFsVerbCall& call);

// Each verb family registers its handlers by name here, in table order.
struct QzFsVerbEntry {
  const char* pszVerb;
  const char* pszVerb2;  // the second name of a shared handler, or null
  QzFsVerbHandler pfn;
};

// Reason texts: every CR and LF becomes "_".
TAV::CStringT<char> QzFsCleanReason(const TAV::CStringT<char>& sReason);
// Success: status, error kind 0, the cleaned reason. Always true.
bool QzFsReplyOk(QzFsVerbCall& call, int nStatus, const TAV::CStringT<char>& sReason);
// The standard failure reply: status, the kind and text of the error pair.
bool QzFsReplyErr(QzFsVerbCall& call, int nStatus);
// A failure set directly: status, kind and text (also copied to the pair).
bool QzFsReplyFail(QzFsVerbCall& call, int nStatus, TavErrType eErr,
                   const TAV::CStringT<char>& sText);

// Header readers; each failure has set its reply already (status 400):
// optional numbers (absent or empty is 0; malformed: the parser's kind and
// text), required numbers (absent: "no " + name; malformed: "bad " + name +
// ": " + value), and "info-mode" (any failure: kind 9 "bad info mode").
bool QzFsOptUInt64(QzFsVerbCall& call, const char* pszName, uint64_t& nValue);
bool QzFsOptInt32(QzFsVerbCall& call, const char* pszName, int& nValue);
bool QzFsOptUInt32(QzFsVerbCall& call, const char* pszName, uint32_t& nValue);
bool QzFsReqUInt64(QzFsVerbCall& call, const char* pszName, uint64_t& nValue);
bool QzFsReqUInt32(QzFsVerbCall& call, const char* pszName, uint32_t& nValue);
bool QzFsInfoMode(QzFsVerbCall& call, uint32_t& nInfoMode);
// "dix", read the optional way.
inline bool QzFsDix(QzFsVerbCall& call, uint64_t& nDix) { return QzFsOptUInt64(call, "dix", nDix); }

// The checks with their standard failure reply (status 500).
bool QzFsReadCheck(QzFsVerbCall& call, const TAV::CStringT<char>& sPath);
// `bName`: the verb acts on the item's name, not on what its link leads to
// (`QzFileServerSession::ServCheckWriteOper`).
bool QzFsWriteCheck(QzFsVerbCall& call, const TAV::CStringT<char>& sPath, bool bName = false);
// The write check of a verb that changes an open file by its descriptor,
// on the path the session opened `nDix` with (a file opened for reading in
// a protected folder keeps its times and owner, whatever path the request
// names; clients name none with their writes), or on the request's path
// for a descriptor the session did not open.
bool QzFsHandleWriteCheck(QzFsVerbCall& call, uint64_t nDix);

// Appends the Tic form of `info` to the reply body.
void QzFsPutInfo(QzFsVerbCall& call, const CFileInfo& info);
// A level-3 log line (one per request) through the callbacks, when there are any.
void QzFsLog(QzFsVerbCall& call, const TAV::CStringT<char>& sLine);

// The verb tables of the families, each ended by an entry with a null name.
extern const QzFsVerbEntry kQzFsSessionVerbs[];
extern const QzFsVerbEntry kQzFsListVerbs[];
extern const QzFsVerbEntry kQzFsBlockVerbs[];
extern const QzFsVerbEntry kQzFsOpenVerbs[];
extern const QzFsVerbEntry kQzFsReadWriteVerbs[];
extern const QzFsVerbEntry kQzFsMetaVerbs[];
extern const QzFsVerbEntry kQzFsNameVerbs[];
extern const QzFsVerbEntry kQzFsOwnerVerbs[];
extern const QzFsVerbEntry kQzFsMonitorVerbs[];
// The session verb that names the local system user (qz-fs-verbs-sysuser.cpp).
bool QzFsVerbSetLocalSystemUserId(QzFsVerbCall& call);

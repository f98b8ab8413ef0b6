// qz-folder-coords.cpp: the folder coordinates' log line, comparison and
// Tic, Tix and JSON forms (qz-folder-coords.h).
//
// Older layouts stored the resolved part (a connection, single option
// switches, an account URL) in the coordinates. The readers accept those
// fields and convert them once the record is read: an account URL with an
// account key becomes the server folder (the bookmark key of the URL, the
// account URL itself is dropped: the key names the account); without an
// account key it becomes the connection's URL, and the older options
// record replaces the options.
#include "filesys/qz-folder-coords.h"

#include "filesys/qz-folder-coords-internal.h"
#include "filesys/qz-fs-url.h"

using namespace qz_folder_forms;

TAV::CStringT<char> QzFolderCoords::StrA() const {
  CStr s;
  if (bDeleted) return CStr("(Deleted)");
  const CStr sTime = CTimeToStrGeneralA(tTimeStamp, "%Y-%m-%d %H:%M:%S", true);
  s.Format("BmkName=%s AcctKey_in=%s t=%s ServerDir_in=%s: m_conn_out=%s m_opts_fs_out=%s",
           static_cast<const char*>(sBmkNameA), static_cast<const char*>(sAcctKeyA),
           static_cast<const char*>(sTime), static_cast<const char*>(sServerDirA),
           static_cast<const char*>(conn.StrA(false, false)),
           static_cast<const char*>(opts.StrA()));
  return s;
}

bool FolderCoordsCompare(const QzFolderCoords& a, const QzFolderCoords& b,
                         TAV::CStringT<char>& sDiff) {
  if (a.sAcctKeyA.IsEmpty() && b.sAcctKeyA.IsEmpty()) {
    // Tokens count: a folder record names the connection with its grants.
    if (!QzCompareConns(a.conn, b.conn, false)) {
      sDiff += "m_conn;";
      return false;
    }
    CStr sOptsDiff;
    if (!QzCompare_FolderOptsFs(a.opts, b.opts, sOptsDiff)) {
      sDiff += "m_opts;";
      return false;
    }
    return true;
  }
  const char* pszDiff = nullptr;
  if (!a.sAcctKeyA.IsEqual(b.sAcctKeyA)) {
    pszDiff = "m_sAcctKeyA;";
  } else if (!a.sServerDirA.IsEqual(b.sServerDirA)) {
    pszDiff = "m_sServerDir;";
  } else if (!a.sBmkNameA.IsEqual(b.sBmkNameA)) {
    pszDiff = "m_sBmkName;";
  }
  if (pszDiff == nullptr) return true;
  sDiff += pszDiff;
  return false;
}

// ---------------------------------------------------------------------------
// Tic

bool QzFolderCoords::PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const {
  return stream.PutChar('[', err, sErr) && PutTicTaggedStr(stream, 'k', sAcctKeyA, err, sErr) &&
         PutTicTaggedStr(stream, 'U', sServerDirA, err, sErr) &&
         PutTicTaggedStr(stream, 'm', sBmkNameA, err, sErr) &&
         PutTicUInt32No(stream, 'T', static_cast<uint32_t>(tTimeStamp.GetTime()), err, sErr) &&
         stream.PutChar(']', err, sErr);
}

namespace {

// The fields of the older layout, kept until the record is read whole.
struct OldTicFields {
  QzFolderOptionsFS opts;  // "O"; the defaults when none was read
  CStr sUrl;               // "u"
};

// An account URL of an older layout becomes the server folder.
void ApplyOldAcctUrl(QzFolderCoords& fc, const CStr& sUrl) {
  CStr sAcctUrl;
  QzDeComposeUrlIntoServerAcctPlusBmkKey(sUrl, fc.conn.m_sUserIdA, sAcctUrl, fc.sServerDirA);
}

bool GetTicCoordsField(TavStream& stream, QzFolderCoords& fc, char chTag, OldTicFields& old,
                       TavTermErr& err, CStr& sErr) {
  switch (chTag) {
    case 'k':
      return GetTicCStringA(stream, chTag, fc.sAcctKeyA, err, sErr);
    case 'U':
      return GetTicCStringA(stream, chTag, fc.sServerDirA, err, sErr);
    case 'm':
      return GetTicCStringA(stream, chTag, fc.sBmkNameA, err, sErr);
    case 'T': {
      uint32_t nTime = 0;
      if (!GetTicUInt32No(stream, chTag, nTime, err, sErr)) return false;
      fc.tTimeStamp = static_cast<int64_t>(nTime);
      return true;
    }
    case 'e':
      return GetTicBool(stream, chTag, fc.opts.bEncryptBodies, err, sErr);
    case 'p':
      return GetTicBool(stream, chTag, fc.opts.bEncryptPaths, err, sErr);
    case 'n':
      return GetTicBool(stream, chTag, fc.opts.bNoQzData, err, sErr);
    case 'f':
      return GetTicBool(stream, chTag, fc.opts.bTrustStateFile, err, sErr);
    case 't':
      return GetTicBool(stream, chTag, fc.opts.bUseTmpDestFile, err, sErr);
    case 'w':
      return GetTicCStringA(stream, chTag, fc.opts.sEncryptionPasswd, err, sErr);
    case 'O':
      return old.opts.GetTic(stream, err, sErr);
    case 'u':
      return GetTicCStringA(stream, chTag, old.sUrl, err, sErr);
    case 'd':
      return fc.conn.GetTic(stream, err, sErr);
    default:
      return GetTicSkip(stream, chTag, 0, err, sErr);
  }
}

}  // namespace

bool QzFolderCoords::GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  OldTicFields old;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == ']') break;
    if (!GetTicCoordsField(stream, *this, static_cast<char>(ch), old, err, sErr)) return false;
  }
  if (old.sUrl.IsEmpty()) return true;
  if (sAcctKeyA.IsEmpty()) {
    opts = old.opts;
    conn.m_sUrlA = old.sUrl;
  } else {
    ApplyOldAcctUrl(*this, old.sUrl);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Tix

namespace {

const char kTixCoordsName[] = "SideOptions";

}  // namespace

bool QzFolderCoords::PutTix(TavStream& stream, bool bWriteAll, int nDepth, TavTermErr& err,
                            TAV::CStringT<char>& sErr) const {
  return PutTixRecordLine(stream, kTixCoordsName, false, err, sErr) &&
         (!(bWriteAll || !sAcctKeyA.IsEmpty()) ||
          PutTixCStringA(stream, "AcctKey", nDepth, sAcctKeyA, err, sErr)) &&
         (!(bWriteAll || !sServerDirA.IsEmpty()) ||
          PutTixCStringA(stream, "ServerDir", nDepth, sServerDirA, err, sErr)) &&
         (!(bWriteAll || !sBmkNameA.IsEmpty()) ||
          PutTixCStringA(stream, "Name", nDepth, sBmkNameA, err, sErr)) &&
         PutTixUInt32No(stream, "TimeStamp", nDepth, static_cast<uint32_t>(tTimeStamp.GetTime()),
                        err, sErr) &&
         PutTixRecordLine(stream, kTixCoordsName, true, err, sErr);
}

namespace {

// The value of one named line; false with `bKnown` clear for a name the
// record does not have.
bool GetTixCoordsLine(TavStream& stream, QzFolderCoords& fc, const CStr& sName, CStr& sAcctUrl,
                      bool& bKnown, TavTermErr& err, CStr& sErr) {
  struct Flag {
    const char* pszName;
    bool QzFolderOptionsFS::*pMember;
  };
  static const Flag kFlags[] = {{"UseTmpDestFile", &QzFolderOptionsFS::bUseTmpDestFile},
                                {"NoListDirTrustStateFile", &QzFolderOptionsFS::bTrustStateFile},
                                {"NoQzData", &QzFolderOptionsFS::bNoQzData},
                                {"EncryptFiles", &QzFolderOptionsFS::bEncryptBodies},
                                {"EncryptPaths", &QzFolderOptionsFS::bEncryptPaths}};
  bKnown = true;
  for (const Flag& f : kFlags) {
    if (sName == f.pszName) return GetTixBool(stream, f.pszName, fc.opts.*f.pMember, err, sErr);
  }
  if (sName == "AcctKey") return GetTixCStringA(stream, fc.sAcctKeyA, err, sErr);
  if (sName == "ServerDir") return GetTixCStringA(stream, fc.sServerDirA, err, sErr);
  if (sName == "Name") return GetTixCStringA(stream, fc.sBmkNameA, err, sErr);
  if (sName == "AcctUrl") return GetTixCStringA(stream, sAcctUrl, err, sErr);
  if (sName == "EncryptionPassword") {
    return GetTixCStringA(stream, fc.opts.sEncryptionPasswd, err, sErr);
  }
  if (sName == "TimeStamp") {
    uint32_t nTime = 0;
    if (!GetTixUInt32No(stream, nTime, err, sErr)) return false;
    fc.tTimeStamp = static_cast<int64_t>(nTime);
    return true;
  }
  if (sName == "Conn" || sName == "Dir") return fc.conn.GetTix(stream, err, sErr);
  bKnown = false;
  return false;
}

}  // namespace

bool QzFolderCoords::GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!GetTixObjPrefix(stream, kTixCoordsName, err, sErr)) return false;
  const CStr sClosing = CStr("</") + kTixCoordsName + ">";
  CStr sAcctUrl;
  for (;;) {
    CStr sToken;
    bool bQuoted = false;
    if (!QzGetTixToken(stream, sToken, bQuoted, err, sErr)) return false;
    if (bQuoted) return FailQuotedTixName(sToken, err, sErr);
    if (sToken == sClosing) break;
    bool bKnown = false;
    if (GetTixCoordsLine(stream, *this, sToken, sAcctUrl, bKnown, err, sErr)) continue;
    if (bKnown || !GetTixSkip(stream, sToken, err, sErr)) return false;
  }
  if (!sAcctUrl.IsEmpty()) ApplyOldAcctUrl(*this, sAcctUrl);
  return true;
}

// ---------------------------------------------------------------------------
// JSON

bool QzFolderCoords::PutJson(TavStream& stream, int nDepth, bool bWriteAll, unsigned int nFlags,
                             TavTermErr& err, TAV::CStringT<char>& sErr) const {
  JsonObjWriter w(stream, nDepth, nFlags, err, sErr);
  CStr sTime;
  sTime.Format("%lld", static_cast<long long>(tTimeStamp.GetTime()));
  return w.Begin() && w.Member("conn") &&
         conn.PutJson(stream, nDepth + 2, bWriteAll, nFlags, err, sErr) && w.Member("opts") &&
         opts.PutJson(stream, nDepth + 2, bWriteAll, nFlags, err, sErr) &&
         (!(bWriteAll || !sAcctKeyA.IsEmpty()) || w.String("sAcctKeyA", sAcctKeyA)) &&
         (!(bWriteAll || !sServerDirA.IsEmpty()) || w.String("sServerDirA", sServerDirA)) &&
         (!(bWriteAll || !sBmkNameA.IsEmpty()) || w.String("sBmkNameA", sBmkNameA)) &&
         (!(bWriteAll || !tTimeStamp.IsNull()) ||
          (w.Member("tTimeStamp") && stream.PutStr(sTime, err, sErr))) &&
         w.End();
}

bool QzFolderCoords::GetJson(TavStream& stream, int nDepth, bool bSkipOnly, TavTermErr& err,
                             TAV::CStringT<char>& sErr) {
  auto readMember = [&](const CStr& sName, unsigned char ch) {
    if (sName == "conn" && ch == '{') return conn.GetJson(stream, nDepth + 2, false, err, sErr);
    if (sName == "opts" && ch == '{') return opts.GetJson(stream, nDepth + 2, false, err, sErr);
    if (IsJsonStringStart(ch)) {
      if (sName == "sAcctKeyA")
        return GetJsonQuotedStringValue(stream, false, sAcctKeyA, err, sErr);
      if (sName == "sServerDirA") {
        return GetJsonQuotedStringValue(stream, false, sServerDirA, err, sErr);
      }
      if (sName == "sBmkNameA")
        return GetJsonQuotedStringValue(stream, false, sBmkNameA, err, sErr);
    }
    if (sName == "tTimeStamp" && IsJsonNumberStart(ch)) {
      int64_t nTime = 0;
      if (!GetJsonInt64Value(stream, false, nTime, err, sErr)) return false;
      tTimeStamp = nTime;
      return true;
    }
    return false;
  };
  return ReadJsonObject(stream, nDepth, bSkipOnly, readMember, err, sErr);
}

// qz-folder-coords-opts-forms.cpp: the Tic, Tix and JSON forms of the
// folder options (qz-folder-coords.h).
//
// Tic: "[" and every field, always, in the order of `kTicFields` below;
// the reader also takes the older tag "P" (both encryption switches).
// Tix: the record "FolderOptions" with the lines of `kTixLines`; without
// write-all only lines that differ from the defaults ("UseTmpDestFile" is
// the one default-true switch, so it is written as "No"). The two
// permission words are octal ("0%o"). JSON: the thirteen members the
// writer knows, plus seven switches the reader also accepts; values of the
// wrong kind are skipped, and the two permission words fall back to their
// defaults when the object does not name them, so that an object written
// without write-all reads back as it was written.
#include "filesys/qz-folder-coords-internal.h"
#include "filesys/qz-folder-coords.h"

using namespace qz_folder_forms;

namespace {

using Opts = QzFolderOptionsFS;

struct BoolField {
  char chTag;
  const char* pszName;  // the Tix line name; null when the field has none
  bool Opts::*pMember;
};

// Tic order of the booleans before "w" and after "X"; "5" and "6" (the
// permission words) stand between "4" and "7".
const BoolField kTicBoolsHead[] = {{'t', nullptr, &Opts::bUseTmpDestFile},
                                   {'f', nullptr, &Opts::bTrustStateFile},
                                   {'n', nullptr, &Opts::bNoQzData},
                                   {'e', nullptr, &Opts::bEncryptBodies},
                                   {'p', nullptr, &Opts::bEncryptPaths}};
const BoolField kTicBoolsMid[] = {{'1', nullptr, &Opts::bPreferCompressed},
                                  {'3', nullptr, &Opts::bFatLike},
                                  {'4', nullptr, &Opts::bUnMountOnDisconnect}};
const BoolField kTicBoolsTail[] = {
    {'7', nullptr, &Opts::bPreferEncrypted}, {'A', nullptr, &Opts::bCompareCheckSums},
    {'B', nullptr, &Opts::bCompareAttrs},    {'C', nullptr, &Opts::bCompareOwner},
    {'D', nullptr, &Opts::bCompareACL},      {'E', nullptr, &Opts::bCompareExtendedAttrs}};

template <size_t N>
bool PutTicBools(TavStream& stream, const Opts& opts, const BoolField (&fields)[N], TavTermErr& err,
                 CStr& sErr) {
  for (const BoolField& f : fields) {
    if (!PutTicBool(stream, f.chTag, opts.*f.pMember, err, sErr)) return false;
  }
  return true;
}

template <size_t N>
bool* FindTicBool(Opts& opts, const BoolField (&fields)[N], char chTag) {
  for (const BoolField& f : fields) {
    if (f.chTag == chTag) return &(opts.*f.pMember);
  }
  return nullptr;
}

bool* FindAnyTicBool(Opts& opts, char chTag) {
  bool* p = FindTicBool(opts, kTicBoolsHead, chTag);
  if (p == nullptr) p = FindTicBool(opts, kTicBoolsMid, chTag);
  if (p == nullptr) p = FindTicBool(opts, kTicBoolsTail, chTag);
  return p;
}

}  // namespace

bool QzFolderOptionsFS::PutTic(TavStream& stream, TavTermErr& err,
                               TAV::CStringT<char>& sErr) const {
  return stream.PutChar('[', err, sErr) && PutTicBools(stream, *this, kTicBoolsHead, err, sErr) &&
         PutTicTaggedStr(stream, 'w', sEncryptionPasswd, err, sErr) &&
         PutTicTaggedStr(stream, 'W', sEncryptionPasswdEncLocA, err, sErr) &&
         PutTicTaggedStr(stream, 'X', sEncryptionPasswdEncMasterA, err, sErr) &&
         PutTicBools(stream, *this, kTicBoolsMid, err, sErr) &&
         PutTicUInt32No(stream, '5', nFilePerms, err, sErr) &&
         PutTicUInt32No(stream, '6', nFolderPerms, err, sErr) &&
         PutTicBools(stream, *this, kTicBoolsTail, err, sErr) &&
         PutTicInt32No(stream, 'c', nCompressType, err, sErr) &&
         PutTicInt32No(stream, 'r', nCipherType, err, sErr) && stream.PutChar(']', err, sErr);
}

namespace {

// One field of the Tic form after its tag byte; an unknown tag is skipped.
bool GetTicOptsField(TavStream& stream, Opts& opts, char chTag, bool& bOldEncrypt, TavTermErr& err,
                     CStr& sErr) {
  if (bool* pFlag = FindAnyTicBool(opts, chTag))
    return GetTicBool(stream, chTag, *pFlag, err, sErr);
  switch (chTag) {
    case 'w':
      return GetTicCStringA(stream, chTag, opts.sEncryptionPasswd, err, sErr);
    case 'W':
      return GetTicCStringA(stream, chTag, opts.sEncryptionPasswdEncLocA, err, sErr);
    case 'X':
      return GetTicCStringA(stream, chTag, opts.sEncryptionPasswdEncMasterA, err, sErr);
    case '5':
      return GetTicUInt32No(stream, chTag, opts.nFilePerms, err, sErr);
    case '6':
      return GetTicUInt32No(stream, chTag, opts.nFolderPerms, err, sErr);
    case 'c':
      return GetTicInt32No(stream, chTag, '=', '|', opts.nCompressType, err, sErr);
    case 'r':
      return GetTicInt32No(stream, chTag, '=', '|', opts.nCipherType, err, sErr);
    case 'P':
      return GetTicBool(stream, chTag, bOldEncrypt, err, sErr);
    default:
      return GetTicSkip(stream, chTag, 0, err, sErr);
  }
}

}  // namespace

bool QzFolderOptionsFS::GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  bool bOldEncrypt = false;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == ']') break;
    if (!GetTicOptsField(stream, *this, static_cast<char>(ch), bOldEncrypt, err, sErr)) {
      return false;
    }
  }
  if (bOldEncrypt) {
    bEncryptBodies = true;
    bEncryptPaths = true;
  }
  return true;
}

namespace {

// The Tix lines, in their written order, split where number and text
// lines stand between the switches.
const BoolField kTixBoolsHead[] = {{0, "CompareCheckSums", &Opts::bCompareCheckSums},
                                   {0, "CompareAttrs", &Opts::bCompareAttrs},
                                   {0, "CompareOwner", &Opts::bCompareOwner},
                                   {0, "CompareACL", &Opts::bCompareACL},
                                   {0, "CompareExtAttrs", &Opts::bCompareExtendedAttrs},
                                   {0, "UseTmpDestFile", &Opts::bUseTmpDestFile},
                                   {0, "NoListDirTrustStateFile", &Opts::bTrustStateFile},
                                   {0, "NoQzData", &Opts::bNoQzData}};
const BoolField kTixBoolsMid[] = {{0, "EncryptFiles", &Opts::bEncryptBodies},
                                  {0, "EncryptPaths", &Opts::bEncryptPaths}};
const BoolField kTixBoolsTail[] = {{0, "Compress", &Opts::bPreferCompressed},
                                   {0, "Encrypt", &Opts::bPreferEncrypted},
                                   {0, "FatLike", &Opts::bFatLike},
                                   {0, "UnmountOnDisconnect", &Opts::bUnMountOnDisconnect}};

// A switch line is written with write-all or when it is not its default.
template <size_t N>
bool PutTixBools(TavStream& stream, const Opts& opts, const BoolField (&fields)[N], bool bWriteAll,
                 int nDepth, TavTermErr& err, CStr& sErr) {
  static const Opts kDefaults;
  for (const BoolField& f : fields) {
    const bool bValue = opts.*f.pMember;
    if (!bWriteAll && bValue == kDefaults.*f.pMember) continue;
    if (!PutTixBoolLine(stream, f.pszName, nDepth, bValue, err, sErr)) return false;
  }
  return true;
}

template <size_t N>
bool* FindTixBool(Opts& opts, const BoolField (&fields)[N], const CStr& sName) {
  for (const BoolField& f : fields) {
    if (sName == f.pszName) return &(opts.*f.pMember);
  }
  return nullptr;
}

bool* FindAnyTixBool(Opts& opts, const CStr& sName) {
  bool* p = FindTixBool(opts, kTixBoolsHead, sName);
  if (p == nullptr) p = FindTixBool(opts, kTixBoolsMid, sName);
  if (p == nullptr) p = FindTixBool(opts, kTixBoolsTail, sName);
  return p;
}

const char kTixOptsName[] = "FolderOptions";

bool PutTixOptsNumbers(TavStream& stream, const Opts& opts, bool bAll, int nDepth, TavTermErr& err,
                       CStr& sErr) {
  return (!(bAll || opts.nCompressType != 0) ||
          PutTixInt32No(stream, "CompressType", nDepth, opts.nCompressType, err, sErr)) &&
         (!(bAll || opts.nCipherType != 0) ||
          PutTixInt32No(stream, "CipherType", nDepth, opts.nCipherType, err, sErr));
}

bool PutTixOptsPerms(TavStream& stream, const Opts& opts, bool bAll, int nDepth, TavTermErr& err,
                     CStr& sErr) {
  return (!(bAll || opts.nFilePerms != kQzDefaultNewFilePerms) ||
          PutTixUInt32No_Octal(stream, "NewFilePerms", nDepth, opts.nFilePerms, err, sErr)) &&
         (!(bAll || opts.nFolderPerms != kQzDefaultNewFolderPerms) ||
          PutTixUInt32No_Octal(stream, "NewFolderPerms", nDepth, opts.nFolderPerms, err, sErr));
}

}  // namespace

bool QzFolderOptionsFS::PutTix(TavStream& stream, bool bWriteAll, int nDepth, TavTermErr& err,
                               TAV::CStringT<char>& sErr) const {
  const bool bPwd = bWriteAll || !sEncryptionPasswd.IsEmpty();
  return PutTixRecordLine(stream, kTixOptsName, false, err, sErr) &&
         PutTixBools(stream, *this, kTixBoolsHead, bWriteAll, nDepth, err, sErr) &&
         PutTixOptsNumbers(stream, *this, bWriteAll, nDepth, err, sErr) &&
         PutTixBools(stream, *this, kTixBoolsMid, bWriteAll, nDepth, err, sErr) &&
         (!bPwd ||
          PutTixCStringA(stream, "EncryptionPassword", nDepth, sEncryptionPasswd, err, sErr)) &&
         PutTixBools(stream, *this, kTixBoolsTail, bWriteAll, nDepth, err, sErr) &&
         PutTixOptsPerms(stream, *this, bWriteAll, nDepth, err, sErr) &&
         PutTixRecordLine(stream, kTixOptsName, true, err, sErr);
}

namespace {

// The value of one named Tix line; false with `bKnown` clear for a name
// this record does not have.
bool GetTixOptsLine(TavStream& stream, Opts& opts, const CStr& sName, bool& bKnown, TavTermErr& err,
                    CStr& sErr) {
  bKnown = true;
  if (bool* pFlag = FindAnyTixBool(opts, sName))
    return GetTixBool(stream, sName, *pFlag, err, sErr);
  if (sName == "CompressType") return GetTixInt32No(stream, opts.nCompressType, err, sErr);
  if (sName == "CipherType") return GetTixInt32No(stream, opts.nCipherType, err, sErr);
  if (sName == "EncryptionPassword")
    return GetTixCStringA(stream, opts.sEncryptionPasswd, err, sErr);
  if (sName == "NewFilePerms") return GetTixUInt32No_Octal(stream, opts.nFilePerms, err, sErr);
  if (sName == "NewFolderPerms") return GetTixUInt32No_Octal(stream, opts.nFolderPerms, err, sErr);
  bKnown = false;
  return false;
}

}  // namespace

bool QzFolderOptionsFS::GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!GetTixObjPrefix(stream, kTixOptsName, err, sErr)) return false;
  const CStr sClosing = CStr("</") + kTixOptsName + ">";
  for (;;) {
    CStr sToken;
    bool bQuoted = false;
    if (!QzGetTixToken(stream, sToken, bQuoted, err, sErr)) return false;
    if (bQuoted) return FailQuotedTixName(sToken, err, sErr);
    if (sToken == sClosing) return true;
    bool bKnown = false;
    if (GetTixOptsLine(stream, *this, sToken, bKnown, err, sErr)) continue;
    if (bKnown || !GetTixSkip(stream, sToken, err, sErr)) return false;
  }
}

bool QzFolderOptionsFS::PutJson(TavStream& stream, int nDepth, bool bWriteAll, unsigned int nFlags,
                                TavTermErr& err, TAV::CStringT<char>& sErr) const {
  JsonObjWriter w(stream, nDepth, nFlags, err, sErr);
  const bool bAll = bWriteAll;
  return w.Begin() &&
         (!(bAll || nCompressType != 0) ||
          (w.Member("nCompressType") && PutJsonInt32Value(stream, nCompressType, err, sErr))) &&
         (!(bAll || nCipherType != 0) ||
          (w.Member("nCipherType") && PutJsonInt32Value(stream, nCipherType, err, sErr))) &&
         (!(bAll || bEncryptBodies) || w.Bool("bEncryptBodies", bEncryptBodies)) &&
         (!(bAll || bEncryptPaths) || w.Bool("bEncryptPaths", bEncryptPaths)) &&
         (!(bAll || !sEncryptionPasswd.IsEmpty()) ||
          w.String("sEncryptionPasswdGarbledA", sEncryptionPasswd)) &&
         (!(bAll || !sEncryptionPasswdEncMasterA.IsEmpty()) ||
          w.String("sEncryptionPasswdEncMasterA", sEncryptionPasswdEncMasterA)) &&
         (!(bAll || bPreferCompressed) || w.Bool("bPreferCompressed", bPreferCompressed)) &&
         (!(bAll || bPreferEncrypted) || w.Bool("bPreferEncrypted", bPreferEncrypted)) &&
         (!(bAll || bFatLike) || w.Bool("bFatLike", bFatLike)) &&
         (!(bAll || bUnMountOnDisconnect) ||
          w.Bool("bUnMountOnDisconnect", bUnMountOnDisconnect)) &&
         (!(bAll || nFilePerms != kQzDefaultNewFilePerms) ||
          (w.Member("nFilePerms") && PutJsonUInt32Value(stream, nFilePerms, err, sErr))) &&
         (!(bAll || nFolderPerms != kQzDefaultNewFolderPerms) ||
          (w.Member("nFolderPerms") && PutJsonUInt32Value(stream, nFolderPerms, err, sErr))) &&
         (!(bAll || bNoQzData) || w.Bool("bNoQzData", bNoQzData)) && w.End();
}

namespace {

struct JsonBoolMember {
  const char* pszName;
  bool Opts::*pMember;
};

const JsonBoolMember kJsonBools[] = {{"bEncryptBodies", &Opts::bEncryptBodies},
                                     {"bEncryptPaths", &Opts::bEncryptPaths},
                                     {"bPreferCompressed", &Opts::bPreferCompressed},
                                     {"bPreferEncrypted", &Opts::bPreferEncrypted},
                                     {"bFatLike", &Opts::bFatLike},
                                     {"bUnMountOnDisconnect", &Opts::bUnMountOnDisconnect},
                                     {"bNoQzData", &Opts::bNoQzData},
                                     {"bUseTmpDestFile", &Opts::bUseTmpDestFile},
                                     {"bTrustStateFile", &Opts::bTrustStateFile},
                                     {"bCompareCheckSums", &Opts::bCompareCheckSums},
                                     {"bCompareAttrs", &Opts::bCompareAttrs},
                                     {"bCompareOwner", &Opts::bCompareOwner},
                                     {"bCompareACL", &Opts::bCompareACL},
                                     {"bCompareExtendedAttrs", &Opts::bCompareExtendedAttrs}};

// Reads the value of one member when its name and first byte fit a field;
// false (with `err` untouched) to have it skipped.
bool GetJsonOptsMember(TavStream& stream, Opts& opts, uint32_t& nFilePerms, uint32_t& nFolderPerms,
                       const CStr& sName, unsigned char ch, TavTermErr& err, CStr& sErr) {
  for (const JsonBoolMember& m : kJsonBools) {
    if (sName == m.pszName) {
      return IsJsonBoolStart(ch) && GetJsonBoolValue(stream, false, opts.*m.pMember, err, sErr);
    }
  }
  if (IsJsonNumberStart(ch)) {
    if (sName == "nCompressType")
      return GetJsonInt32Value(stream, false, opts.nCompressType, err, sErr);
    if (sName == "nCipherType")
      return GetJsonInt32Value(stream, false, opts.nCipherType, err, sErr);
    if (sName == "nFilePerms") return GetJsonUInt32Value(stream, false, nFilePerms, err, sErr);
    if (sName == "nFolderPerms") return GetJsonUInt32Value(stream, false, nFolderPerms, err, sErr);
  }
  if (IsJsonStringStart(ch)) {
    if (sName == "sEncryptionPasswdGarbledA") {
      return GetJsonQuotedStringValue(stream, false, opts.sEncryptionPasswd, err, sErr);
    }
    if (sName == "sEncryptionPasswdEncMasterA") {
      return GetJsonQuotedStringValue(stream, false, opts.sEncryptionPasswdEncMasterA, err, sErr);
    }
  }
  return false;
}

}  // namespace

bool QzFolderOptionsFS::GetJson(TavStream& stream, int nDepth, bool bSkipOnly, TavTermErr& err,
                                TAV::CStringT<char>& sErr) {
  uint32_t nFilePermsRead = kQzDefaultNewFilePerms;
  uint32_t nFolderPermsRead = kQzDefaultNewFolderPerms;
  auto readMember = [&](const CStr& sName, unsigned char ch) {
    return GetJsonOptsMember(stream, *this, nFilePermsRead, nFolderPermsRead, sName, ch, err, sErr);
  };
  if (!ReadJsonObject(stream, nDepth, bSkipOnly, readMember, err, sErr)) return false;
  if (!bSkipOnly) {
    nFilePerms = nFilePermsRead;
    nFolderPerms = nFolderPermsRead;
  }
  return true;
}

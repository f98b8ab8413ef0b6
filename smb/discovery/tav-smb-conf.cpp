// tav-smb-conf.cpp: the smb.conf reader and the server type guess
// (tav-smb-conf.h).
#include "smb/discovery/tav-smb-conf.h"

#include <memory>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-path-normalize.h"
#include "portable/files/tav-path.h"

using Str = TAV::CStringT<char>;

EnTavSmbServerType TavSmbDetectServerType(const TAV::CTavList<Str>& mechs) {
  bool bNtlm = false;
  for (__POSITION* pos = mechs.GetHeadPosition(); pos != nullptr;) {
    const Str& m = mechs.GetNext(pos);
    if (m == "NEGOEX") return TavSmbServer_Windows;
    if (m == "LKDC") return TavSmbServer_macOS;
    if (m == "NTLMSSP") bNtlm = true;
  }
  if (bNtlm && mechs.GetCount() < 2) return TavSmbServer_Linux;
  return TavSmbServer_Windows;
}

EnTavSmbServerType TavSmbDetectServerType(const std::vector<Str>& mechs) {
  TAV::CTavList<Str> list;
  for (const Str& m : mechs) list.AddTail(m);
  return TavSmbDetectServerType(list);
}

Str TavSmbServerTypeToString(int32_t n) {
  switch (n) {
    case TavSmbServer_Windows:
      return "[Windows]";
    case TavSmbServer_macOS:
      return "[macOS]";
    case TavSmbServer_Linux:
      return "[Linux]";
    default:
      return "unknown";
  }
}

namespace {

bool Fail(TavTermErr& err, Str& sErr, const Str& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

bool KeyIs(const Str& sKey, const char* psz) { return sKey.CompareNoCase(psz) == 0; }

void AppendSet(Str& s, const char* pszLabel, const CTavSet<Str>& set) {
  s += "\n";
  s += pszLabel;
  bool bAny = false;
  for (__POSITION* pos = set.GetStartPosition(); pos != nullptr;) {
    s.AppendFormat("%s, ", set.GetNextKey(pos).GetRawString());
    bAny = true;
  }
  if (bAny) s.Truncate(s.GetLength() - 2);
}

// Takes the lines of one section; a header line goes back for the caller.
// `fn` stores a key and value, false with the error text.
template <typename Fn>
bool ReadKeyValues(TavStrList& lines, Fn fn, const Str& sSection, bool bGlobal, Str& sErr) {
  while (!lines.IsEmpty()) {
    Str sLine = lines.RemoveHead();
    if (sLine.GetLength() > 0 && sLine[0] == '[') {
      lines.AddHead(sLine);
      break;
    }
    Str sKey, sValue;
    if (!StrSplitByChar(sLine, sKey, sValue, '=')) {
      if (bGlobal)
        sErr.Format("missing = in parameter line '%s' of global section", sLine.GetRawString());
      else
        sErr.Format("missing = in parameter line '%s' of section '%s'", sLine.GetRawString(),
                    sSection.GetRawString());
      return false;
    }
    sKey.Trim();
    sValue.Trim();
    if (!fn(sKey, sValue, sErr)) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shares

void CTavSMBConfShare::Init() {
  m_sName.Empty();
  m_sComment.Empty();
  m_sPath.Empty();
  m_sVfsObjects.Empty();
  m_bBrowsable = true;
  m_bPublic = false;
  m_bAvailable = true;
  m_bWritable = false;
  m_readList.RemoveAll();
  m_writeList.RemoveAll();
  m_validUsers.RemoveAll();
  m_invalidUsers.RemoveAll();
}

bool CTavSMBConfShare::ReadBoolValue(const Str& sValue, bool& bOut) {
  if (sValue.CompareNoCase("yes") == 0) {
    bOut = true;
    return true;
  }
  if (sValue.CompareNoCase("no") == 0) {
    bOut = false;
    return true;
  }
  return false;
}

void CTavSMBConfShare::ReadUserList(const Str& sValue, CTavSet<Str>& set) {
  set.RemoveAll();
  Str sPiece;
  auto Flush = [&]() {
    if (!sPiece.IsEmpty()) set.AddItem(GfUnquote(sPiece));
    sPiece.Empty();
  };
  for (int i = 0; i < sValue.GetLength(); i++) {
    char c = sValue[i];
    if (c == ' ' || c == '\t' || c == ',')
      Flush();
    else
      sPiece += c;
  }
  Flush();
}

bool CTavSMBConfShare::ReadParameters(TavStrList& lines, Str& sErr) {
  Str sSection = m_sName;
  Init();
  auto Store = [&](const Str& sKey, const Str& sValue, Str& sErrOut) {
    bool* pBool = nullptr;
    bool bInvert = false;
    if (KeyIs(sKey, "comment")) {
      m_sComment = sValue;
    } else if (KeyIs(sKey, "path") || KeyIs(sKey, "directory")) {
      m_sPath = sValue;
    } else if (KeyIs(sKey, "vfs object") || KeyIs(sKey, "vfs objects")) {
      m_sVfsObjects = sValue;
    } else if (KeyIs(sKey, "browsable") || KeyIs(sKey, "browseable")) {
      pBool = &m_bBrowsable;
    } else if (KeyIs(sKey, "public") || KeyIs(sKey, "guest ok")) {
      pBool = &m_bPublic;
    } else if (KeyIs(sKey, "available")) {
      pBool = &m_bAvailable;
    } else if (KeyIs(sKey, "writable") || KeyIs(sKey, "writeable")) {
      pBool = &m_bWritable;
    } else if (KeyIs(sKey, "read only")) {
      pBool = &m_bWritable;
      bInvert = true;
    } else if (KeyIs(sKey, "read list")) {
      ReadUserList(sValue, m_readList);
    } else if (KeyIs(sKey, "write list")) {
      ReadUserList(sValue, m_writeList);
    } else if (KeyIs(sKey, "valid users")) {
      ReadUserList(sValue, m_validUsers);
    } else if (KeyIs(sKey, "invalid users")) {
      ReadUserList(sValue, m_invalidUsers);
    }
    if (pBool) {
      bool b = false;
      if (!ReadBoolValue(sValue, b)) {
        sErrOut.Format("bad boolean param '%s' value '%s' in section '%s'", sKey.GetRawString(),
                       sValue.GetRawString(), sSection.GetRawString());
        return false;
      }
      *pBool = bInvert ? !b : b;
    }
    return true;
  };
  return ReadKeyValues(lines, Store, sSection, false, sErr);
}

Str CTavSMBConfShare::StrA() const {
  Str s;
  s.Format(
      "name='%s', comment='%s', path='%s', browsable=%d, public=%d, available=%d "
      "writeable=%d",
      m_sName.GetRawString(), m_sComment.GetRawString(), m_sPath.GetRawString(),
      m_bBrowsable ? 1 : 0, m_bPublic ? 1 : 0, m_bAvailable ? 1 : 0, m_bWritable ? 1 : 0);
  s.AppendFormat("\nvfs objects = %s", m_sVfsObjects.GetRawString());
  AppendSet(s, "read list = ", m_readList);
  AppendSet(s, "write list = ", m_writeList);
  AppendSet(s, "valid users = ", m_validUsers);
  AppendSet(s, "invalid users = ", m_invalidUsers);
  return s;
}

// ---------------------------------------------------------------------------
// The configuration

void CTavSMBConf::Init() {
  m_sWorkgroup.Empty();
  m_sRealm.Empty();
  m_sNetbiosName.Empty();
  m_sServerString.Empty();
  m_sMaxProtocol.Empty();
  m_sGuestAccount.Empty();
  m_nCreateMask = 0;
  m_nDirectoryMask = 0;
  m_shares.RemoveAll();
}

bool CTavSMBConf::ReadLines(const Str& sFolder, TavStrList& fileStack, TavStrList& lines,
                            TavTermErr& err, Str& sErr) {
  err = TavTErr_None;
  // One reader per open file, innermost last; the stack names them.
  std::vector<std::unique_ptr<CTavFileBufIO>> files;
  for (__POSITION* pos = fileStack.GetHeadPosition(); pos != nullptr;) {
    const Str& sPath = fileStack.GetNext(pos);
    auto f = std::make_unique<CTavFileBufIO>();
    if (!QzOpenLocalFileForRead(sPath, *f, err, sErr)) return false;
    files.push_back(std::move(f));
  }
  Str sAcc;
  bool bContinues = false;
  while (!files.empty()) {
    Str sLine;
    bool bEOF = false;
    if (!QzReadLineFromLocalFile(*files.back(), sLine, 8192, bEOF, err, sErr)) return false;
    if (bEOF) {
      if (bContinues) {
        return Fail(err, sErr, "expected another line (got EOF) after line continuation");
      }
      files.pop_back();
      fileStack.RemoveTail();
      continue;
    }
    sLine.TrimLeft();
    if (sLine.IsEmpty() || sLine[0] == '#' || sLine[0] == ';') continue;
    if (sLine.GetLength() > 0 && sLine[0] == '[') {
      int nClose = sLine.Find(']');
      if (nClose < 0) {
        sErr.Format("unterminated section name '%s'", sLine.GetRawString());
        err = TavTErr_Failure;
        return false;
      }
      Str sInner = sLine.Mid(1, nClose - 1);
      sInner.Trim();
      sLine = "[" + sInner + "]";
    }
    sLine.TrimRight();
    bool bNext = false;
    if (sLine.GetLength() > 0 && sLine[sLine.GetLength() - 1] == '\\') {
      sLine.Truncate(sLine.GetLength() - 1);
      bNext = true;
    }
    sAcc += sLine;
    bContinues = bNext;
    if (bContinues || sAcc.IsEmpty()) continue;
    if (sAcc.GetLength() >= 7 && sAcc.Left(7).CompareNoCase("include") == 0) {
      Str sRest = sAcc.Mid(7);
      sRest.TrimLeft();
      if (sRest.IsEmpty() || sRest[0] != '=') {
        sErr.Format("expected = after include in '%s'", sAcc.GetRawString());
        err = TavTErr_Failure;
        return false;
      }
      Str sPath = sRest.Mid(1);
      sPath.Trim();
      sPath = GfUnquote(sPath);
      if (sPath.IsEmpty()) {
        sErr.Format("expected path after include in '%s'", sAcc.GetRawString());
        err = TavTErr_Failure;
        return false;
      }
      if (!QzIsAbsPath(sPath)) sPath = TavGetNormalizedPathA(sFolder + "/" + sPath);
      if (files.size() + 1 > 5) {
        sErr.Format("include depth exceeded in '%s'", sAcc.GetRawString());
        err = TavTErr_Failure;
        return false;
      }
      auto f = std::make_unique<CTavFileBufIO>();
      Str sOpenErr;
      if (!QzOpenLocalFileForRead(sPath, *f, err, sOpenErr)) {
        sErr.Format("opening included file from '%s': %s", sAcc.GetRawString(),
                    sOpenErr.GetRawString());
        err = TavTErr_Failure;
        return false;
      }
      files.push_back(std::move(f));
      fileStack.AddTail(sPath);
      sAcc.Empty();
      continue;
    }
    lines.AddTail(sAcc);
    sAcc.Empty();
  }
  return true;
}

bool CTavSMBConf::Load(const Str& sPath, TavTermErr& err, Str& sErr) {
  Init();
  {
    CTavFileBufIO probe;
    if (!QzOpenLocalFileForRead(sPath, probe, err, sErr)) return false;
  }
  TavStrList stack, lines;
  stack.AddTail(sPath);
  if (!ReadLines(QzGetFolderPathOfIntFilePathA(sPath), stack, lines, err, sErr)) {
    if (err == TavTErr_None) err = TavTErr_Failure;
    Init();
    return false;
  }
  while (!lines.IsEmpty()) {
    Str sLine = lines.RemoveHead();
    if (sLine.GetLength() == 0 || sLine[0] != '[') continue;
    if (!ReadSection(sLine, lines, sErr)) {
      err = TavTErr_Failure;
      Init();
      return false;
    }
  }
  return true;
}

bool CTavSMBConf::ReadSection(const Str& sHeader, TavStrList& lines, Str& sErr) {
  Str sName = sHeader.GetLength() >= 2 ? sHeader.Mid(1, sHeader.GetLength() - 2) : Str();
  if (sName.IsEmpty()) {
    sErr = "empty section name";
    return false;
  }
  if (sName.CompareNoCase("global") == 0) {
    if (!ReadGlobalParameters(lines, sErr)) {
      sErr = "reading global section: " + sErr;
      return false;
    }
    return true;
  }
  if (sName.CompareNoCase("homes") == 0 || sName.CompareNoCase("printers") == 0) {
    SkipSectionBody(lines);
    return true;
  }
  m_shares.AddTail(CTavSMBConfShare());
  CTavSMBConfShare& share = m_shares.GetTail();
  share.m_sName = sName;
  if (!share.ReadParameters(lines, sErr)) {
    Str s;
    s.Format("reading share '%s': ", sName.GetRawString());
    sErr = s + sErr;
    return false;
  }
  share.m_sName = sName;
  return true;
}

bool CTavSMBConf::ReadGlobalParameters(TavStrList& lines, Str& sErr) {
  auto Store = [&](const Str& sKey, const Str& sValue, Str& sErrOut) {
    if (KeyIs(sKey, "workgroup")) {
      m_sWorkgroup = sValue;
    } else if (KeyIs(sKey, "realm")) {
      m_sRealm = sValue;
    } else if (KeyIs(sKey, "netbios name")) {
      m_sNetbiosName = sValue;
    } else if (KeyIs(sKey, "server string")) {
      m_sServerString = sValue;
    } else if (KeyIs(sKey, "max protocol") || KeyIs(sKey, "protocol")) {
      m_sMaxProtocol = sValue;
    } else if (KeyIs(sKey, "guest account")) {
      m_sGuestAccount = sValue;
    } else if (KeyIs(sKey, "create mask") || KeyIs(sKey, "create mode") ||
               KeyIs(sKey, "directory mask") || KeyIs(sKey, "directory mode")) {
      bool bCreate = KeyIs(sKey, "create mask") || KeyIs(sKey, "create mode");
      unsigned int n = 0;
      TavTermErr e;
      Str sParse;
      if (!QzParseOctalUInt32(sValue, sKey, n, e, sParse)) {
        sErrOut.Format(bCreate ? "bad create mask '%s': %s" : "bad directory mask '%s': %s",
                       sValue.GetRawString(), sParse.GetRawString());
        return false;
      }
      (bCreate ? m_nCreateMask : m_nDirectoryMask) = n;
    }
    return true;
  };
  return ReadKeyValues(lines, Store, "global", true, sErr);
}

void CTavSMBConf::SkipSectionBody(TavStrList& lines) {
  while (!lines.IsEmpty()) {
    if (lines.GetHead().GetLength() > 0 && lines.GetHead()[0] == '[') return;
    lines.RemoveHead();
  }
}

Str CTavSMBConf::StrA() const {
  Str s;
  s.Format(
      "workgroup = %s\nrealm = %s\nnetbios name = %s\nserver string = %s\n"
      "guest account=%s\nmax protocol = %s\n\ncreate mask = %o\ndirectory mask = %o\n\n"
      "Shares (count=%d):\n\n",
      m_sWorkgroup.GetRawString(), m_sRealm.GetRawString(), m_sNetbiosName.GetRawString(),
      m_sServerString.GetRawString(), m_sGuestAccount.GetRawString(), m_sMaxProtocol.GetRawString(),
      m_nCreateMask, m_nDirectoryMask, static_cast<int>(m_shares.GetCount()));
  for (__POSITION* pos = m_shares.GetHeadPosition(); pos != nullptr;)
    s += m_shares.GetNext(pos).StrA() + "\n\n";
  return s;
}

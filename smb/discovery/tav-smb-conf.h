// tav-smb-conf.h: the smb.conf reader and the guess of an SMB server's
// operating system.
//
//   CTavSMBConf conf;
//   if (!conf.Load("/etc/samba/smb.conf", err, sErr)) return false;
//   for (__POSITION* pos = conf.m_shares.GetHeadPosition(); pos;) {
//     const CTavSMBConfShare& s = conf.m_shares.GetNext(pos); ...
//   }
//
// smb.conf syntax as Samba reads it: sections in brackets, "key = value"
// lines, whole-line comments ("#", ";"), a trailing backslash continuing a
// line, "include = path" (relative paths from the folder of the loaded
// file, at most five files open at once). Unknown keys are ignored; the
// sections "homes" and "printers" are skipped. A failed load leaves the
// object empty.
//
// Thread-safety: one object per thread; the functions keep no state.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-set.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

enum EnTavSmbServerType : int32_t {
  TavSmbServer_Windows = 0,
  TavSmbServer_macOS = 1,
  TavSmbServer_Linux = 2,
  TavSmbServer_Unknown = 3,  // not yet determined (discovery records)
};

// Windows at once for "NEGOEX", macOS at once for "LKDC" (list order);
// Linux when "NTLMSSP" is offered in a list of fewer than two names;
// otherwise Windows.
EnTavSmbServerType TavSmbDetectServerType(const TAV::CTavList<TAV::CStringT<char>>& mechs);
EnTavSmbServerType TavSmbDetectServerType(const std::vector<TAV::CStringT<char>>& mechs);
// "[Windows]", "[macOS]", "[Linux]", otherwise "unknown".
TAV::CStringT<char> TavSmbServerTypeToString(int32_t nType);

using TavStrList = TAV::CTavList<TAV::CStringT<char>>;

class CTavSMBConfShare {
 public:
  using tav_relocatable = std::true_type;
  CTavSMBConfShare() { Init(); }
  void Init();
  bool ReadParameters(TavStrList& lines, TAV::CStringT<char>& sErr);
  static bool ReadBoolValue(const TAV::CStringT<char>& sValue, bool& bOut);
  static void ReadUserList(const TAV::CStringT<char>& sValue, CTavSet<TAV::CStringT<char>>& set);
  TAV::CStringT<char> StrA() const;

  TAV::CStringT<char> m_sName;
  TAV::CStringT<char> m_sComment;
  TAV::CStringT<char> m_sPath;
  TAV::CStringT<char> m_sVfsObjects;
  bool m_bBrowsable = true;
  bool m_bPublic = false;
  bool m_bAvailable = true;
  bool m_bWritable = false;
  CTavSet<TAV::CStringT<char>> m_readList;
  CTavSet<TAV::CStringT<char>> m_writeList;
  CTavSet<TAV::CStringT<char>> m_validUsers;
  CTavSet<TAV::CStringT<char>> m_invalidUsers;
};

class CTavSMBConf {
 public:
  CTavSMBConf() { Init(); }
  void Init();
  bool Load(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The open files are the paths of the stack (outermost first).
  static bool ReadLines(const TAV::CStringT<char>& sFolder, TavStrList& fileStack,
                        TavStrList& lines, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReadSection(const TAV::CStringT<char>& sHeader, TavStrList& lines,
                   TAV::CStringT<char>& sErr);
  bool ReadGlobalParameters(TavStrList& lines, TAV::CStringT<char>& sErr);
  static void SkipSectionBody(TavStrList& lines);
  TAV::CStringT<char> StrA() const;

  TAV::CStringT<char> m_sWorkgroup;
  TAV::CStringT<char> m_sRealm;
  TAV::CStringT<char> m_sNetbiosName;
  TAV::CStringT<char> m_sServerString;
  TAV::CStringT<char> m_sMaxProtocol;
  TAV::CStringT<char> m_sGuestAccount;
  uint32_t m_nCreateMask = 0;
  uint32_t m_nDirectoryMask = 0;
  TAV::CTavList<CTavSMBConfShare> m_shares{10};
};

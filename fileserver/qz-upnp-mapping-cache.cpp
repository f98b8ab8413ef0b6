// qz-upnp-mapping-cache.cpp: the UPnP cache's Tic and Tix forms and its
// file; see qz-upnp-mapping.h and FORMAT.md.
#include <unistd.h>

#include "fileserver/qz-upnp-mapping.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/formats/tav-tic.h"
#include "portable/formats/tav-tix.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

std::atomic<int32_t> g_nQZTP_ext_port_start{33000};

namespace {

constexpr char kTicFile[] = "/upnp_cache_map.tic";
constexpr char kTixFile[] = "/upnp_cache_map.tix";
constexpr char kOldTixFile[] = "/upnp_cache.tix";
constexpr uint32_t kMaxCacheFile = 4 * 1024 * 1024;

bool PutStrField(TavStream& s, char chTag, const CStr& v, TavTermErr& err, CStr& sErr) {
  return s.PutChar(static_cast<unsigned char>(chTag), err, sErr) && PutTicCStringA(s, v, err, sErr);
}

bool PutService(TavStream& s, const TavUpnpService& v, TavTermErr& err, CStr& sErr) {
  return PutTicStr(s, "[", err, sErr) && PutStrField(s, 'n', v.DeviceName, err, sErr) &&
         PutStrField(s, 't', v.ServiceType, err, sErr) &&
         PutStrField(s, 'i', v.ServiceID, err, sErr) &&
         PutStrField(s, 'c', v.ControlURL, err, sErr) &&
         PutStrField(s, 'e', v.EventSubURL, err, sErr) &&
         PutStrField(s, 's', v.SCDPURL, err, sErr) && PutStrField(s, 'u', v.UrlBase, err, sErr) &&
         PutTicStr(s, "]", err, sErr);
}

bool PutMapping(TavStream& s, const TavUpnpPortMapping& m, TavTermErr& err, CStr& sErr) {
  return PutTicStr(s, "[", err, sErr) && PutTicInt32No(s, 'e', m.m_nExternalPort, err, sErr) &&
         PutTicInt32No(s, 'i', m.m_nInternalPort, err, sErr) &&
         PutStrField(s, 'p', m.m_sProtocol, err, sErr) &&
         PutStrField(s, 'd', m.m_sInternalClient, err, sErr) &&
         PutStrField(s, 's', m.m_sDescription, err, sErr) && PutTicStr(s, "]", err, sErr);
}

bool GetService(TavStream& s, TavUpnpService& v, TavTermErr& err, CStr& sErr) {
  return GetTicRecord(s, err, sErr, [&](char c) {
    CStr* p = nullptr;
    switch (c) {
      case 'n':
        p = &v.DeviceName;
        break;
      case 't':
        p = &v.ServiceType;
        break;
      case 'i':
        p = &v.ServiceID;
        break;
      case 'c':
        p = &v.ControlURL;
        break;
      case 'e':
        p = &v.EventSubURL;
        break;
      case 's':
        p = &v.SCDPURL;
        break;
      case 'u':
        p = &v.UrlBase;
        break;
      default:
        return ETicField::kUnknown;
    }
    return GetTicCStringA(s, c, *p, err, sErr) ? ETicField::kRead : ETicField::kFailed;
  });
}

bool GetMapping(TavStream& s, TavUpnpPortMapping& m, TavTermErr& err, CStr& sErr) {
  return GetTicRecord(s, err, sErr, [&](char c) {
    bool bOk;
    switch (c) {
      case 'e':
        bOk = GetTicInt32No(s, c, '=', '|', m.m_nExternalPort, err, sErr);
        break;
      case 'i':
        bOk = GetTicInt32No(s, c, '=', '|', m.m_nInternalPort, err, sErr);
        break;
      case 'p':
        bOk = GetTicCStringA(s, c, m.m_sProtocol, err, sErr);
        break;
      case 'd':
        bOk = GetTicCStringA(s, c, m.m_sInternalClient, err, sErr);
        break;
      case 's':
        bOk = GetTicCStringA(s, c, m.m_sDescription, err, sErr);
        break;
      default:
        return ETicField::kUnknown;
    }
    return bOk ? ETicField::kRead : ETicField::kFailed;
  });
}

// Skips blanks; true with the next byte in `ch` (not taken).
bool PeekNonBlank(TavStream& s, unsigned char& ch, TavTermErr& err, CStr& sErr) {
  for (;;) {
    if (!s.Peek(ch, err, sErr)) return false;
    if (ch != ' ' && ch != '\n' && ch != '\r' && ch != '\t') return true;
    s.GetChar(ch, err, sErr);
  }
}

// --- Tix (the older file) ---

bool TixFail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// Reads the fields of one record whose opening token was read, up to
// "</" + type + ">"; `field(name)` reads a known field (true/false) or
// returns -1 for an unknown one, which is skipped.
template <typename Field>
bool ReadTixRecord(TavStream& s, const char* pszType, TavTermErr& err, CStr& sErr, Field field) {
  CStr sEnd = CStr("</") + pszType + ">";
  for (;;) {
    CStr sKey;
    if (!GetTixKey(s, sKey, err, sErr)) return false;
    if (sKey == sEnd) return true;
    int n = field(sKey);
    if (n == 0) return false;
    if (n < 0 && !GetTixSkip(s, sKey.GetRawString(), err, sErr)) return false;
  }
}

bool GetTixService(TavStream& s, TavUpnpService& v, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, "UpnpService", err, sErr)) return false;
  return ReadTixRecord(s, "UpnpService", err, sErr, [&](const CStr& k) {
    CStr* p = k == "DeviceName"    ? &v.DeviceName
              : k == "ServiceType" ? &v.ServiceType
              : k == "ServiceID"   ? &v.ServiceID
              : k == "ControlURL"  ? &v.ControlURL
              : k == "EventSubURL" ? &v.EventSubURL
              : k == "SCDPURL"     ? &v.SCDPURL
              : k == "UrlBase"     ? &v.UrlBase
                                   : nullptr;
    if (!p) return -1;
    return GetTixCStringA(s, *p, err, sErr) ? 1 : 0;
  });
}

bool GetTixMapping(TavStream& s, TavUpnpPortMapping& m, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, "UpnpPortMapping", err, sErr)) return false;
  return ReadTixRecord(s, "UpnpPortMapping", err, sErr, [&](const CStr& k) {
    if (k == "ext-port") return GetTixInt32No(s, m.m_nExternalPort, err, sErr) ? 1 : 0;
    if (k == "int-port") return GetTixInt32No(s, m.m_nInternalPort, err, sErr) ? 1 : 0;
    CStr* p = k == "protocol"      ? &m.m_sProtocol
              : k == "dest-ip"     ? &m.m_sInternalClient
              : k == "description" ? &m.m_sDescription
                                   : nullptr;
    if (!p) return -1;
    return GetTixCStringA(s, *p, err, sErr) ? 1 : 0;
  });
}

bool GetTixEntry(TavStream& s, QzUpnpCacheEntry& e, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, "UpnpCacheEntry", err, sErr)) return false;
  return ReadTixRecord(s, "UpnpCacheEntry", err, sErr, [&](const CStr& k) {
    if (k == "key") return GetTixCStringA(s, e.m_sKey, err, sErr) ? 1 : 0;
    if (k == "ip-addr-ext") return GetTixCStringA(s, e.m_sExtAddr, err, sErr) ? 1 : 0;
    if (k == "ip-addr-int") return GetTixCStringA(s, e.m_sIntAddr, err, sErr) ? 1 : 0;
    if (k == "ip-port-int") return GetTixInt32No(s, e.m_nIntPort, err, sErr) ? 1 : 0;
    if (k == "upnp-service") return GetTixService(s, e.m_service, err, sErr) ? 1 : 0;
    if (k == "port-mapping") return GetTixMapping(s, e.m_mapping, err, sErr) ? 1 : 0;
    if (k == "time-created") return GetTixUInt32No(s, e.m_nCreated, err, sErr) ? 1 : 0;
    return -1;
  });
}

}  // namespace

CStr QzUpnpMappingStr(const TavUpnpPortMapping& m) {
  return CStr().Format("%d -> %s:%d (%s) e=%d d=%s", m.m_nExternalPort,
                       m.m_sInternalClient.GetRawString(), m.m_nInternalPort,
                       m.m_sDescription.GetRawString(), m.m_bEnabled ? 1 : 0,
                       m.m_sLeaseDuration.GetRawString());
}

bool QzUpnpCacheEntry::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  return PutTicStr(s, "[", err, sErr) && PutStrField(s, 'K', m_sKey, err, sErr) &&
         PutStrField(s, 'E', m_sExtAddr, err, sErr) && PutStrField(s, 'I', m_sIntAddr, err, sErr) &&
         PutTicInt32No(s, 'P', m_nIntPort, err, sErr) && PutTicStr(s, "S", err, sErr) &&
         PutService(s, m_service, err, sErr) && PutTicStr(s, "M", err, sErr) &&
         PutMapping(s, m_mapping, err, sErr) && PutTicUInt32No(s, 'T', m_nCreated, err, sErr) &&
         PutTicStr(s, "]", err, sErr);
}

bool QzUpnpCacheEntry::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  return GetTicRecord(s, err, sErr, [&](char c) {
    bool bOk;
    switch (c) {
      case 'K':
        bOk = GetTicCStringA(s, c, m_sKey, err, sErr);
        break;
      case 'E':
        bOk = GetTicCStringA(s, c, m_sExtAddr, err, sErr);
        break;
      case 'I':
        bOk = GetTicCStringA(s, c, m_sIntAddr, err, sErr);
        break;
      case 'P':
        bOk = GetTicInt32No(s, c, '=', '|', m_nIntPort, err, sErr);
        break;
      case 'S':
        bOk = GetService(s, m_service, err, sErr);
        break;
      case 'M':
        bOk = GetMapping(s, m_mapping, err, sErr);
        break;
      case 'T':
        bOk = GetTicUInt32No(s, c, m_nCreated, err, sErr);
        break;
      default:
        return ETicField::kUnknown;
    }
    return bOk ? ETicField::kRead : ETicField::kFailed;
  });
}

QzUpnpCacheEntry* QzUpnpCache::Find(const CStr& sKey) {
  auto* p = m_map.Lookup(sKey);
  return p ? &p->m_value : nullptr;
}

void QzUpnpCache::Set(const QzUpnpCacheEntry& entry) { m_map[entry.m_sKey] = entry; }

void QzUpnpCache::Add(const QzUpnpCacheEntry& entry, const char* pszDupLog) {
  if (m_map.Lookup(entry.m_sKey))
    TavWriteFsLogFmtA(&g_callback, 1, "%s%s\n", pszDupLog,
                      GfPrintableA(entry.m_sKey).GetRawString());
  m_map[entry.m_sKey] = entry;
}

bool QzUpnpCache::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  if (!PutTicStr(s, "[m(", err, sErr)) return false;
  for (__POSITION* pos = m_map.GetStartPosition(); pos != nullptr;) {
    CStr sKey;
    QzUpnpCacheEntry e;
    m_map.GetNextAssoc(pos, sKey, e);
    if (!PutTicStr(s, "\n", err, sErr) || !e.PutTic(s, err, sErr)) return false;
  }
  return PutTicStr(s, ")]", err, sErr);
}

bool QzUpnpCache::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  return GetTicRecord(s, err, sErr, [&](char c) {
    if (c != 'm') return ETicField::kUnknown;
    if (!GetTicObjPrefix(s, '(', err, sErr)) return ETicField::kFailed;
    for (;;) {
      unsigned char ch = 0;
      if (!PeekNonBlank(s, ch, err, sErr)) return ETicField::kFailed;
      if (ch == ')') {
        s.GetChar(ch, err, sErr);
        return ETicField::kRead;
      }
      QzUpnpCacheEntry e;
      if (!e.GetTic(s, err, sErr)) return ETicField::kFailed;
      e.m_sKey.Trim();
      Add(e, "TIC_GET_OBJ_KEY_MAP: key already in map: QzUpnpCacheEntry: ");
    }
  });
}

bool QzUpnpCache::GetTix(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, "UpnpCache", err, sErr)) return false;
  return ReadTixRecord(s, "UpnpCache", err, sErr, [&](const CStr& k) {
    if (k != "map") return -1;
    CStr sTok;
    bool bQuoted = false;
    if (!QzGetTixToken(s, sTok, bQuoted, err, sErr)) return 0;
    if (bQuoted || sTok != "=")
      return TixFail(err, sErr, "TIX_GET_OBJ_KEY_MAP expecting = getting " + sTok) ? 1 : 0;
    if (!QzGetTixToken(s, sTok, bQuoted, err, sErr)) return 0;
    if (bQuoted || sTok != "{")
      return TixFail(err, sErr, "TIX_GET_OBJ_KEY_MAP expecting { getting " + sTok) ? 1 : 0;
    for (;;) {
      if (!QzGetTixToken(s, sTok, bQuoted, err, sErr)) return 0;
      if (!bQuoted && sTok == "}") return 1;
      if (bQuoted || sTok != "|")
        return TixFail(err, sErr, "TIX_GET_OBJ_KEY_MAP expecting | getting " + sTok) ? 1 : 0;
      QzUpnpCacheEntry e;
      if (!GetTixEntry(s, e, err, sErr)) return 0;
      Add(e, "TIX_GET_OBJ_KEY_MAP: key already in Key Map QzUpnpCacheEntry: ");
    }
  });
}

bool QzUpnpCache::Load(const CStr& sFolder, TavTermErr& err, CStr& sErr) {
  m_map.RemoveAll();
  bool bTic = access((sFolder + kTicFile).GetRawString(), F_OK) == 0;
  CStr sText;
  if (!TavReadFileIntoString(sFolder + (bTic ? kTicFile : kTixFile), kMaxCacheFile, sText, err,
                             sErr)) {
    sErr = "Cannot open UPnP cache: " + sErr;
    return false;
  }
  TavStrStream stream(sText);
  bool bOk = stream.Open(true, err, sErr) &&
             (bTic ? GetTic(stream, err, sErr) : GetTix(stream, err, sErr));
  if (!bOk) {
    sErr = "Cannot read UPnP cache: " + sErr;
    return false;
  }
  return true;
}

bool QzUpnpCache::Save(const CStr& sFolder, TavTermErr& err, CStr& sErr) {
  CStr sText;
  TavStrStream stream(sText);
  if (!stream.Open(false, err, sErr) || !PutTic(stream, err, sErr) || !stream.Close(err, sErr)) {
    sErr = "Cannot write UPnP cache: " + sErr;
    return false;
  }
  if (!QzWriteOwnerOnlyFileFromString(sFolder + kTicFile, sText, err, sErr)) {
    sErr = "Cannot open UPnP cache for writing: " + sErr;
    return false;
  }
  unlink((sFolder + kTixFile).GetRawString());
  return true;
}

bool QzUpnpCache::Delete(const CStr& sFolder) {
  m_map.RemoveAll();
  unlink((sFolder + kTixFile).GetRawString());
  unlink((sFolder + kOldTixFile).GetRawString());
  return true;
}

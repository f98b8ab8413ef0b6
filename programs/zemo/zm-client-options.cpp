// zm-client-options.cpp: "Zemo.tix" and the option hooks (see
// zm-client-options.h).
#include "programs/zemo/zm-client-options.h"

#include <mutex>

#include "portable/files/tav-file-query.h"
#include "portable/files/tav-file-stream.h"
#include "portable/formats/tav-tix.h"

using CStr = TAV::CStringT<char>;

namespace {

std::mutex g_optionsLock;
ZemoClientOptions g_clientOptions;

std::string Key(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

bool GetMount(TavStream& s, ZemoMountOptions& m, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, "MountOptions", err, sErr)) return false;
  for (;;) {
    CStr sKey;
    if (!GetTixKey(s, sKey, err, sErr)) return false;
    if (sKey == "</MountOptions>") return true;
    bool bOk = true;
    if (sKey == "Url") {
      bOk = GetTixCStringA(s, m.m_sUrl, err, sErr);
    } else if (sKey == "AlwaysMounted") {
      bOk = GetTixBool(s, "AlwaysMounted", m.m_bAlwaysMounted, err, sErr);
    } else if (sKey == "Letter") {
      CStr sLetter;
      bOk = GetTixCStringA(s, sLetter, err, sErr);
      m.m_cLetter = sLetter.IsEmpty() ? 0 : sLetter[0];
    } else if (sKey == "MntShr") {
      bOk = GetTixCStringA(s, m.m_sMntShr, err, sErr);
    } else if (sKey == "LastMTime") {
      bOk = GetTixInt64No(s, m.m_nLastMTime, err, sErr);
    } else {
      bOk = GetTixSkip(s, sKey.GetRawString(), err, sErr);
    }
    if (!bOk) return false;
  }
}

ZemoProgramOptions HookProgramOptions() { return ZmClientOptions().m_program; }

void HookGetMountOptions(ZemoMountOptions& opts) {
  std::lock_guard<std::mutex> g(g_optionsLock);
  auto it = g_clientOptions.m_mounts.find(Key(opts.m_sUrl));
  if (it != g_clientOptions.m_mounts.end()) opts = it->second;
}

void HookPutMountOptions(const ZemoMountOptions& opts) {
  std::lock_guard<std::mutex> g(g_optionsLock);
  g_clientOptions.m_mounts[Key(opts.m_sUrl)] = opts;
}

void HookPutProgramOptions(const ZemoProgramOptions& opts) {
  std::lock_guard<std::mutex> g(g_optionsLock);
  g_clientOptions.m_program = opts;
}

}  // namespace

bool ZemoClientOptions::GetTix(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, "ZemoOptions", err, sErr)) return false;
  for (;;) {
    CStr sKey;
    if (!GetTixKey(s, sKey, err, sErr)) return false;
    if (sKey == "</ZemoOptions>") return true;
    bool bOk = true;
    if (sKey == "DisableCache") {
      bOk = GetTixBool(s, "DisableCache", m_program.m_bDisableCache, err, sErr);
    } else if (sKey == "CachePath") {
      bOk = GetTixCStringA(s, m_program.m_sCachePath, err, sErr);
    } else if (sKey == "CacheSize") {
      bOk = GetTixUInt32No(s, m_program.m_nCacheSize, err, sErr);
    } else if (sKey == "CacheSpeed") {
      bOk = GetTixInt64No(s, m_program.m_llCacheSpeed, err, sErr);
    } else if (sKey == "Mount") {
      ZemoMountOptions m;
      bOk = GetMount(s, m, err, sErr);
      if (bOk) m_mounts[Key(m.m_sUrl)] = m;
    } else {
      bOk = GetTixSkip(s, sKey.GetRawString(), err, sErr);
    }
    if (!bOk) return false;
  }
}

bool ZemoClientOptions::PutTix(TavStream& s, TavTermErr& err, CStr& sErr) const {
  bool bOk = s.PutStr("<ZemoOptions>\n", err, sErr) &&
             PutTixBool(s, "DisableCache", 0, m_program.m_bDisableCache, err, sErr) &&
             s.PutStr("\n", err, sErr) &&
             PutTixCStringA(s, "CachePath", 0, m_program.m_sCachePath, err, sErr) &&
             PutTixUInt32No(s, "CacheSize", 0, m_program.m_nCacheSize, err, sErr) &&
             PutTixInt64No(s, "CacheSpeed", 0, m_program.m_llCacheSpeed, err, sErr);
  for (const auto& kv : m_mounts) {
    const ZemoMountOptions& m = kv.second;
    const char sLetter[2] = {m.m_cLetter, 0};
    bOk = bOk && s.PutStr("Mount = <MountOptions>\n", err, sErr) &&
          PutTixCStringA(s, "Url", 1, m.m_sUrl, err, sErr) &&
          PutTixBool(s, "AlwaysMounted", 1, m.m_bAlwaysMounted, err, sErr) &&
          s.PutStr("\n", err, sErr) &&
          PutTixCStringA(s, "Letter", 1, sLetter, err, sErr) &&
          PutTixCStringA(s, "MntShr", 1, m.m_sMntShr, err, sErr) &&
          PutTixInt64No(s, "LastMTime", 1, m.m_nLastMTime, err, sErr) &&
          s.PutStr("</MountOptions>\n", err, sErr);
  }
  return bOk && s.PutStr("</ZemoOptions>\n", err, sErr);
}

bool ZmLoadClientOptions(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  g_pZmGetProgramOptions = &HookProgramOptions;
  g_pZmGetMountOptions = &HookGetMountOptions;
  g_pZmPutMountOptions = &HookPutMountOptions;
  g_pZmPutProgramOptions = &HookPutProgramOptions;
  if (!TavDoesItemExist(sPath)) return true;
  TAV::CTavAutoPtr<TavStream> pStream;
  if (!TavOpenFileRead(sPath, false, "", pStream, err, sErr)) return false;
  ZemoClientOptions opts;
  if (!opts.GetTix(*pStream, err, sErr)) {
    sErr = sPath + ": " + sErr;
    return false;
  }
  std::lock_guard<std::mutex> g(g_optionsLock);
  g_clientOptions = opts;
  return true;
}

ZemoClientOptions ZmClientOptions() {
  std::lock_guard<std::mutex> g(g_optionsLock);
  return g_clientOptions;
}

// tav-smb-kerberos.cpp: the Kerberos 5 session authentication method over
// the GSS-API library opened at run time.
#include "smb/tav-smb-kerberos.h"

#include <dlfcn.h>

#include <cstring>

namespace {

using Str = TAV::CStringT<char>;
using Bytes = TAV::CTavArray<unsigned char>;

bool Fail(TavTermErr& err, Str& sErr, TavErrType eKind, const Str& sText) {
  err = eKind;
  sErr = sText;
  return false;
}

// The flags of every context: mutual authentication, replay and sequence
// detection, integrity.
constexpr OM_uint32 kRequestFlags = 0x2E;

unsigned char host_based_service[10] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x01, 0x04};
unsigned char kerberos_mech[9] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x02};

const char* g_pszGssapiLibrary = "libgssapi_krb5.so.2";

void CopyBuffer(const gss_buffer_desc& buf, Bytes& arr) {
  arr.RemoveAll();
  if (buf.length == 0 || !buf.value) return;
  arr.SetCount(buf.length);
  std::memcpy(arr.GetData(), buf.value, buf.length);
}

}  // namespace

GssapiBindings g_GssapiBindings;
QzAutoCriticalSection g_GssapiBindings_cs("g_GssapiBindings");

void TavSmbSetGssapiLibrary(const char* pszPath) {
  QzCritSecLock lock(g_GssapiBindings_cs, "TavSmbSetGssapiLibrary");
  g_pszGssapiLibrary = pszPath;
}

// ---------------------------------------------------------------------------
// GssapiBindings

template <typename F>
bool GssapiBindings::ResolveFunc(const char* pszName, F& pfn, TavTermErr& err, Str& sErr) {
  pfn = reinterpret_cast<F>(dlsym(m_hLib, pszName));
  if (pfn) return true;
  Str s;
  s.Format("failed to resolve %s()", pszName);
  return Fail(err, sErr, TavTErr_Failure, s);
}

bool GssapiBindings::Init(TavTermErr& err, Str& sErr) {
  if (m_hLib) return true;
  m_hLib = dlopen(g_pszGssapiLibrary, RTLD_LAZY | RTLD_LOCAL);
  if (!m_hLib) return Fail(err, sErr, TavTErr_Failure, "libgssapi-krb5 unavailable");
  bool bOk = ResolveFunc("gss_display_status", m_pfn_gss_display_status, err, sErr) &&
             ResolveFunc("gss_import_name", m_pfn_gss_import_name, err, sErr) &&
             ResolveFunc("gss_release_name", m_pfn_gss_release_name, err, sErr) &&
             ResolveFunc("gss_init_sec_context", m_pfn_gss_init_sec_context, err, sErr) &&
             ResolveFunc("gss_delete_sec_context", m_pfn_gss_delete_sec_context, err, sErr) &&
             ResolveFunc("gss_release_buffer", m_pfn_gss_release_buffer, err, sErr) &&
             ResolveFunc("gss_krb5_export_lucid_sec_context",
                         m_pfn_gss_krb5_export_lucid_sec_context, err, sErr) &&
             ResolveFunc("gss_krb5_free_lucid_sec_context", m_pfn_gss_krb5_free_lucid_sec_context,
                         err, sErr);
  if (!bOk) Release();
  return bOk;
}

void GssapiBindings::Release() {
  if (m_hLib) dlclose(m_hLib);
  m_hLib = nullptr;
  m_pfn_gss_display_status = nullptr;
  m_pfn_gss_import_name = nullptr;
  m_pfn_gss_release_name = nullptr;
  m_pfn_gss_init_sec_context = nullptr;
  m_pfn_gss_delete_sec_context = nullptr;
  m_pfn_gss_release_buffer = nullptr;
  m_pfn_gss_krb5_export_lucid_sec_context = nullptr;
  m_pfn_gss_krb5_free_lucid_sec_context = nullptr;
}

OM_uint32 GssapiBindings::DisplayStatus(OM_uint32* pMinor, OM_uint32 nStatus, int nType,
                                        gss_OID pMech, OM_uint32* pMessageContext,
                                        gss_buffer_t pText) const {
  if (!m_pfn_gss_display_status) return GSS_S_FAILURE;
  return m_pfn_gss_display_status(pMinor, nStatus, nType, pMech, pMessageContext, pText);
}

// ---------------------------------------------------------------------------
// KerberosImpl

void TavSmbKerberos5Auth::KerberosImpl::GetOID(EnOurOID e, gss_OID_desc_struct& oid) {
  switch (e) {
    case host_based_service_oid:
      oid.length = sizeof host_based_service;
      oid.elements = host_based_service;
      return;
    case kerberos_mech_oid:
      oid.length = sizeof kerberos_mech;
      oid.elements = kerberos_mech;
      return;
  }
  TAV_SOFTASSERT(false);
  oid.length = 0;
  oid.elements = nullptr;
}

void TavSmbKerberos5Auth::KerberosImpl::Release() {
  OM_uint32 nMinor = 0;
  if (m_name != GSS_C_NO_NAME && m_pBindings) m_pBindings->m_pfn_gss_release_name(&nMinor, &m_name);
  m_name = GSS_C_NO_NAME;
  if (m_ctx != GSS_C_NO_CONTEXT && m_pBindings)
    m_pBindings->m_pfn_gss_delete_sec_context(&nMinor, &m_ctx, GSS_C_NO_BUFFER);
  m_ctx = GSS_C_NO_CONTEXT;
  m_pBindings = nullptr;
  m_nLastMajor = GSS_S_FAILURE;
  m_pending.RemoveAll();
}

bool TavSmbKerberos5Auth::KerberosImpl::Init(const Str& sSpn, TavTermErr& err, Str& sErr) {
  Release();
  if (strncmp(sSpn.GetRawString(), "cifs/", 5) != 0) {
    Str s;
    s.Format("no cifs prefix in '%s'", sSpn.GetRawString());
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  Str sHost(sSpn.GetRawString() + 5);
  {
    QzCritSecLock lock(g_GssapiBindings_cs, "TavSmbKerberos5Auth::KerberosImpl::Init");
    if (!g_GssapiBindings.Init(err, sErr)) return false;
    m_pBindings = &g_GssapiBindings;
  }
  Str sService = Str("cifs@") + sHost;
  gss_buffer_desc in;
  in.length = static_cast<size_t>(sService.GetLength());
  in.value = const_cast<char*>(sService.GetRawString());
  gss_OID_desc_struct nameType;
  GetOID(host_based_service_oid, nameType);
  OM_uint32 nMinor = 0;
  OM_uint32 nMajor = m_pBindings->m_pfn_gss_import_name(&nMinor, &in, &nameType, &m_name);
  if (nMajor != GSS_S_COMPLETE) {
    m_name = GSS_C_NO_NAME;
    return Fail(err, sErr, TavTErr_Failure, StatusToString(nMajor, nMinor));
  }
  return true;
}

bool TavSmbKerberos5Auth::KerberosImpl::ComposeOutMessage(const Str&, Bytes& arrOut,
                                                          TavTermErr& err, Str& sErr) {
  arrOut.RemoveAll();
  if (!m_pBindings) return Fail(err, sErr, TavTErr_Failure, "not initialized");
  if (m_name == GSS_C_NO_NAME) return Fail(err, sErr, TavTErr_Failure, "name not imported");
  if (m_pending.GetCount() > 0) {
    arrOut.SetCount(m_pending.GetCount());
    std::memcpy(arrOut.GetData(), m_pending.GetData(), m_pending.GetCount());
    m_pending.RemoveAll();
    return true;
  }
  gss_OID_desc_struct mech;
  GetOID(kerberos_mech_oid, mech);
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  OM_uint32 nMinor = 0;
  m_nLastMajor = m_pBindings->m_pfn_gss_init_sec_context(
      &nMinor, GSS_C_NO_CREDENTIAL, &m_ctx, m_name, &mech, kRequestFlags, 0,
      GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr, &out, nullptr, nullptr);
  if (m_nLastMajor != GSS_S_CONTINUE_NEEDED) {
    OM_uint32 nIgnored = 0;
    if (out.value) m_pBindings->m_pfn_gss_release_buffer(&nIgnored, &out);
    return Fail(err, sErr, TavTErr_Refused, StatusToString(m_nLastMajor, nMinor));
  }
  if (out.length && out.value) {
    CopyBuffer(out, arrOut);
    OM_uint32 nIgnored = 0;
    m_pBindings->m_pfn_gss_release_buffer(&nIgnored, &out);
  }
  return true;
}

bool TavSmbKerberos5Auth::KerberosImpl::ParseInMessage(const Str&, const Bytes& arrIn,
                                                       TavTermErr& err, Str& sErr) {
  if (!m_pBindings) return Fail(err, sErr, TavTErr_Failure, "not initialized");
  if (m_name == GSS_C_NO_NAME) return Fail(err, sErr, TavTErr_Failure, "name not imported");
  gss_OID_desc_struct mech;
  GetOID(kerberos_mech_oid, mech);
  gss_buffer_desc in;
  in.length = arrIn.GetCount();
  in.value = const_cast<unsigned char*>(arrIn.GetData());
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  OM_uint32 nMinor = 0;
  m_nLastMajor = m_pBindings->m_pfn_gss_init_sec_context(
      &nMinor, GSS_C_NO_CREDENTIAL, &m_ctx, m_name, &mech, kRequestFlags, 0,
      GSS_C_NO_CHANNEL_BINDINGS, &in, nullptr, &out, nullptr, nullptr);
  if (m_nLastMajor != GSS_S_COMPLETE && m_nLastMajor != GSS_S_CONTINUE_NEEDED) {
    OM_uint32 nIgnored = 0;
    if (out.value) m_pBindings->m_pfn_gss_release_buffer(&nIgnored, &out);
    return Fail(err, sErr, TavTErr_Refused, StatusToString(m_nLastMajor, nMinor));
  }
  if (out.length && out.value) {
    CopyBuffer(out, m_pending);
    OM_uint32 nIgnored = 0;
    m_pBindings->m_pfn_gss_release_buffer(&nIgnored, &out);
  }
  return true;
}

void TavSmbKerberos5Auth::KerberosImpl::ChooseLucidKey(const gss_krb5_lucid_context_v1_t* pLucid,
                                                       Bytes& arrKey) {
  arrKey.RemoveAll();
  if (!pLucid || pLucid->version != 1) return;
  // The acceptor's subkey, when it sent one, is the key the server signs
  // with; the context key is then only the initiator's own subkey.
  const gss_krb5_lucid_key_t* pKeys[3] = {
      pLucid->cfx_kd.have_acceptor_subkey ? &pLucid->cfx_kd.acceptor_subkey : nullptr,
      &pLucid->cfx_kd.ctx_key, &pLucid->rfc1964_kd.ctx_key};
  for (const gss_krb5_lucid_key_t* pKey : pKeys) {
    if (!pKey || pKey->length == 0 || !pKey->data) continue;
    arrKey.SetCount(pKey->length);
    std::memcpy(arrKey.GetData(), pKey->data, pKey->length);
    return;
  }
}

bool TavSmbKerberos5Auth::KerberosImpl::ExportSessionKey(Bytes& arrKey, TavTermErr& err,
                                                         Str& sErr) {
  arrKey.RemoveAll();
  if (!m_pBindings) return Fail(err, sErr, TavTErr_Failure, "not initialized");
  // The library crashes on a context that is not complete (one whose
  // reply failed) and on one it has exported already (the handle is
  // empty then): only a complete context is exported, once.
  if (m_ctx == GSS_C_NO_CONTEXT || m_nLastMajor != GSS_S_COMPLETE)
    return Fail(err, sErr, TavTErr_Failure, "no established security context");
  void* pLucid = nullptr;
  OM_uint32 nMinor = 0;
  OM_uint32 nMajor =
      m_pBindings->m_pfn_gss_krb5_export_lucid_sec_context(&nMinor, &m_ctx, 1, &pLucid);
  if (nMajor != GSS_S_COMPLETE) {
    Str s = "failed to export session key: ";
    s += StatusToString(nMajor, nMinor);
    return Fail(err, sErr, TavTErr_Failure, s);
  }
  if (!pLucid) return Fail(err, sErr, TavTErr_Failure, "NULL lucid context");
  ChooseLucidKey(static_cast<const gss_krb5_lucid_context_v1_t*>(pLucid), arrKey);
  m_pBindings->m_pfn_gss_krb5_free_lucid_sec_context(&nMinor, pLucid);
  if (arrKey.GetCount() == 0)
    return Fail(err, sErr, TavTErr_Failure, "Kerberos context didn't expose a usable key");
  return true;
}

void TavSmbKerberos5Auth::KerberosImpl::DecodeStatus(bool bMech, OM_uint32 nStatus,
                                                     Str& sText) const {
  sText.Empty();
  if (!m_pBindings) return;
  gss_OID_desc_struct mech;
  GetOID(kerberos_mech_oid, mech);
  OM_uint32 nContext = 0;
  do {
    OM_uint32 nMinor = 0;
    gss_buffer_desc msg = GSS_C_EMPTY_BUFFER;
    OM_uint32 nMajor =
        m_pBindings->DisplayStatus(&nMinor, nStatus, bMech ? GSS_C_MECH_CODE : GSS_C_GSS_CODE,
                                   bMech ? &mech : GSS_C_NO_OID, &nContext, &msg);
    if (nMajor != GSS_S_COMPLETE) break;
    if (msg.length && msg.value) {
      sText += Str(static_cast<const char*>(msg.value), static_cast<int>(msg.length));
      sText += "; ";
    }
    OM_uint32 nIgnored = 0;
    if (msg.value) m_pBindings->m_pfn_gss_release_buffer(&nIgnored, &msg);
  } while (nContext != 0);
  if (sText.GetLength() >= 2 && strcmp(sText.GetRawString() + sText.GetLength() - 2, "; ") == 0)
    sText.Truncate(sText.GetLength() - 2);
}

Str TavSmbKerberos5Auth::KerberosImpl::StatusToString(OM_uint32 nMajor, OM_uint32 nMinor) const {
  Str s;
  // A failure that the mechanism did not explain (a minor status of 0, or
  // one of the library's own glue codes, such as that of an empty or
  // malformed token) reads "Success" there: it is told by its major status.
  if (nMinor != 0) DecodeStatus(true, nMinor, s);
  if (s == "Success") s.Empty();
  if (s.IsEmpty()) DecodeStatus(false, nMajor, s);
  if (s.IsEmpty())
    s.Format("unknown error (major=%08x, minor=%08x", static_cast<unsigned>(nMajor),
             static_cast<unsigned>(nMinor));
  return s;
}

// ---------------------------------------------------------------------------
// TavSmbKerberos5Auth

Str TavSmbKerberos5Auth::GetName() const { return "Kerberos5"; }

bool TavSmbKerberos5Auth::Initialize(const TavSmbAuthParams& params, TavTermErr& err, Str& sErr) {
  m_sSpn.Empty();
  m_pImpl.Free();
  Str sServer;
  if (params.Lookup("server", sServer)) m_sSpn = Str("cifs/") + sServer;
  m_pImpl.Attach(new KerberosImpl());
  if (!m_pImpl->Init(m_sSpn, err, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  return true;
}

bool TavSmbKerberos5Auth::ComposeOutMessage(Bytes& arrOut, TavTermErr& err, Str& sErr) {
  if (!m_pImpl) return Fail(err, sErr, TavTErr_Failure, "not initialized");
  return m_pImpl->ComposeOutMessage(m_sSpn, arrOut, err, sErr);
}

bool TavSmbKerberos5Auth::ParseInMessage(const Bytes& arrIn, TavTermErr& err, Str& sErr) {
  if (!m_pImpl) return Fail(err, sErr, TavTErr_Failure, "not initialized");
  return m_pImpl->ParseInMessage(m_sSpn, arrIn, err, sErr);
}

bool TavSmbKerberos5Auth::IsAuthSuccessful() const {
  return m_pImpl && m_pImpl->IsAuthSuccessful();
}

bool TavSmbKerberos5Auth::ExportSessionKey(Bytes& arrKey, TavTermErr& err, Str& sErr) {
  if (!m_pImpl) return Fail(err, sErr, TavTErr_Failure, "not initialized");
  return m_pImpl->ExportSessionKey(arrKey, err, sErr);
}

// tav-smb-kerberos.h: the Kerberos 5 session authentication method of the
// SMB client, over the system's GSS-API.
//
// `TavSmbKerberos5Auth` signs a session in with the Kerberos credentials
// the user already holds (the default credentials cache; no user name or
// password is used). Its tokens are plain Kerberos GSS tokens (mechanism
// 1.2.840.113554.1.2.2), not wrapped in SPNEGO; the service is
// "cifs@<server>". The connection creates it when the connection's
// authentication type is Kerberos and the server offers "KRB5".
//
//   TavSmbKerberos5Auth auth;
//   params.SetAt("server", "fs.example.org");
//   auth.Initialize(params, err, sErr);       // imports cifs@fs.example.org
//   auth.ComposeOutMessage(tok, err, sErr);   // the AP-REQ token
//   auth.ParseInMessage(reply, err, sErr);    // the AP-REP: mutual auth
//   auth.IsAuthSuccessful();                  // true once the context is up
//   auth.ExportSessionKey(key, err, sErr);
//
// The GSS-API library ("libgssapi_krb5.so.2", MIT Kerberos) is opened at run
// time on the first `Initialize` and stays loaded for the life of the
// process (`g_GssapiBindings`, guarded while loading by
// `g_GssapiBindings_cs`). A missing library or function fails every
// `Initialize` with "libgssapi-krb5 unavailable" or "failed to resolve %s()";
// there is no fallback to NTLMv2. The Kerberos library itself reads its
// configuration and credentials cache from the usual places (KRB5_CONFIG,
// KRB5CCNAME).
//
// Error kinds: 6 for local failures, a failed name import and a failed key
// export; 2 when `gss_init_sec_context` refuses (no credentials, a refused
// ticket, clock skew, a bad reply), with the GSS texts.
//
// Thread-safety: a method object is used by one connection at a time;
// after the library is loaded, calls for different connections run at the
// same time without a lock of this unit.
#pragma once

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"
#include "smb/tav-smb-auth.h"

// The GSS-API functions this unit uses, resolved by name from the library.
struct GssapiBindings {
  GssapiBindings() = default;
  ~GssapiBindings() { Release(); }
  GssapiBindings(const GssapiBindings&) = delete;
  GssapiBindings& operator=(const GssapiBindings&) = delete;

  // Opens the library and resolves the eight functions; true at once when
  // loaded. A missing function closes the library again, so that the next
  // call tries the whole load anew.
  bool Init(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Closes the library when open and zeroes every member.
  void Release();
  // `gss_display_status`, or GSS_S_FAILURE without a call when not bound.
  OM_uint32 DisplayStatus(OM_uint32* pMinor, OM_uint32 nStatus, int nType, gss_OID pMech,
                          OM_uint32* pMessageContext, gss_buffer_t pText) const;

  template <typename F>
  bool ResolveFunc(const char* pszName, F& pfn, TavTermErr& err, TAV::CStringT<char>& sErr);

  void* m_hLib = nullptr;
  decltype(&::gss_display_status) m_pfn_gss_display_status = nullptr;
  decltype(&::gss_import_name) m_pfn_gss_import_name = nullptr;
  decltype(&::gss_release_name) m_pfn_gss_release_name = nullptr;
  decltype(&::gss_init_sec_context) m_pfn_gss_init_sec_context = nullptr;
  decltype(&::gss_delete_sec_context) m_pfn_gss_delete_sec_context = nullptr;
  decltype(&::gss_release_buffer) m_pfn_gss_release_buffer = nullptr;
  decltype(&::gss_krb5_export_lucid_sec_context) m_pfn_gss_krb5_export_lucid_sec_context = nullptr;
  decltype(&::gss_krb5_free_lucid_sec_context) m_pfn_gss_krb5_free_lucid_sec_context = nullptr;
};

// The process's one set of bindings and the section that guards its loading.
extern GssapiBindings g_GssapiBindings;
extern QzAutoCriticalSection g_GssapiBindings_cs;

// The file `GssapiBindings::Init` opens: "libgssapi_krb5.so.2" unless set
// (tests point it at a missing file). Read under `g_GssapiBindings_cs`; the
// string must outlive its use.
void TavSmbSetGssapiLibrary(const char* pszPath);

class TavSmbKerberos5Auth : public ITavSmbAuthMethod {
 public:
  class KerberosImpl {
   public:
    enum EnOurOID { host_based_service_oid = 0, kerberos_mech_oid = 1 };

    KerberosImpl() = default;
    ~KerberosImpl() { Release(); }
    KerberosImpl(const KerberosImpl&) = delete;
    KerberosImpl& operator=(const KerberosImpl&) = delete;

    // Releases the previous state, loads the bindings and imports the host
    // of "cifs/<host>" as the service "cifs@<host>".
    bool Init(const TAV::CStringT<char>& sSpn, TavTermErr& err, TAV::CStringT<char>& sErr);
    // A token kept from the last server reply, else the first call of
    // `gss_init_sec_context` (which must ask to continue).
    bool ComposeOutMessage(const TAV::CStringT<char>& sSpn, TAV::CTavArray<unsigned char>& arrOut,
                           TavTermErr& err, TAV::CStringT<char>& sErr);
    // Feeds the server's token; a token to send back is kept for the next
    // `ComposeOutMessage`.
    bool ParseInMessage(const TAV::CStringT<char>& sSpn, const TAV::CTavArray<unsigned char>& arrIn,
                        TavTermErr& err, TAV::CStringT<char>& sErr);
    // The context's key, through the lucid context of version 1 (the
    // library gives the context up on export: once per context). Without a
    // complete context, kind 6 "no established security context".
    bool ExportSessionKey(TAV::CTavArray<unsigned char>& arrKey, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
    bool IsAuthSuccessful() const { return m_nLastMajor == GSS_S_COMPLETE; }
    // Frees the name and the context; the library stays loaded.
    void Release();

    static void GetOID(EnOurOID e, gss_OID_desc_struct& oid);
    // The key a lucid context gives SMB, the one the acceptor takes as the
    // session key: the first set of the acceptor subkey (when the acceptor
    // sent one), the CFX context key and the RFC 1964 context key; nothing
    // for a version other than 1.
    static void ChooseLucidKey(const gss_krb5_lucid_context_v1_t* pLucid,
                               TAV::CTavArray<unsigned char>& arrKey);
    // The mechanism's text of a non-zero minor status (unless it is just
    // "Success"), else GSS's text of the major status, else "unknown error
    // (major=%08x, minor=%08x".
    TAV::CStringT<char> StatusToString(OM_uint32 nMajor, OM_uint32 nMinor) const;
    // All messages of one status, joined with "; ".
    void DecodeStatus(bool bMech, OM_uint32 nStatus, TAV::CStringT<char>& sText) const;

    GssapiBindings* m_pBindings = nullptr;
    gss_name_t m_name = GSS_C_NO_NAME;
    gss_ctx_id_t m_ctx = GSS_C_NO_CONTEXT;
    OM_uint32 m_nLastMajor = GSS_S_FAILURE;
    TAV::CTavArray<unsigned char> m_pending;
  };

  TavSmbKerberos5Auth() = default;

  // "Kerberos5".
  TAV::CStringT<char> GetName() const override;
  // Takes "server" (the principal becomes "cifs/<server>") and starts a new
  // context; other keys are ignored. Kind 6 with the context's text.
  bool Initialize(const TavSmbAuthParams& params, TavTermErr& err,
                  TAV::CStringT<char>& sErr) override;
  bool ComposeOutMessage(TAV::CTavArray<unsigned char>& arrOut, TavTermErr& err,
                         TAV::CStringT<char>& sErr) override;
  bool ParseInMessage(const TAV::CTavArray<unsigned char>& arrIn, TavTermErr& err,
                      TAV::CStringT<char>& sErr) override;
  bool IsAuthSuccessful() const override;
  // Every Kerberos token counts as the last request of the exchange.
  bool IsLastMessage() const override { return true; }
  bool ExportSessionKey(TAV::CTavArray<unsigned char>& arrKey, TavTermErr& err,
                        TAV::CStringT<char>& sErr) override;
  bool GetServerSuppliedServerName(TAV::CStringT<char>&) const override { return false; }

  TAV::CStringT<char> m_sSpn;
  TAV::CTavAutoPtr<KerberosImpl> m_pImpl;
};

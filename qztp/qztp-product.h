// qztp-product.h: `QztpProduct`, the product description that every object
// talking to a mediator, or addressing a computer through one, reads
// instead of constants.
//
// The protocol library speaks for two products: this one (Zemo) and its
// sibling (Quorvane). They differ in mediator, host naming, default server
// port and look; a `QztpProduct` carries those differences. The transport,
// the mediator operations, the tunnels and the protocol file system each
// hold a copy, filled by one of the setup functions below:
//
//   QztpProduct product;
//   QzSetupDefaultProduct(product);          // this product
//   TavHttpConnectoid conn;
//   product.GetClientMediatorConn(conn, "verify-session-sig?s=abc", sUser, sPassword, true);
//
// Mediator address settings. The mediator host and port that the setups
// put into the record come from a process-wide setting per product, whose
// defaults are the built-in deployment values. A program (or a test that
// runs a stand-in mediator on a loopback port) sets them once, before it
// fills its product records:
//
//   QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", nPort, err, sErr);
//
// Records filled earlier keep the values they were filled with.
//
// Thread-safety: a `QztpProduct` is a plain value, used by one thread at a
// time (copies are independent). The settings are guarded by a lock, so
// the setups may run on any thread.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class TavHttpConnectoid;

// The built-in mediator hosts; the settings start with these.
inline constexpr char kQzZemoMediatorHost[] = "mediator.zemo.net";
inline constexpr char kQzQuorvaneMediatorHost[] = "mediator.quorvane.net";
// The account management site (the same in both setups).
inline constexpr char kQzManageUrl[] = "https://my.zemo.net/manage";

class QztpProduct {
 public:
  // The empty record: every text empty, mediator port 443, default server
  // port 43333, own-look flag false.
  QztpProduct() = default;

  // Fills `conn` for one mediator operation: host = the mediator host; URL
  // = "https://%s:%d/%s" of host, mediator port and `sPath` (no leading
  // slash; may carry a query); port = the mediator port; TLS on;
  // certificate errors not ignored; proxy use = `bUseProxy`; user and
  // password as given (the caller chooses them). The other members of
  // `conn` keep what they held.
  void GetClientMediatorConn(TavHttpConnectoid& conn, const TAV::CStringT<char>& sPath,
                             const TAV::CStringT<char>& sUser, const TAV::CStringT<char>& sPassword,
                             bool bUseProxy) const;

  TAV::CStringT<char> m_sMediatorHostA;  // host name of the product's mediator
  int32_t m_nMediatorPort = 443;         // TCP port of the mediator's HTTPS interface
  // Lower-case word that ends the virtual host names of the product's
  // computers ("<computer id>.<user id>.<product word>").
  TAV::CStringT<char> m_sProductWordA;
  TAV::CStringT<char> m_sManageUrlA;    // HTTPS address of the management site
  TAV::CStringT<char> m_sDisplayNameA;  // product name shown to the user
  // Value that every genuine mediator reply carries in "med-tag".
  TAV::CStringT<char> m_sMediatorTagA;
  // A computer's transfer-protocol port when a URL names none; a URL with
  // this port is written without it.
  int32_t m_nDefaultServerPort = 43333;
  TAV::CStringT<char> m_sMediatorDisplayNameA;  // the mediator's name in messages
  bool m_bOwnLook = false;  // the one-time-password page shows this product's logo and title
};

// The two products the library speaks for.
enum class QztpProductKind { Zemo, Quorvane };

// Overwrites every member with this product's values: the mediator host and
// port of the Zemo setting, product word "zemo", the manage URL, display
// name "Zemo", mediator tag "ZEMO-Med-TAG", server port 43333, mediator
// display name "Zemo Mediator", own look.
void QzSetupZemoProduct(QztpProduct& product);
// The sibling's values: the Quorvane mediator setting, "quorvane", the same
// manage URL, "Quorvane", "Quorvane-Med-TAG", 33333, "Quorvane Mediator",
// no own look.
void QzSetupQuorvaneProduct(QztpProduct& product);
// `QzSetupZemoProduct`.
void QzSetupDefaultProduct(QztpProduct& product);

// The web address of the default product's public link `sLinkId`: a
// folder's on the manage site ("https://<manage host>/manage/
// user-pub-folders?linkid=", "my.zemo.net" when the manage URL names no
// host), a file's at the mediator ("https://<mediator host>/link?linkid=").
TAV::CStringT<char> QzMakePublicLinkUrl(const TAV::CStringT<char>& sLinkId, bool bFolder);

// Sets the mediator host and port that the setup of `kind` uses from now
// on. Refused (false, kind 6, the setting unchanged) for an empty host
// ("the mediator host must not be empty") or a port outside 1 to 65535
// ("bad mediator port %d").
bool QzSetProductMediator(QztpProductKind kind, const TAV::CStringT<char>& sHost, int32_t nPort,
                          TavTermErr& err, TAV::CStringT<char>& sErr);
// Puts both settings back to the built-in hosts and port 443.
void QzResetProductMediators();

// The settings a program takes from its environment to speak to a
// private mediator (or a test's stand-in):
//   ZEMO_MEDIATOR       "host[:port]" (443 without a port): this product's
//                       mediator (`QzSetProductMediator`);
//   ZEMO_EXTRA_ROOT_CA  a PEM file of certification authorities trusted
//                       besides the system's (the extra set "TEST").
// Unset or empty, a setting changes nothing. False for a value that does
// not read: "ZEMO_EXTRA_ROOT_CA '<path>': no such file", or
// "ZEMO_MEDIATOR '<value>': " and the mediator setting's reason. Call once
// at start, before any TLS connection and before the product records are
// filled. `bMediatorSet` tells whether ZEMO_MEDIATOR named one.
inline constexpr char kQzMediatorVar[] = "ZEMO_MEDIATOR";
inline constexpr char kQzExtraRootCaVar[] = "ZEMO_EXTRA_ROOT_CA";
bool QzConfigureMediatorFromEnv(bool& bMediatorSet, TavTermErr& err, TAV::CStringT<char>& sErr);

// The bootstrap credentials: account creation authenticates at the
// mediator with these, shared by all clients, not with the new account's
// own. A process-wide setting with the built-in default (user "quorvane");
// the mediator must accept the same values. Never logged.
void QzGetBootstrapCredentials(TAV::CStringT<char>& sUser, TAV::CStringT<char>& sPassword);
// Refused (false, kind 6, unchanged) for an empty user or password: "the
// bootstrap credentials must not be empty".
bool QzSetBootstrapCredentials(const TAV::CStringT<char>& sUser,
                               const TAV::CStringT<char>& sPassword, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

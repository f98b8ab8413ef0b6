// tav-local-delivery.h: the receiving mail server's helpers on Linux:
// delivery into the local mailbox store through Dovecot's delivery agent,
// bounces written the same way, a password check against a table of
// Dovecot-style password entries, and shutting a client out of the SMTP
// ports with iptables.
//
//   TavLocalDeliverEmail("bob", "example.org", "", sMessage, err, sErr);
//   TavLocalDeliverBounceEmail("bob", "example.org", "postmaster@example.org",
//                              "Undelivered: hello", sBody, err, sErr);
//
// The delivery agent is the first of "/usr/local/libexec/dovecot/dovecot-lda"
// and "/usr/lib/dovecot/dovecot-lda" (where Debian installs it) that exists;
// it is started with an argument vector (never a shell) and the message on
// its standard input.
//
// A bounce carries texts that came from outside (the sender, the subject):
// every one of them goes into its header as one line, a CR, an LF or any
// other control character made a space, the subject folded at 78
// characters; a sender that is no mail address, or a recipient whose name
// or domain holds a control character, a space or "<>@", is refused before
// anything is written.
//
// Thread-safety: deliveries run one at a time in the process; the blocking
// table is process-wide under its own lock; the credential check has no
// state.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-coll.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// Delivers `sMessage` to user@domain (mailbox `sBoxName` when not empty)
// through the delivery agent. Kind 6 "Cannot find dovecot-lda"; "cannot
// pipe: ", "cannot fork: ", "cannot read: " + the system's text (its
// kind); "Delivery Agent not properly WIFEXITED: %X"; "Delivery ERROR: %d"
// with the agent's exit status. The agent's output goes to the log.
bool TavLocalDeliverEmail(const TAV::CStringT<char>& sUser, const TAV::CStringT<char>& sDomain,
                          const TAV::CStringT<char>& sBoxName, const TAV::CStringT<char>& sMessage,
                          TavTermErr& err, TAV::CStringT<char>& sErr);

// A short plain-text message from `sSender` to user@domain with the
// subject and body, delivered with `TavLocalDeliverEmail`. Kind 6
// "TavLocalDeliverBounceEmail: bad sender address: " + the reason, or
// "TavLocalDeliverBounceEmail: bad recipient: " + the address.
bool TavLocalDeliverBounceEmail(const TAV::CStringT<char>& sUser, const TAV::CStringT<char>& sDomain,
                                const TAV::CStringT<char>& sSender,
                                const TAV::CStringT<char>& sSubject,
                                const TAV::CStringT<char>& sBody, TavTermErr& err,
                                TAV::CStringT<char>& sErr);

// The message text a bounce delivers (the header as described above).
bool TavComposeBounceEmail(const TAV::CStringT<char>& sUser, const TAV::CStringT<char>& sDomain,
                           const TAV::CStringT<char>& sSender, const TAV::CStringT<char>& sSubject,
                           const TAV::CStringT<char>& sBody, TAV::CStringT<char>& sMessage,
                           TavTermErr& err, TAV::CStringT<char>& sErr);

// True when `sPassword` is `sUser`'s by the table's entry: "{plain}" (the
// password itself), "{MD5-CRYPT}$1$salt$hash" or "{SHA512-CRYPT}$6$...";
// the prefixes in any case. Kind 6 "TavCheckLocalCredentials not
// implemented" (empty table), "TavCheckLocalCredentials: no user <name>",
// "Bad password", "TavCheckLocalCredentials: bad MD5-CRYPT field: ...",
// "... bad SHA512-CRYPT field: ...", "TavCheckLocalCredentials: bad type:
// <entry>".
bool TavCheckLocalCredentials(TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>& users,
                              const TAV::CStringT<char>& sUser, const TAV::CStringT<char>& sPassword,
                              TavTermErr& err, TAV::CStringT<char>& sErr);

// Appends "-A INPUT -p tcp -m multiport --dports 25,587 -s <src> -d <dst>
// -j REJECT" through iptables, once per rule and process; both addresses
// must be IPv4 address texts, else nothing is done. Failures are logged.
void TavBlockIpAddrWithIpTables(const TAV::CStringT<char>& sSrcIp, const TAV::CStringT<char>& sDstIp);

// The delivery agent and the iptables program (tests; empty: the
// standard places).
void TavSetLocalDeliveryAgent(const TAV::CStringT<char>& sPath);
void TavSetIpTablesProgram(const TAV::CStringT<char>& sPath);

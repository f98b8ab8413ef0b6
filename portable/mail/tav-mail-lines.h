// tav-mail-lines.h: the line I/O of the mail code on a socket: a command
// line out, one SMTP reply in (RFC 5321 section 4.2: one or more lines
// "NNN-text", the last "NNN text"), and the next command of a client for
// a server that reads them.
//
//   TavSendReqLine(sock, "EHLO box.example", true, err, sErr);
//   int nCode = 0;
//   TAV::CStringT<char> sReply;
//   TavReadRespLine(sock, true, nCode, sReply, err, sErr);  // 250, "mx.example\nSTARTTLS"
//
// A reply's text joins the texts of its lines (each without its code and
// the character after it) with "\n". Lines are at most 32768 bytes.
// Logging goes to the program's log file: "  >> host:port: line" for a
// command, "  << host:port:tls NNN text|text" for a reply. A caller never
// asks to log a line that carries a credential.
//
// Thread-safety: no state; each call works on the caller's socket.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-socket.h"

// One received line into the reply being read (`nCode` and `sText`
// emptied by the caller before the first line). A line shorter than four
// characters is skipped; a line whose first three characters are not all
// digits, or whose fourth is neither a blank nor "-", is a text line and
// joins the text whole; a coded line sets the code and joins the text
// from its fifth character on. True when the line ends the reply (a coded
// line with a blank as its fourth character).
bool TavSmtpReplyTakeLine(const TAV::CStringT<char>& sLine, int& nCode, TAV::CStringT<char>& sText);

// Sends `sLine` and CR LF, then flushes; with `bLog` first logs it.
bool TavSendReqLine(vSocket& sock, const TAV::CStringT<char>& sLine, bool bLog, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// Reads one whole reply (code 0 until a coded line came). At the end of
// the stream: true with `bEnd` set and what was read so far. Failures are
// the socket's ("line too long: ...", kind 9; "receiving line: ...").
bool TavReadReplyLine(vSocket& sock, int& nCode, TAV::CStringT<char>& sText, bool& bEnd,
                      TavTermErr& err, TAV::CStringT<char>& sErr);
// `TavReadReplyLine`, where the end of the stream fails with kind 4 and
// "reading reply from host:port: socket closed (EOF)"; with `bLog` logs
// the reply.
bool TavReadRespLine(vSocket& sock, bool bLog, int& nCode, TAV::CStringT<char>& sText,
                     TavTermErr& err, TAV::CStringT<char>& sErr);
// The next line that is not blank, trimmed at both ends; the end of the
// stream fails with kind 19 and "Server EOF".
bool TavReadRequestLine(vSocket& sock, TAV::CStringT<char>& sLine, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Received message texts. Lines end at LF, CR LF or a lone CR.

// Header names in lower case; a name that occurs again is stored as the
// name, "|" and a counter from 1 ("received|1" for the second Received).
using TavMailHeaderMap = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>;

// Splits a message text into its headers and its body (each body line
// followed by CR LF). Folded lines join their header with one blank;
// lines without ":" are logged and dropped. `sLastReceived` gets the last
// Received value, `bSeveralFrom` tells of a second From. With
// `bHeadersOnly` empty lines are skipped and every line is a header.
bool TavReadHeadersAndBody(const TAV::CStringT<char>& sText, TavMailHeaderMap& headers,
                           TAV::CStringT<char>& sLastReceived, bool bHeadersOnly,
                           bool& bSeveralFrom, TAV::CStringT<char>& sBody, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// The value of the first line "name: value" anywhere in the text whose
// name is `sName` (lower case); true with `sValue` untouched when none.
bool TavFindHeaderLineInBody(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sName,
                             TAV::CStringT<char>& sValue, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
// The parts of a multipart body by the boundary of the "content-type"
// header (each part's lines followed by CR LF; the preamble and a part
// without a closing boundary line dropped). Not multipart: kind 6, "not
// multipart content-type: " + the value.
bool TavParseBodyIntoMimeParts(const TAV::CStringT<char>& sBody, TavMailHeaderMap& headers,
                               TAV::CTavList<TAV::CStringT<char>>& parts, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

// qz-public-links.h: public links, a file or folder of a server user that
// anyone may open in a browser under "/link/".
//
// A request path is "/link/user-<owner>/comp-<computer>/linkid-<id>
// [/thumb-<t>]/<item name>[<path inside>]" (designator segments, values
// percent-encoded; the item name is not used). The server asks the
// mediator ("server-check-link", with the owner's credentials) whether the
// link is valid and which local item it designates ("item-real-path"); a
// reply without the mediator's tag, or without an item, is never served.
// A file is sent as an attachment in chunks; a folder as an HTML listing
// whose entries link to "__public__folder__link__" and
// "__public__file__link__" addresses relative to the page.
//
// Safety: the path inside must be normalised ("/" separated, no "." or
// "..") before the mediator is asked; every text written into the listing
// (path, names, link id, addresses) is HTML-escaped; the download's
// "Content-Disposition" carries the name quoted as RFC 6266 asks, with a
// plain-ASCII "filename" (quote, backslash, "%", ";", controls and
// non-ASCII as "_") and the exact name percent-encoded in "filename*"
// (RFC 8187: attr-chars as they stand); so no name can add a
// header or end the quoted string. The file access runs impersonating the
// owner; when that fails the request is refused (it never goes on with the
// daemon's own rights), and the thread is itself again after the request.
//
// Replies are plain HTTP replies (no "reason" or "x-tav-err" headers).
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class TavHttpServerTxn;
class vSocket;
class QzServerProgress;
class QzFileSys;
class CTavFileBufIO;

// Answers one link request. True when a complete reply went out; otherwise
// false with the error kind and text (kind 6 for a bad request: "Bad URI",
// "Empty UserId", "Empty CompId", "Empty sLinkId"), and the router shows
// the text on an HTML page (or cuts the connection when a download had
// begun). Log lines go to `pProgress` at level 2.
bool QzProcessLinksTxn(TavHttpServerTxn& txn, vSocket& sock, QzServerProgress* pProgress,
                       TavTermErr& err, TAV::CStringT<char>& sErr);

// The "Content-Disposition" value of an attachment named `sName` (see
// above); every download of the server uses it (the web interface's too).
TAV::CStringT<char> QzAttachmentDisposition(const TAV::CStringT<char>& sName);

// Sends the file open in `reader` on `fs` as a chunked attachment: the
// head (the MIME type of `sPath`'s extension or "application/octet-stream",
// the disposition above for its name) after the first read, then pieces
// of at most 32 KiB as they are read. False: `bReadFailed` tells a read
// failed (else a send did), `bHeadSent` whether the head went out.
bool QzSendAttachmentChunks(TavHttpServerTxn& txn, vSocket& sock, QzFileSys& fs,
                            const TAV::CStringT<char>& sPath, CTavFileBufIO& reader,
                            bool& bHeadSent, bool& bReadFailed, TavTermErr& err,
                            TAV::CStringT<char>& sErr);

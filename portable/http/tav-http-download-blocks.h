// tav-http-download-blocks.h: a large file downloaded in byte ranges that
// resumes after an interruption.
//
// The bytes received so far stay in a temporary file beside the local path
// named after the server's entity tag ("<name>-<etag>.<suffix>"); a later
// call with the same URL and path appends to it. The local path is replaced
// only when the last block is written. Every block must come back as a 206
// with exactly the range asked for: a server that ignores "Range" (a 200
// with the whole file) or answers short fails the call and nothing of that
// answer is written, so the temporary file never holds misplaced bytes. A
// left-over temporary file is resumed only under an entity tag (without one
// the content may have changed) and only when it is not longer than the
// file; otherwise it is discarded.
//
// Blocks on the network; `pCallbacks` (may be null) gets the log lines and
// is asked between blocks whether to stop (kind 13). The connection is
// re-initialised and left open; the caller owns it.
#pragma once

#include <cstdint>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/http/tav-http-conn.h"

// True once the whole file is at `sLocalPath`; `nFileSize` the size the
// server announced. Failures: the HEAD or GET transaction's error; "no
// Content-Length in the HEAD response of %s" (kind 9); "unexpected answer
// to range %s: status %d, %lld bytes" (kind 9); "block size 0: nothing
// would be downloaded" (kind 6, before any request); the file operations'
// errors.
bool TavDownloadFileInBlocks(const TAV::CStringT<char>& sFileUrl,
                             const TAV::CStringT<char>& sLocalFilePath, uint32_t nBlockSize,
                             TavHttpConnection& conn, int64_t& nFileSize,
                             ICopyCallbacks* pCallbacks, TavTermErr& err,
                             TAV::CStringT<char>& sErr);

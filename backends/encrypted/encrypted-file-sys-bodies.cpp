// encrypted-file-sys-bodies.cpp: whole files through the overlay: plain
// bodies encrypted on their way to the target and decrypted on their way
// back (encrypted-file-sys.h; the stored form is in FORMAT.md).
//
// Upload: the header (salt, check byte, plain size) goes first, then the
// cipher text as the caller's buffers come (any sizes), then at the close
// the last cipher block and a zero fill that makes the stored size the
// plain size + 32. The plain size is announced at the open; a close whose
// byte count differs fails and does not keep the file, since its header
// would be wrong.
//
// Download: the header is read and checked at the open; then stored bytes
// are read into `m_bufIO` (buffered mode: the target's `DownloadBuf`;
// split-phase mode: one answer of the target's `DownloadBufResp` per
// refill) and decrypted. The zero fill is never fed to the cipher. The
// cipher may hand out up to one block more than it was given, so a
// caller's buffer gets at most its room minus 16 bytes of input at a time;
// a buffer under 32 bytes is served from `m_aCarry`, whose surplus waits
// for the next call. A stored body shorter than its header says fails.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "backends/encrypted/encrypted-file-sys.h"
#include "filesys/qz-fs-utils.h"
#include "portable/crypto/tav-crypt-aes.h"
#include "portable/crypto/tav-random.h"

namespace {

using CStr = TAV::CStringT<char>;

// Bytes 0 to 7 hold the salt, byte 8 the check byte and bytes 9 to 15 the plain size, highest byte
// first.
constexpr uint32_t kHeaderLen = 16;
// Byte 8 of the header goes to the check byte, so only seven bytes are left for the plain size.
constexpr uint64_t kMaxPlainSize = (static_cast<uint64_t>(1) << 56) - 1;
// The unit of split-phase read requests when the target's property 106 gives no positive value.
constexpr int kDefaultChunk = 32768;
constexpr int kKeyIterations = 1024;

// Always returns false, so a caller can set kind and text and leave in one `return` statement.
bool Fail(TavErrType eKind, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = sText;
  return false;
}

// For states that a correct order of calls does not reach: it raises the assertion and still
// reports an ordinary failure to the caller.
bool FailAssert(const char* pszText, TavTermErr& err, CStr& sErr) {
  TAV_ASSERT_EX(false, 0, pszText, 0);
  return Fail(TavTErr_Failure, pszText, err, sErr);
}

// Key and IV of a body: EVP_BytesToKey, SHA-1, the salt, the password's
// bytes, 1024 rounds.
bool DeriveKey(const CStr& sPassword, const uint8_t* pSalt, uint8_t (&key)[32], uint8_t (&iv)[16]) {
  // EVP_BytesToKey reads exactly 8 bytes of salt, so callers may pass the start of the whole
  // header. The IV comes out of the same derivation as the key, which is why the stored form
  // carries only the salt. The function returns the key length, or 0 on failure.
  return EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), pSalt,
                        reinterpret_cast<const unsigned char*>(sPassword.GetRawString()),
                        sPassword.GetLength(), kKeyIterations, key, iv) >= 1;
}

// The check byte of a header whose byte 8 is 0.
uint8_t HeaderCheck(const uint8_t (&header)[kHeaderLen]) {
  // The sum covers salt and size but not the password, so a wrong password passes this check and
  // can show only during decryption.
  unsigned char c = 0;
  TavCrc8Bytes(header, kHeaderLen, c);
  return c;
}

}  // namespace

// Both directions share this one context, so an object can encrypt or decrypt only one body at a
// time. A reset drops the key and any partly filled block that an earlier body left behind.
bool EncryptedFileSys::ResetCipher(TavTermErr& err, CStr& sErr) {
  if (m_pCipherCtx == nullptr) {
    m_pCipherCtx = EVP_CIPHER_CTX_new();
    if (m_pCipherCtx == nullptr) return Fail(TavTErr_Failure, "NULL cipher context", err, sErr);
  } else {
    EVP_CIPHER_CTX_reset(m_pCipherCtx);
  }
  return true;
}

// --- Upload ------------------------------------------------------------------

bool EncryptedFileSys::WriteStored(const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                                   CStr& sErr) {
  // Split-phase mode passes even a zero count to the target. Buffered mode must not: a zero-length
  // QzWriteBufToFS is the closing call that FinishUpload makes itself.
  if (m_bOpenForConveyor) return m_pTargetFS->UploadBuf(pData, nCount, err, sErr);
  if (nCount == 0) return true;
  return QzWriteBufToFS(m_pTargetFS, m_bufIO, pData, static_cast<int>(nCount), err, sErr);
}

// Derives a fresh key from a new salt, opens the target with the stored size and writes the
// header. The order matters: the block entry is filled only after the target is open, because
// CloseUpload takes a non-empty path as the sign that there is something to close.
bool EncryptedFileSys::OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err,
                                  CStr& sErr) {
  if (!HaveTarget("OpenUpload", err, sErr)) return false;
  CStr sTarget;
  if (!GetTargetPath(sPath, sTarget, err, sErr)) return false;
  if (!m_bEncryptBodies) {
    m_BlockIo[QzBlockIo_WholeFile].Init(sPath,
                                        info.size < 0 ? 0 : static_cast<uint64_t>(info.size));
    // The target has to run in the mode our caller chose, since in plain mode its calls are passed
    // straight through.
    m_pTargetFS->m_bOpenForConveyor = m_bOpenForConveyor;
    return m_pTargetFS->OpenUpload(sTarget, info, err, sErr);
  }
  // The header carries the plain size: it must be known at the open.
  if (info.size < 0 || static_cast<uint64_t>(info.size) > kMaxPlainSize)
    return Fail(TavTErr_Failure, "OpenUpload: the size of the file to encrypt is not known", err,
                sErr);
  const uint64_t nPlain = static_cast<uint64_t>(info.size);
  if (!ResetCipher(err, sErr)) return false;
  // During an upload this counts the stored bytes written so far; FinishUpload works out the zero
  // fill from it.
  m_nEncrLength = 0;
  uint8_t header[kHeaderLen] = {};
  CStr sSaltErr;
  if (!TavGenSalt8(header, err, sSaltErr)) return Fail(err, sSaltErr, err, sErr);
  uint8_t key[32], iv[16];
  // At this point only the salt is in the header, in its first 8 bytes.
  const bool bKey = DeriveKey(m_sEncryptionPasswd, header, key, iv);
  const bool bInit =
      bKey && EVP_EncryptInit_ex(m_pCipherCtx, EVP_aes_256_cbc(), nullptr, key, iv) == 1;
  // Key and IV are wiped before the results are looked at, so the error returns below leave no
  // copy on the stack either.
  OPENSSL_cleanse(key, sizeof(key));
  OPENSSL_cleanse(iv, sizeof(iv));
  if (!bKey) return Fail(TavTErr_Failure, "EVP_BytesToKey error", err, sErr);
  if (!bInit) return Fail(TavTErr_Failure, "EVP_EncryptInit_ex error", err, sErr);
  // Highest byte first: 1000 is 0x3E8, so byte 14 becomes 0x03 and byte 15 becomes 0xE8. Byte 8
  // receives the top byte, which the kMaxPlainSize check has kept at 0.
  for (int i = 0; i < 8; ++i) header[8 + i] = static_cast<uint8_t>(nPlain >> (8 * (7 - i)));
  // The reader also sets this byte to 0 before it computes the check, so both sides must sum the
  // same 16 bytes.
  header[8] = 0;
  header[8] = HeaderCheck(header);
  CFileInfo stored = info;
  // 32 is the most that header and padding add. For 1000 plain bytes: 16 header + 1008 cipher text
  // = 1024, and a fill of 8 gives 1032.
  stored.size = static_cast<int64_t>(nPlain + 32);
  if (m_bOpenForConveyor) {
    m_pTargetFS->m_bOpenForConveyor = true;
    if (!m_pTargetFS->OpenUpload(sTarget, stored, err, sErr)) return false;
  } else {
    // In buffered mode the plain file's modification time travels in the target's creation time,
    // while the modification time becomes the moment of the upload.
    stored.tCre_s = info.tMod_s;
    stored.tMod_s = static_cast<uint32_t>(time(nullptr));
    if (!QzOpenForBufWriteFS(m_pTargetFS, sTarget, stored, m_bufIO, err, sErr)) return false;
  }
  m_BlockIo[QzBlockIo_WholeFile].Init(sPath, nPlain);
  // The clean-up gets error variables of its own, so the caller sees why the header failed and not
  // how the close went.
  if (!WriteStored(header, kHeaderLen, err, sErr)) {
    TavTermErr errClose;
    CStr sCloseErr;
    CloseUpload(false, errClose, sCloseErr);
    return false;
  }
  // The header counts as stored bytes only; `m_nPosn` counts plain bytes and stays at 0.
  m_nEncrLength += kHeaderLen;
  return true;
}

// Shared by UploadBuf and UploadBufReq. CBC gives out whole blocks only, so the cipher keeps up to
// 15 bytes back between calls: a first buffer of 20 bytes yields 16 and leaves 4 waiting.
bool EncryptedFileSys::UploadBufEncrypted(const uint8_t* pData, uint32_t nCount, bool bConveyor,
                                          TavTermErr& err, CStr& sErr) {
  if (m_pCipherCtx == nullptr) return Fail(TavTErr_Failure, "NULL cipher context", err, sErr);
  // Any buffer size is taken: the cipher text of n bytes is at most n + 15.
  m_scratch.resize(static_cast<size_t>(nCount) + 32);
  int nOut = 0;
  if (EVP_EncryptUpdate(m_pCipherCtx, m_scratch.data(), &nOut, pData, static_cast<int>(nCount)) !=
          1 ||
      nOut < 0 || static_cast<size_t>(nOut) > m_scratch.size())
    return FailAssert("UploadBuf encryption error", err, sErr);
  if (bConveyor) {
    // The request goes out even when `nOut` is 0, as for a first buffer of 5 bytes. UploadBufResp
    // asks the target for one answer per call, so a skipped request would leave the caller waiting
    // for an answer that has no request.
    if (!m_pTargetFS->UploadBufReq(m_scratch.data(), static_cast<uint32_t>(nOut), err, sErr))
      return false;
  } else if (nOut > 0 && !WriteStored(m_scratch.data(), static_cast<uint32_t>(nOut), err, sErr)) {
    return false;
  }
  // The two counters advance by different amounts: stored bytes here, the caller's plain bytes in
  // `m_nPosn`. Their difference decides the fill at the close.
  m_nEncrLength += static_cast<uint64_t>(nOut);
  m_BlockIo[QzBlockIo_WholeFile].m_nPosn += nCount;
  return true;
}

bool EncryptedFileSys::UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                                 CStr& sErr) {
  if (!HaveTarget("UploadBuf", err, sErr)) return false;
  if (nCount == 0) return true;
  if (!m_bEncryptBodies) {
    if (!m_pTargetFS->UploadBuf(pData, nCount, err, sErr)) return false;
    m_BlockIo[QzBlockIo_WholeFile].m_nPosn += nCount;
    return true;
  }
  // Encrypted bodies keep strictly to the mode chosen at the open; plain bodies leave that to the
  // target.
  if (m_bOpenForConveyor)
    return FailAssert("EncryptedFileSys::UploadBuf in m_bOpenForConveyor mode", err, sErr);
  return UploadBufEncrypted(pData, nCount, false, err, sErr);
}

bool EncryptedFileSys::UploadBufReq(const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                                    CStr& sErr) {
  if (!HaveTarget("UploadBufReq", err, sErr)) return false;
  if (!m_bEncryptBodies) {
    if (!m_pTargetFS->UploadBufReq(pData, nCount, err, sErr)) return false;
    m_BlockIo[QzBlockIo_WholeFile].m_nPosn += nCount;
    return true;
  }
  if (!m_bOpenForConveyor)
    return FailAssert("EncryptedFileSys::UploadBufReq in !m_bOpenForConveyor mode", err, sErr);
  return UploadBufEncrypted(pData, nCount, true, err, sErr);
}

bool EncryptedFileSys::UploadBufResp(TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("UploadBufResp", err, sErr)) return false;
  if (m_bEncryptBodies && !m_bOpenForConveyor)
    return FailAssert("EncryptedFileSys::UploadBufReq in !m_bOpenForConveyor mode", err, sErr);
  return m_pTargetFS->UploadBufResp(err, sErr);
}

// Called by CloseUpload once the byte count has matched. It must run before the block entry is
// cleared, because it reads the plain count from there.
bool EncryptedFileSys::FinishUpload(TavTermErr& err, CStr& sErr) {
  if (m_pCipherCtx == nullptr) return Fail(TavTErr_Failure, "NULL cipher context", err, sErr);
  uint8_t tail[32] = {};
  int nTail = 0;
  // The padding always adds 1 to 16 bytes, so even an empty file gets one cipher block.
  const bool bFinal = EVP_EncryptFinal_ex(m_pCipherCtx, tail, &nTail) == 1;
  // Drops the key before any of the returns below.
  EVP_CIPHER_CTX_reset(m_pCipherCtx);
  if (!bFinal || nTail < 0 || nTail > 16)
    return FailAssert("CloseUpload encryption error", err, sErr);
  if ((m_bOpenForConveyor || nTail > 0) &&
      !WriteStored(tail, static_cast<uint32_t>(nTail), err, sErr))
    return false;
  m_nEncrLength += static_cast<uint64_t>(nTail);
  const uint64_t nReceived = m_BlockIo[QzBlockIo_WholeFile].m_nPosn;
  if (m_nEncrLength <= nReceived) return FailAssert("CloseUpload bad NEG size diff", err, sErr);
  // Header plus padding comes to 17 to 32 bytes. With 1000 plain bytes it is 1024 - 1000 = 24, so
  // 8 zeros follow; with 16 it is 48 - 16 = 32 and no fill is needed.
  const uint64_t nDiff = m_nEncrLength - nReceived;
  if (nDiff > 32) return FailAssert("CloseUpload bad POS size diff", err, sErr);
  if (nDiff < 32) {
    const uint8_t zeros[32] = {};
    if (!WriteStored(zeros, static_cast<uint32_t>(32 - nDiff), err, sErr)) return false;
    m_nEncrLength += 32 - nDiff;
  }
  // The zero-length write ends the buffered output; it has to come after the last cipher block and
  // the fill.
  if (!m_bOpenForConveyor && !QzWriteBufToFS(m_pTargetFS, m_bufIO, nullptr, 0, err, sErr))
    return false;
  return true;
}

// Without an open body it returns true and leaves the target alone, so a second close does
// nothing.
bool EncryptedFileSys::CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("CloseUpload", err, sErr)) return false;
  CQzBlockIoDescr& entry = m_BlockIo[QzBlockIo_WholeFile];
  if (entry.m_sPath.IsEmpty()) return true;
  const uint64_t nReceived = entry.m_nPosn;
  const uint64_t nAnnounced = entry.m_nSize;
  bool bOk = true;
  // A cancelled upload skips the last block and the fill, as the target is told below that the
  // body failed.
  if (bSuccess && m_bEncryptBodies) {
    if (nReceived != nAnnounced) {
      bOk = false;
      err = TavTErr_Failure;
      sErr.Format("CloseUpload: %llu bytes written, %llu announced: the file is not kept",
                  static_cast<unsigned long long>(nReceived),
                  static_cast<unsigned long long>(nAnnounced));
    } else {
      bOk = FinishUpload(err, sErr);
    }
  }
  // Cleared whatever the outcome, and before the target's close, so a failing close is not
  // repeated on the same entry.
  entry.Init(CStr(), 0);
  m_bufIO.m_nBufIndex = 0;
  m_bufIO.m_nBufFilePos = 0;
  // The target's own result is dropped here; the first error is the one the caller needs.
  if (!bOk) {
    // The target must not keep a body whose header or end is wrong.
    TavTermErr errClose;
    CStr sCloseErr;
    m_pTargetFS->CloseUpload(false, errClose, sCloseErr);
    return false;
  }
  return m_pTargetFS->CloseUpload(bSuccess, err, sErr);
}

// --- Download ----------------------------------------------------------------

bool EncryptedFileSys::RefillFromTarget(bool bConveyor, TavTermErr& err, CStr& sErr) {
  // `m_nBufFilePos` is the stored offset of the buffer's first byte, so it moves on by the length
  // of the data just used up: 0, then 32768 after a refill of that size. DecryptInto relies on it
  // to find where the cipher text ends.
  m_bufIO.m_nBufFilePos += m_bufIO.m_nBufDataLen;
  m_bufIO.m_nBufDataLen = 0;
  m_bufIO.m_nBufIndex = 0;
  uint32_t nGot = 0;
  // With no request of ours in flight a whole call is allowed and needed.
  const bool bAnswer = bConveyor && m_nPendingReqs > 0;
  // Counted down before the call, so that CloseDownload does not wait again for an answer that
  // failed.
  if (bAnswer) --m_nPendingReqs;
  const bool bOk =
      bAnswer ? m_pTargetFS->DownloadBufResp(m_bufIO.m_pBuf, m_bufIO.m_nBufLen, nGot, err, sErr)
              : m_pTargetFS->DownloadBuf(m_bufIO.m_pBuf, m_bufIO.m_nBufLen, nGot, err, sErr);
  if (!bOk) return false;
  // A refill of 0 bytes is still a success here; DecryptInto turns it into the error for a body
  // that is too short.
  m_bufIO.m_nBufDataLen = std::min(nGot, m_bufIO.m_nBufLen);
  return true;
}

// Reads through `m_bufIO`, so the cipher text fetched along with the header stays in the buffer
// for DecryptInto. The cipher context must exist already; OpenDownload sees to that.
bool EncryptedFileSys::ReadHeader(TavTermErr& err, CStr& sErr) {
  uint8_t header[kHeaderLen];
  uint32_t nHave = 0;
  if (!QzReadBufFromFS(m_pTargetFS, m_bufIO, header, kHeaderLen, nHave, err, sErr)) return false;
  if (nHave < kHeaderLen)
    return Fail(TavTErr_Failure, "File is too short to be encrypted", err, sErr);
  m_nEncrConsumed = kHeaderLen;
  const uint8_t nCheck = header[8];
  header[8] = 0;
  // Checked before the size is used and before the costly key derivation.
  if (HeaderCheck(header) != nCheck)
    return Fail(TavTErr_Failure, "File is not encrypted by Quorvane", err, sErr);
  m_nPlainSize = 0;
  // Byte 8 was set to 0 above and so adds nothing to the size.
  for (int i = 8; i < 16; ++i) m_nPlainSize = (m_nPlainSize << 8) | header[i];
  // During a download this is the stored offset at which the cipher text ends, without the zero
  // fill. 1000 plain bytes give 16 + 16 * 63 = 1024; 16 give 48, as a full last block is followed
  // by a block of padding.
  m_nEncrLength = kHeaderLen + 16 * (m_nPlainSize / 16 + 1);
  uint8_t key[32], iv[16];
  const bool bKey = DeriveKey(m_sEncryptionPasswd, header, key, iv);
  const bool bInit =
      bKey && EVP_DecryptInit_ex(m_pCipherCtx, EVP_aes_256_cbc(), nullptr, key, iv) == 1;
  OPENSSL_cleanse(key, sizeof(key));
  OPENSSL_cleanse(iv, sizeof(iv));
  if (!bKey) return Fail(TavTErr_Failure, "EVP_BytesToKey error", err, sErr);
  if (!bInit) return Fail(TavTErr_Failure, "EVP_DecryptInit_ex error", err, sErr);
  return true;
}

// Opens the target, reads the header and leaves the cipher ready for DecryptInto. The size handed
// back in `info` is worked out from the target's stored size, not from the header.
bool EncryptedFileSys::OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err,
                                    CStr& sErr) {
  if (!HaveTarget("OpenDownload", err, sErr)) return false;
  CStr sTarget;
  if (!GetTargetPath(sPath, sTarget, err, sErr)) return false;
  if (!m_bEncryptBodies) {
    m_BlockIo[QzBlockIo_WholeFile].Init(sPath,
                                        info.size < 0 ? 0 : static_cast<uint64_t>(info.size));
    m_pTargetFS->m_bOpenForConveyor = m_bOpenForConveyor;
    return m_pTargetFS->OpenDownload(sTarget, info, err, sErr);
  }
  if (!ResetCipher(err, sErr)) return false;
  CFileInfo stored = info;
  // The caller knows the plain size, the target the stored one; a negative, unknown size stays as
  // it is.
  if (stored.size >= 0) stored.size += 32;
  // Always a buffered open of the target, whichever mode our caller chose.
  if (!QzOpenForBufReadFS(m_pTargetFS, sTarget, stored, m_bufIO, err, sErr)) return false;
  // Filled before the header is read, since CloseDownload does nothing for an empty path and a bad
  // header must still close the target.
  m_BlockIo[QzBlockIo_WholeFile].Init(sPath, info.size < 0 ? 0 : static_cast<uint64_t>(info.size));
  m_nCarryPos = m_nCarryLen = 0;
  m_nPlainOut = 0;
  m_nPendingReqs = 0;
  m_bEndOfPlain = false;
  if (!ReadHeader(err, sErr)) {
    TavTermErr errClose;
    CStr sCloseErr;
    CloseDownload(false, errClose, sCloseErr);
    return false;
  }
  const int64_t nPlainSize = info.size;
  info = stored;
  QzEncryptedToDecryptedFileSize(info);
  // If the target gave no usable size, the caller gets back the one it passed in.
  if (info.size < 0) info.size = nPlainSize;
  return true;
}

// Appends at `nRead`, which callers set to 0, until the buffer is full or the plain text ends.
// Each round does one thing: hand out carried bytes, or run the cipher once, after a refill if
// needed. A return with less than `nSize` therefore means the end of the file.
bool EncryptedFileSys::DecryptInto(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, bool bConveyor,
                                   TavTermErr& err, CStr& sErr) {
  uint64_t& nProgress = m_BlockIo[QzBlockIo_WholeFile].m_nPosn;
  while (nRead < nSize) {
    if (m_nCarryPos < m_nCarryLen) {
      const uint32_t nTake = std::min(m_nCarryLen - m_nCarryPos, nSize - nRead);
      memcpy(pBuf + nRead, m_aCarry + m_nCarryPos, nTake);
      m_nCarryPos += nTake;
      nRead += nTake;
      nProgress += nTake;
      continue;
    }
    // Tested after the carry, so that surplus bytes of the last block are still handed out.
    if (m_bEndOfPlain) break;
    // Nothing more is read once all cipher text is consumed, even if part of the zero fill has not
    // been fetched.
    if (m_bufIO.m_nBufIndex >= m_bufIO.m_nBufDataLen && m_nEncrConsumed < m_nEncrLength) {
      if (!RefillFromTarget(bConveyor, err, sErr)) return false;
      if (m_bufIO.m_nBufDataLen == 0)
        return Fail(TavTErr_Failure, "Encrypted file is shorter than its header says", err, sErr);
    }
    // The zero fill after the cipher text is never decrypted.
    const uint64_t nBufEnd = m_bufIO.m_nBufFilePos + m_bufIO.m_nBufDataLen;
    // With 1000 plain bytes, a first refill of 1032 bytes ends past 1024, so the data length is
    // cut to 1024.
    if (nBufEnd > m_nEncrLength)
      m_bufIO.m_nBufDataLen = static_cast<uint32_t>(
          m_nEncrLength > m_bufIO.m_nBufFilePos ? m_nEncrLength - m_bufIO.m_nBufFilePos : 0);
    int nOut = 0;
    uint8_t* pOut = nullptr;
    // An empty buffer at this point means that all cipher text has been fed, since otherwise the
    // refill above would have filled it or failed. The last block goes to the carry because the
    // caller may have room for fewer bytes than it yields.
    if (m_bufIO.m_nBufIndex >= m_bufIO.m_nBufDataLen) {
      pOut = m_aCarry;
      if (EVP_DecryptFinal_ex(m_pCipherCtx, pOut, &nOut) != 1 || nOut < 0 || nOut > 16)
        return Fail(TavTErr_Failure,
                    "Decryption error on last block, likely caused by wrong decryption password",
                    err, sErr);
      m_nCarryPos = 0;
      m_nCarryLen = static_cast<uint32_t>(nOut);
      m_bEndOfPlain = true;
    } else {
      // The cipher may give one block more than it takes.
      const uint32_t nAvail = m_bufIO.m_nBufDataLen - m_bufIO.m_nBufIndex;
      const uint32_t nRoom = nSize - nRead;
      const bool bDirect = nRoom >= 32;
      // With room for 100 bytes, 84 are fed and at most 100 come out. With less than 32, up to 32
      // are fed into the carry, which must be able to hold 48.
      const uint32_t nFeed = std::min(nAvail, bDirect ? nRoom - 16 : 32);
      pOut = bDirect ? pBuf + nRead : m_aCarry;
      if (m_pCipherCtx == nullptr) return Fail(TavTErr_Failure, "NULL cipher context", err, sErr);
      if (EVP_DecryptUpdate(m_pCipherCtx, pOut, &nOut, m_bufIO.m_pBuf + m_bufIO.m_nBufIndex,
                            static_cast<int>(nFeed)) != 1)
        return FailAssert(
            bConveyor ? "DownloadBufResp: EVP_DecryptUpdate error" : "EVP_DecryptUpdate error", err,
            sErr);
      m_bufIO.m_nBufIndex += nFeed;
      m_nEncrConsumed += nFeed;
      if (!bDirect) {
        m_nCarryPos = 0;
        m_nCarryLen = static_cast<uint32_t>(nOut);
      }
    }
    // Never more plain bytes than the header announced.
    uint64_t nNew = static_cast<uint64_t>(nOut);
    // Padding and header can disagree within one block: if the header says 1000 and the padding
    // leaves 1001, then 992 bytes are already out, the last block gives 9, and 8 of them are kept.
    if (m_nPlainOut + nNew > m_nPlainSize) {
      nNew = m_nPlainSize - std::min(m_nPlainOut, m_nPlainSize);
      m_bEndOfPlain = true;
    }
    m_nPlainOut += nNew;
    // Carried bytes count as progress only when they are copied out at the top of the loop; bytes
    // written directly count now. `m_nPlainOut` has counted both already.
    if (pOut == m_aCarry) {
      m_nCarryLen = static_cast<uint32_t>(nNew);
    } else {
      nRead += static_cast<uint32_t>(nNew);
      nProgress += nNew;
    }
  }
  return true;
}

bool EncryptedFileSys::DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                                   CStr& sErr) {
  if (!HaveTarget("DownloadBuf", err, sErr)) return false;
  // DecryptInto continues from this value, so it must start at 0.
  nRead = 0;
  if (!m_bEncryptBodies) {
    if (!m_pTargetFS->DownloadBuf(pBuf, nSize, nRead, err, sErr)) return false;
    m_BlockIo[QzBlockIo_WholeFile].m_nPosn += nRead;
    return true;
  }
  if (m_bOpenForConveyor)
    return FailAssert("EncryptedFileSys::DownloadBuf in m_bOpenForConveyor mode", err, sErr);
  return DecryptInto(pBuf, nSize, nRead, false, err, sErr);
}

// Sends requests ahead in the target's own unit; the answers are collected later by
// RefillFromTarget, or by CloseDownload if nobody reads that far.
bool EncryptedFileSys::DownloadBufReq(uint32_t nSize, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("DownloadBufReq", err, sErr)) return false;
  if (!m_bEncryptBodies) return m_pTargetFS->DownloadBufReq(nSize, err, sErr);
  if (!m_bOpenForConveyor)
    return FailAssert("EncryptedFileSys::DownloadBufReq in !m_bOpenForConveyor mode", err, sErr);
  int nChunk = m_pTargetFS->GetInt(eFsProps(106));
  if (nChunk <= 0) nChunk = kDefaultChunk;
  const uint32_t nUnit = static_cast<uint32_t>(nChunk);
  // A size that is no multiple of the unit sends nothing and still succeeds: with a unit of 32768,
  // 65536 makes two requests and 40000 none. The read then falls back to whole calls in
  // RefillFromTarget.
  if (nSize == 0 || nSize % nUnit != 0) return true;
  for (uint32_t i = 0; i < nSize / nUnit; ++i) {
    if (!m_pTargetFS->DownloadBufReq(nUnit, err, sErr)) return false;
    // Counted one at a time, so after a failure midway the count still matches the requests
    // actually sent.
    ++m_nPendingReqs;
  }
  return true;
}

bool EncryptedFileSys::DownloadBufResp(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                                       TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("DownloadBufResp", err, sErr)) return false;
  nRead = 0;
  if (!m_bEncryptBodies) {
    if (!m_pTargetFS->DownloadBufResp(pBuf, nSize, nRead, err, sErr)) return false;
    m_BlockIo[QzBlockIo_WholeFile].m_nPosn += nRead;
    return true;
  }
  if (!m_bOpenForConveyor)
    return FailAssert("EncryptedFileSys::DownloadBufResp in !m_bOpenForConveyor mode", err, sErr);
  // Calls and answers do not pair up one to one: a call may be served from the buffer or the carry
  // alone, or take several answers.
  return DecryptInto(pBuf, nSize, nRead, true, err, sErr);
}

bool EncryptedFileSys::CloseDownload(bool bSuccess, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("CloseDownload", err, sErr)) return false;
  CQzBlockIoDescr& entry = m_BlockIo[QzBlockIo_WholeFile];
  if (entry.m_sPath.IsEmpty()) return true;
  entry.Init(CStr(), 0);
  // Requests sent ahead for bytes past the end are answered before the
  // target may take a whole call again.
  bool bDrained = true;
  TavTermErr errDrain;
  CStr sDrainErr;
  // The first failed answer ends the draining, and its error is dropped: the caller gets the
  // result of the target's close. For plain bodies the count stays 0, as their requests are not
  // counted here.
  while (m_nPendingReqs > 0 && bDrained) {
    --m_nPendingReqs;
    uint32_t nGot = 0;
    bDrained =
        m_pTargetFS->DownloadBufResp(m_bufIO.m_pBuf, m_bufIO.m_nBufLen, nGot, errDrain, sDrainErr);
  }
  m_nPendingReqs = 0;
  if (m_bEncryptBodies && m_pCipherCtx != nullptr) EVP_CIPHER_CTX_reset(m_pCipherCtx);
  // The buffer and the carry still hold data of this body; emptying them keeps it out of the next
  // one.
  m_bufIO.m_nBufIndex = m_bufIO.m_nBufDataLen = 0;
  m_bufIO.m_nBufFilePos = 0;
  m_nCarryPos = m_nCarryLen = 0;
  return m_pTargetFS->CloseDownload(bSuccess, err, sErr);
}

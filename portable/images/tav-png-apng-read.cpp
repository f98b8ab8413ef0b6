// tav-png-apng-read.cpp: the chunk reader of the animated PNG decoder.
//
// The file is read byte by byte through the stream: the signature, IHDR,
// then chunks up to IEND. Image data (IDAT) and frame data (fdAT) are
// gathered per frame slot as they come; at IEND every slot is inflated
// (tav-png-apng-unzip.cpp).
//
// What a hostile file cannot do here: ask for an image of more than
// `kTavImageMaxPixels` pixels, for more than `kMaxFrames` frames, for a
// frame beyond the count that acTL declared, or for a frame outside the
// image. Chunk data is read into strings that grow only as the bytes
// arrive, so a chunk length reserves nothing by itself.
#include "portable/images/tav-png.h"

#include <climits>
#include <cstring>

namespace {

// ReadHeader compares these one at a time and stops at the first mismatch, before it reads any
// chunk.
const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// The largest chunk length PNG allows: 2^31 - 1.
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;

// Reads four bytes, highest first: 00 00 01 2C gives 300. Plain char may be signed, so the bytes
// are taken as unsigned to keep values from 0x80 up from spreading sign bits over the result. The
// caller must make sure that four bytes are there.
uint32_t Get32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return (static_cast<uint32_t>(u[0]) << 24) | (static_cast<uint32_t>(u[1]) << 16) |
         (static_cast<uint32_t>(u[2]) << 8) | u[3];
}

// Same order as Get32, for two bytes: 01 F4 gives 500.
uint16_t Get16(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>((u[0] << 8) | u[1]);
}

// The result is false in every case, so a caller can set the text and leave in one return
// statement.
bool Fail(TAV::CStringT<char>& sErr, const char* pszText) {
  sErr = pszText;
  return false;
}

// Puts the caller's context in front of the text already there, so a message reads from the
// outside in, such as "reading chunk length: unexpected EOF in 32-bit value".
bool Prefix(TAV::CStringT<char>& sErr, const char* pszText) {
  sErr.Insert(0, pszText);
  return false;
}

// The delay of an fcTL in milliseconds.
uint32_t DelayMs(uint16_t nNum, uint16_t nDen) {
  // A numerator of 0 is taken as 50 ms rather than as no delay.
  if (nNum == 0) return 50;
  // A denominator of 0 stands for hundredths of a second, as APNG defines it, so 5 gives 50 ms. It
  // also has to be handled before the division.
  if (nDen == 0) return nNum * 10u;
  // The fraction is cut off: 1/30 s becomes 33 ms. The largest value, 65535/1, gives 65535000 ms
  // and fits.
  return static_cast<uint32_t>(static_cast<float>(nNum) * 1000.0f / static_cast<float>(nDen));
}

// The bit depths IHDR allows for a colour type; false for an unknown type.
bool DepthAllowed(uint32_t nColourType, uint32_t nDepth, bool& bKnownType) {
  // Tells ReadHeader which of its two messages applies, since the return value is false for an
  // unknown type and for a bad depth alike.
  bKnownType = true;
  switch (nColourType) {
    case 0:
      return nDepth == 1 || nDepth == 2 || nDepth == 4 || nDepth == 8 || nDepth == 16;
    case 2:
    // Type 4 is legal in the header and passes here; ReadBody refuses it later, because
    // ComputeBytesPerPixel has no case for it.
    case 4:
    case 6:
      return nDepth == 8 || nDepth == 16;
    case 3:
      return nDepth == 1 || nDepth == 2 || nDepth == 4 || nDepth == 8;
    default:
      bKnownType = false;
      return false;
  }
}

}  // namespace

TavApngDecoder::TavApngDecoder() : m_mapFrames(17, 0.75f, 0.25f, 2.25f, 10) { Init(); }

// Brings the decoder back to the state before any file, for the constructor and for each
// ReadHeader. The palette and the transparency are not touched here; ReadBody empties them.
void TavApngDecoder::Init() {
  m_asFrames.RemoveAll();
  m_aUnfiltered.RemoveAll();
  m_aCanvas.RemoveAll();
  m_aSavedArea.RemoveAll();
  m_mapFrames.RemoveAll();
  m_bDecoderReady = false;
  m_nBytesPerPixel = 0;
  m_nPaletteEntries = 0;
  m_nNumFrames = 0;
  m_nNumPlays = 0;
  m_nLoopDuration = 0;
  m_nStartTick = 0;
  m_bAnimating = false;
  m_nComposedFrame = 0;
  m_nWidth = 0;
  m_nHeight = 0;
  // A value no switch on the colour type handles, so reading a body or composing without a header
  // ends in "unsupported colour type" instead of using stale data.
  m_nColourType = 255;
  m_nBitDepth = 0;
  m_nInterlace = 0;
}

// --- Reading primitives

bool TavApngDecoder::ReadField32(TavStream& stream, uint32_t& nValue, TAV::CStringT<char>& sErr) {
  // The stream's error code stays local. Callers learn of a failure through the return value and
  // the text.
  TavTermErr err;
  uint32_t n = 0;
  for (int i = 0; i < 4; i++) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) {
      // Only the end of the data gets a text of its own; for other errors the stream's text is
      // kept.
      if (err == TavTErr_EndOfData) sErr = "unexpected EOF in 32-bit value";
      return false;
    }
    n = (n << 8) | ch;
  }
  // Stored after all four bytes have arrived, so a failed read leaves the caller's value as it
  // was.
  nValue = n;
  return true;
}

// The four bytes are appended, so the caller has to pass an empty string. They are not checked to
// be letters; an unknown type is skipped by the loop in ReadBody.
bool TavApngDecoder::ReadChunkType(TavStream& stream, TAV::CStringT<char>& sType,
                                   TAV::CStringT<char>& sErr) {
  TavTermErr err;
  for (int i = 0; i < 4; i++) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) {
      if (err == TavTErr_EndOfData) sErr = "unexpected EOF while reading chunk type";
      return false;
    }
    sType.AppendChar(static_cast<char>(ch));
  }
  return true;
}

// Appends to sDest instead of replacing it. That is how the data of several IDAT or fdAT chunks of
// one frame is joined into a single compressed stream.
bool TavApngDecoder::ReadChunkData(TavStream& stream, uint32_t nLength, TAV::CStringT<char>& sDest,
                                   TAV::CStringT<char>& sErr) {
  // String lengths are ints, so the limit counts what sDest already holds: after 1000 bytes, at
  // most 2147482646 more are accepted.
  if (nLength > static_cast<uint32_t>(INT_MAX - 1 - sDest.GetLength())) {
    return Fail(sErr, "chunk data too large");
  }
  TavTermErr err;
  char buf[4096];
  uint32_t nDone = 0;
  while (nDone < nLength) {
    // A chunk of 10000 bytes arrives in parts of 4096, 4096 and 1808.
    const uint32_t nPart = std::min<uint32_t>(nLength - nDone, sizeof(buf));
    for (uint32_t i = 0; i < nPart; i++) {
      unsigned char ch;
      if (!stream.GetChar(ch, err, sErr)) {
        if (err == TavTErr_EndOfData) sErr = "unexpected EOF in chunk data";
        return false;
      }
      buf[i] = static_cast<char>(ch);
    }
    sDest.Append(buf, static_cast<int>(nPart));
    nDone += nPart;
  }
  // The four CRC bytes follow the data even when the length is 0. They have to be consumed here,
  // or the next chunk's length would be read from them.
  uint32_t nCrc;
  if (!ReadField32(stream, nCrc, sErr)) return Prefix(sErr, "reading chunk CRC field");
  return true;
}

// Moves the stream past the data and the CRC just as ReadChunkData does, but stores nothing, so
// the length needs no limit from a string.
bool TavApngDecoder::SkipChunkData(TavStream& stream, uint32_t nLength, TAV::CStringT<char>& sErr) {
  TavTermErr err;
  for (uint32_t i = 0; i < nLength; i++) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) {
      if (err == TavTErr_EndOfData) sErr = "unexpected EOF while skipping chunk";
      return false;
    }
  }
  uint32_t nCrc;
  if (!ReadField32(stream, nCrc, sErr)) return Prefix(sErr, "reading chunk CRC field");
  return true;
}

// --- The header

bool TavApngDecoder::ReadHeader(TavStream* pStream, TavTermErr& err, TAV::CStringT<char>& sErr) {
  // Runs before the null check, so even a refused call drops the image read before.
  Init();
  if (pStream == nullptr) {
    err = TavTErr_Failure;
    return Fail(sErr, "NULL input stream");
  }
  TavStream& stream = *pStream;
  for (unsigned char expected : kSignature) {
    unsigned char ch;
    TavTermErr readErr;
    if (!stream.GetChar(ch, readErr, sErr)) {
      if (readErr == TavTErr_EndOfData) return Fail(sErr, "unexpected EOF in signature");
      err = readErr;
      return false;
    }
    if (ch != expected) return Fail(sErr, "not a PNG");
  }
  uint32_t nLength;
  if (!ReadField32(stream, nLength, sErr)) return Prefix(sErr, "in header chunk length: ");
  if (nLength > kMaxChunkLength) return Fail(sErr, "header chunk length exceeds 2^31 - 1");
  TAV::CStringT<char> sType;
  if (!ReadChunkType(stream, sType, sErr)) return Prefix(sErr, "in header chunk type: ");
  if (sType != "IHDR") return Fail(sErr, "bad header chunk type");
  // The fields used below take bytes 0 to 12. A longer header is accepted and its remaining bytes
  // are ignored.
  if (nLength < 13) return Fail(sErr, "header too small");
  TAV::CStringT<char> sData;
  if (!ReadChunkData(stream, nLength, sData, sErr)) return Prefix(sErr, "in header data: ");
  // Points into sData, so the string must stay alive and unchanged while the fields are read.
  const char* p = sData;

  m_nWidth = Get32(p);
  if (m_nWidth == 0) return Fail(sErr, "zero image width");
  m_nHeight = Get32(p + 4);
  if (m_nHeight == 0) return Fail(sErr, "zero image height");
  // The product is formed in 64 bits: 65536 x 65536 would be 0 in 32 bits and pass the limit. The
  // buffers for rows and canvas are later sized from these two values.
  if (static_cast<uint64_t>(m_nWidth) * m_nHeight > kTavImageMaxPixels) {
    sErr.Format("image too large: %u x %u pixels", m_nWidth, m_nHeight);
    return false;
  }
  m_nBitDepth = static_cast<uint8_t>(p[8]);
  // DepthAllowed would refuse 0 as well; the separate check gives it a text of its own, ahead of
  // any complaint about the colour type.
  if (m_nBitDepth == 0) return Fail(sErr, "zero bit depth");
  m_nColourType = static_cast<uint8_t>(p[9]);
  bool bKnownType;
  if (!DepthAllowed(m_nColourType, m_nBitDepth, bKnownType)) {
    if (!bKnownType) {
      sErr.Format("bad colour type %d", static_cast<int>(m_nColourType));
    } else {
      sErr.Format("bad bit depth %d for colour type %d", m_nBitDepth,
                  static_cast<int>(m_nColourType));
    }
    return false;
  }
  // PNG defines only method 0 for compression, and likewise for the filter method checked next.
  if (p[10] != 0) {
    sErr.Format("unknown compression method %d", static_cast<unsigned char>(p[10]));
    return false;
  }
  if (p[11] != 0) {
    sErr.Format("unknown filter method %d", static_cast<unsigned char>(p[11]));
    return false;
  }
  // Stored but not judged here, so the header of an interlaced image can still be read for its
  // size; ReadBody refuses the image.
  m_nInterlace = static_cast<uint8_t>(p[12]);
  return true;
}

// Sets the distance in bytes from a sample to the same sample of the pixel on its left, which the
// row filters use. It is samples per pixel times bytes per sample: 16-bit RGB gives 3 x 2 = 6. The
// header must have been read before.
bool TavApngDecoder::ComputeBytesPerPixel(TAV::CStringT<char>& sErr) {
  switch (m_nColourType) {
    case 0:
      // Depths below 8 get 1 as well, the smallest distance PNG filters use; InitDecoder refuses
      // them later.
      m_nBytesPerPixel = m_nBitDepth == 16 ? 2 : 1;
      return true;
    case 2:
      m_nBytesPerPixel = m_nBitDepth == 16 ? 6 : 3;
      return true;
    case 3:
      // Depths 1, 2 and 4 pack several pixels into a byte and get no
      // filter distance here; InitDecoder refuses them.
      if (m_nBitDepth == 8) m_nBytesPerPixel = 1;
      // This gives 0 when called from ReadBody, which has just emptied the palette. InitDecoder
      // counts the entries again once PLTE has been read.
      m_nPaletteEntries = static_cast<uint32_t>(m_aPalette.GetCount() / 3);
      return true;
    case 6:
      m_nBytesPerPixel = m_nBitDepth == 16 ? 8 : 4;
      return true;
    default:
      sErr.Format("unsupported colour type %d", static_cast<int>(m_nColourType));
      return false;
  }
}

// --- The body

bool TavApngDecoder::ReadBody(TavStream* pStream, TavTermErr& err, TAV::CStringT<char>& sErr) {
  // Everything gathered from an earlier body is dropped, while the header's size, depth and colour
  // type stay. ReadHeader therefore has to succeed on the same stream first.
  m_aChunk.RemoveAll();
  m_aPalette.RemoveAll();
  m_aTransparency.RemoveAll();
  m_asFrames.RemoveAll();
  m_nNumFrames = m_nNumPlays = m_nLoopDuration = m_nStartTick = 0;
  m_bAnimating = false;
  m_mapFrames.RemoveAll();
  m_nComposedFrame = 0;
  m_bDecoderReady = false;
  m_aCanvas.RemoveAll();
  m_aSavedArea.RemoveAll();

  if (pStream == nullptr) {
    err = TavTErr_Failure;
    return Fail(sErr, "NULL input stream");
  }
  if (m_nInterlace != 0) return Fail(sErr, "interlaced images not supported");
  if (!ComputeBytesPerPixel(sErr)) return false;

  TavStream& stream = *pStream;
  // The sequence number expected next; -1 means that no fcTL has come yet. fcTL and fdAT chunks
  // share this one count.
  int nExpectedSeq = -1;
  // The frame being filled. Animation frames count from 1, because slot 0 belongs to the default
  // image.
  uint32_t nFrame = 1;
  for (;;) {
    uint32_t nLength;
    if (!ReadField32(stream, nLength, sErr)) return Prefix(sErr, "reading chunk length: ");
    if (nLength > kMaxChunkLength) return Fail(sErr, "chunk length exceeds 2^31 - 1");
    TAV::CStringT<char> sType;
    if (!ReadChunkType(stream, sType, sErr)) return Prefix(sErr, "reading chunk type: ");

    bool bOk;
    // Returns without reading IEND's own data or CRC, so the stream is left just behind the chunk
    // type.
    if (sType == "IEND") {
      if (m_nColourType == 3 && m_aPalette.IsEmpty()) {
        return Fail(sErr, "missing PLTE palette data for indexed colour");
      }
      // Inflating has to wait until now, since a frame's compressed stream may be spread over
      // several chunks.
      if (!UnzipFrames(sErr)) return false;
      // Summed in 64 bits and then capped: 100 frames of 65535000 ms come to 6553500000, more than
      // 32 bits hold. ChooseFrame divides the elapsed time by this total to find the current play.
      uint64_t nSum = 0;
      for (__POSITION* pos = m_mapFrames.GetStartPosition(); pos != nullptr;) {
        nSum += m_mapFrames.GetNextValue(pos).m_nDelay;
      }
      m_nLoopDuration = nSum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(nSum);
      return true;
    } else if (sType == "PLTE") {
      bOk = ReadPaletteChunk(stream, nLength, err, sErr);
    } else if (sType == "IDAT") {
      bOk = ReadImageDataChunk(stream, nLength, err, sErr);
    } else if (sType == "tRNS") {
      // The length is not checked against the colour type here. The composers do that by count: 2
      // bytes name a grey value, 6 bytes an RGB colour, and for indexed images there is one alpha
      // per entry.
      TAV::CStringT<char> sData;
      bOk = ReadChunkData(stream, nLength, sData, sErr);
      if (!bOk) {
        Prefix(sErr, "reading tRNS transparency data: ");
      } else if (m_aTransparency.SetCount(static_cast<size_t>(sData.GetLength()))) {
        if (!sData.IsEmpty())
          std::memcpy(m_aTransparency.GetData(), sData.GetRawString(), sData.GetLength());
      } else {
        bOk = Fail(sErr, "reading tRNS transparency data: out of memory");
      }
    } else if (sType == "acTL") {
      bOk = ReadAnimationControlChunk(stream, nLength, err, sErr);
    } else if (sType == "fcTL") {
      bOk = ReadFrameControlChunk(stream, nLength, nExpectedSeq, nFrame, err, sErr);
    } else if (sType == "fdAT") {
      bOk = ReadFrameDataChunk(stream, nLength, nExpectedSeq, nFrame, err, sErr);
    } else {
      // Kept apart from sErr because the text is an argument to the Format call that writes sErr.
      TAV::CStringT<char> sInner;
      bOk = SkipChunkData(stream, nLength, sInner);
      if (!bOk)
        sErr.Format("skipping type %s chunk: %s", sType.GetRawString(), sInner.GetRawString());
    }
    // A handler that succeeds has consumed its chunk up to and including the CRC, so the next
    // round starts at a length field. A new handler must do the same.
    if (!bOk) return false;
  }
}

// --- Chunk handlers

bool TavApngDecoder::ReadPaletteChunk(TavStream& stream, uint32_t nLength, TavTermErr&,
                                      TAV::CStringT<char>& sErr) {
  // Outside indexed images PLTE is merely a suggestion for displays with few colours, so its
  // content is passed over.
  if (m_nColourType != 3) {
    if (!SkipChunkData(stream, nLength, sErr)) return Prefix(sErr, "skipping PLTE palette data: ");
    return true;
  }
  // An entry is three bytes, so 768 bytes make 256 entries. A length of 0 passes here, but the
  // empty palette is refused at IEND.
  if (nLength % 3 != 0) {
    sErr.Format("bad PLTE size (not divisible by 3) %d", static_cast<int>(nLength));
    return false;
  }
  TAV::CStringT<char> sData;
  if (!ReadChunkData(stream, nLength, sData, sErr))
    return Prefix(sErr, "reading PLTE palette data: ");
  // Sized after the data has been read, so a large length in a short file reserves nothing here.
  if (!m_aPalette.SetCount(nLength)) return Fail(sErr, "reading PLTE palette data: out of memory");
  if (nLength != 0) std::memcpy(m_aPalette.GetData(), sData.GetRawString(), nLength);
  return true;
}

bool TavApngDecoder::ReadImageDataChunk(TavStream& stream, uint32_t nLength, TavTermErr&,
                                        TAV::CStringT<char>& sErr) {
  // Slot 0 takes the image of a plain PNG and a default image that is not part of the animation.
  // If an fcTL came before the IDAT, the image is the animation's first frame and goes to slot 1.
  uint32_t nSlot = 0;
  if (m_nNumFrames == 0) {
    // Without acTL there is no slot array yet. The first IDAT creates it, and later ones find it
    // and append.
    if (m_asFrames.IsEmpty() && !m_asFrames.SetCount(1)) {
      return Fail(sErr, "reading IDAT chunk: out of memory");
    }
  } else if (!m_mapFrames.IsEmpty()) {
    nSlot = 1;
  }
  if (nSlot >= m_asFrames.GetCount()) return Fail(sErr, "internal error (1)");
  if (!ReadChunkData(stream, nLength, m_asFrames[nSlot], sErr)) {
    return Prefix(sErr, "reading IDAT chunk: ");
  }
  return true;
}

bool TavApngDecoder::ReadAnimationControlChunk(TavStream& stream, uint32_t nLength, TavTermErr&,
                                               TAV::CStringT<char>& sErr) {
  // The slots exist once an IDAT or an acTL has been read, so this also refuses a second acTL.
  if (!m_asFrames.IsEmpty()) return Fail(sErr, "bad APNG data: acTL chunk after IDAT?");
  if (!m_mapFrames.IsEmpty()) return Fail(sErr, "bad APNG data: acTL chunk after fcTL?");
  if (nLength < 8) {
    sErr.Format("invalid acTL chunk size %d (expected 8)", static_cast<int>(nLength));
    return false;
  }
  TAV::CStringT<char> sData;
  if (!ReadChunkData(stream, nLength, sData, sErr)) return Prefix(sErr, "reading acTL chunk: ");
  const uint32_t nFrames = Get32(sData);
  if (nFrames == 0 || nFrames > 0x7FFFFFFF) {
    sErr.Format("bad acTL num_frames %d", static_cast<int>(nFrames));
    return false;
  }
  // Has to come before SetCount, which would otherwise reserve as many slots as the file asks for.
  if (nFrames > kMaxFrames) {
    sErr.Format("too many frames in acTL: %u (at most %u)", nFrames, kMaxFrames);
    return false;
  }
  // One slot more than there are frames, for the default image: 3 frames use slots 0 to 3.
  if (!m_asFrames.SetCount(nFrames + 1)) return Fail(sErr, "reading acTL chunk: out of memory");
  m_nNumFrames = nFrames;
  // A count of 0 means endless play; ChooseFrame does not report such an animation as finished.
  m_nNumPlays = Get32(sData.GetRawString() + 4);
  return true;
}

bool TavApngDecoder::ReadFrameControlChunk(TavStream& stream, uint32_t nLength, int& nExpectedSeq,
                                           uint32_t& nFrame, TavTermErr&,
                                           TAV::CStringT<char>& sErr) {
  if (m_nNumFrames == 0) return Fail(sErr, "missing acTL chunk, but have fcTL");
  // The fields read below end at byte 25; bytes after them are ignored.
  if (nLength < 26) {
    sErr.Format("bad fcTL chunk size %d", static_cast<int>(nLength));
    return false;
  }
  TAV::CStringT<char> sData;
  if (!ReadChunkData(stream, nLength, sData, sErr)) return Prefix(sErr, "reading fcTL chunk: ");
  const char* p = sData;
  const uint32_t nSeq = Get32(p);
  TavApngFrameDescriptor fd;
  fd.m_nWidth = Get32(p + 4);
  fd.m_nHeight = Get32(p + 8);
  fd.m_nXOffset = Get32(p + 12);
  fd.m_nYOffset = Get32(p + 16);
  const uint16_t nDelayNum = Get16(p + 20), nDelayDen = Get16(p + 22);
  fd.m_nDisposeOp = static_cast<unsigned char>(p[24]);
  fd.m_nBlendOp = static_cast<unsigned char>(p[25]);

  // Added in 64 bits, since an offset of 0xFFFFFFFF plus a width of 2 would wrap to 1 and pass. In
  // an image 100 wide, offset 60 with width 40 is accepted and offset 61 is not. ComposeFrame and
  // DisposeFrame compute target addresses from these values without checking them again.
  if (static_cast<uint64_t>(fd.m_nXOffset) + fd.m_nWidth > m_nWidth) {
    sErr.Format("bad fcTL: outside of header image width (xoffset=%d,width=%d)",
                static_cast<int>(fd.m_nXOffset), static_cast<int>(fd.m_nWidth));
    return false;
  }
  if (static_cast<uint64_t>(fd.m_nYOffset) + fd.m_nHeight > m_nHeight) {
    sErr.Format("bad fcTL: outside of header image height (yoffset=%d,height=%d)",
                static_cast<int>(fd.m_nYOffset), static_cast<int>(fd.m_nHeight));
    return false;
  }
  fd.m_nDelay = DelayMs(nDelayNum, nDelayDen);
  // DisposeFrame and the composers do not report unknown codes, so both operations have to be
  // checked here.
  if (fd.m_nDisposeOp > 2) {
    sErr.Format("unrecognized dispose_op value %d in fcTL", static_cast<int>(fd.m_nDisposeOp));
    return false;
  }
  if (fd.m_nBlendOp > 1) {
    sErr.Format("unrecognized blend_op value %d in fcTL", static_cast<int>(fd.m_nBlendOp));
    return false;
  }
  // The first fcTL must carry number 0 and describes frame 1, which nFrame already names, so the
  // frame number does not advance.
  if (nExpectedSeq < 0) {
    if (nSeq != 0) {
      sErr.Format("first fcTL out of sequence: %d", static_cast<int>(nSeq));
      return false;
    }
  } else {
    if (nSeq != static_cast<uint32_t>(nExpectedSeq)) {
      sErr.Format("fcTL out of sequence: expected %d, got %d", nExpectedSeq,
                  static_cast<int>(nSeq));
      return false;
    }
    // A frame past acTL's count would have no slot.
    if (nFrame >= m_nNumFrames) {
      sErr.Format("bad APNG data: more frames than acTL num_frames %u", m_nNumFrames);
      return false;
    }
    // A later fcTL closes the frame before it; the fdAT chunks that follow go to the new slot.
    nFrame++;
  }
  // Keeps the next expected number within an int. The negative range is reserved for "no fcTL
  // yet".
  if (nSeq >= static_cast<uint32_t>(INT_MAX)) return Fail(sErr, "sequence number too large");
  nExpectedSeq = static_cast<int>(nSeq) + 1;
  // Stored after all checks have passed, under the same number as the frame's slot.
  // FrameDescriptor looks it up by that number and makes up its own descriptor for frame 0.
  m_mapFrames.SetAt(nFrame, fd);
  return true;
}

bool TavApngDecoder::ReadFrameDataChunk(TavStream& stream, uint32_t nLength, int& nExpectedSeq,
                                        uint32_t& nFrame, TavTermErr&, TAV::CStringT<char>& sErr) {
  // The sequence number is counted in the chunk's length, so this check also keeps the subtraction
  // of 4 below from wrapping.
  if (nLength < 4) return Fail(sErr, "invalid fdAT chunk, less than 4 bytes");
  uint32_t nSeq;
  if (!ReadField32(stream, nSeq, sErr)) return Prefix(sErr, "reading fdAT sequence number: ");
  if (nExpectedSeq < 0) return Fail(sErr, "missing fcTL before fdAT");
  // The count runs on across both chunk types: an fcTL with 0 and two fdAT chunks with 1 and 2 are
  // followed by an fcTL with 3.
  if (nSeq != static_cast<uint32_t>(nExpectedSeq)) {
    sErr.Format("fdAT out of sequence: expected %d, got %d", nExpectedSeq, static_cast<int>(nSeq));
    return false;
  }
  if (nSeq >= static_cast<uint32_t>(INT_MAX)) return Fail(sErr, "sequence number too large");
  nExpectedSeq = static_cast<int>(nSeq) + 1;
  if (m_mapFrames.Lookup(nFrame) == nullptr) {
    sErr.Format("missing fcTL for fdAT sequence number %d", static_cast<int>(nSeq));
    return false;
  }
  if (nFrame >= m_asFrames.GetCount()) return Fail(sErr, "internal error (1)");
  // The sequence number has already been read from the stream, so 4 bytes fewer remain; the rest
  // joins what earlier fdAT chunks left in this slot.
  if (!ReadChunkData(stream, nLength - 4, m_asFrames[nFrame], sErr)) {
    return Prefix(sErr, "reading fdAT chunk: ");
  }
  return true;
}

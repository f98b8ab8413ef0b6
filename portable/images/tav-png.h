// tav-png.h: PNG and animated PNG images.
//
// Two decoders live here, for two different callers:
//  - `TavDecodePNG` and `TavGetIconDataFromPNGFileBytes` decode a PNG of
//    any colour type, depth and interlacing with libpng into a bottom-up
//    device-independent bitmap (rows from the bottom, blue first, straight
//    alpha) and build the headers and masks an icon resource needs;
//  - `TavApngDecoder` reads a PNG or an animated PNG with a chunk reader
//    and inflater of its own and composes its frames onto a premultiplied
//    32-bit canvas, choosing the frame to show from the time since the
//    animation started. It takes non-interlaced greyscale (depth 8 or 16),
//    RGB (8 or 16), indexed (8) and RGBA (8 or 16) images.
//
// Both refuse images of more than `kTavImageMaxPixels` pixels before they
// allocate anything for them, so a header of a few bytes cannot ask for
// gigabytes.
//
// Errors follow the system's convention: false, with an error kind and a
// text. Kind 6 marks data that is not a usable image.
//
// Usage (the animated picture element):
//   TavApngDecoder dec;
//   if (!dec.ReadHeader(&stream, err, sErr) || !dec.ReadBody(&stream, err, sErr)) ...
//   dec.StartAnimation();
//   std::vector<uint32_t> buf(dec.m_nWidth * dec.m_nHeight);
//   uint32_t nDelay;
//   if (dec.DecodeNextFrame(buf.data(), nDelay, sErr)) ... draw buf, redraw after nDelay ms
//
// Thread-safety: none shared. The free functions work on the caller's
// arrays only; a decoder object belongs to one thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

// The largest image either decoder takes: 64 Mi pixels (a 256 MiB canvas).
inline constexpr uint64_t kTavImageMaxPixels = 64ull * 1024 * 1024;

// ---------------------------------------------------------------------------
// Device-independent bitmap headers
//
// The two published bitmap headers, byte for byte: little-endian fields,
// no padding. This code only runs on little-endian hosts, so the fields are
// stored as they are.

static_assert(std::endian::native == std::endian::little, "bitmap headers are little-endian");

#pragma pack(push, 1)
struct tagBITMAPINFOHEADER {
  uint32_t biSize;          // 40
  int32_t biWidth;          // pixels
  int32_t biHeight;         // pixels; positive: rows bottom-up
  uint16_t biPlanes;        // 1
  uint16_t biBitCount;      // bits per pixel
  uint32_t biCompression;   // 0 plain, 3 bit fields
  uint32_t biSizeImage;     // bytes of the bitmap
  int32_t biXPelsPerMeter;  // resolution, 0 when unknown
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;  // colour-table entries, 0: the default
  uint32_t biClrImportant;
};

struct TavCieXyz {
  int32_t ciexyzX, ciexyzY, ciexyzZ;  // 2.30 fixed point
};

struct TavCieXyzTriple {
  TavCieXyz ciexyzRed, ciexyzGreen, ciexyzBlue;
};

struct BITMAPV5HEADER {
  uint32_t bV5Size;  // 124
  int32_t bV5Width;
  int32_t bV5Height;
  uint16_t bV5Planes;
  uint16_t bV5BitCount;
  uint32_t bV5Compression;
  uint32_t bV5SizeImage;
  int32_t bV5XPelsPerMeter;
  int32_t bV5YPelsPerMeter;
  uint32_t bV5ClrUsed;
  uint32_t bV5ClrImportant;
  uint32_t bV5RedMask;
  uint32_t bV5GreenMask;
  uint32_t bV5BlueMask;
  uint32_t bV5AlphaMask;
  uint32_t bV5CSType;
  TavCieXyzTriple bV5Endpoints;
  uint32_t bV5GammaRed;
  uint32_t bV5GammaGreen;
  uint32_t bV5GammaBlue;
  uint32_t bV5Intent;
  uint32_t bV5ProfileData;
  uint32_t bV5ProfileSize;
  uint32_t bV5Reserved;
};
#pragma pack(pop)

static_assert(sizeof(tagBITMAPINFOHEADER) == 40);
static_assert(sizeof(BITMAPV5HEADER) == 124);

// ---------------------------------------------------------------------------
// PNG to bitmap (libpng)
//
// The bitmap: width × height pixels of 24 bits (blue, green, red) or 32 bits
// (blue, green, red, alpha, straight), rows back to back without padding,
// the image's last row first. Images with an alpha channel or a tRNS chunk
// give 32 bits, all others 24; 16-bit samples keep their high byte.

// True when `nLen` is at least 8 and the bytes start with the PNG signature.
bool TavIsPNGFileBytes(const unsigned char* pBytes, size_t nLen);

// Reads exactly `nLen` bytes into `pDest` with the stream's `GetChar`.
// False at the first failed read, with the stream's error and text.
bool TavStreamReadBytes(TavStream& stream, unsigned char* pDest, size_t nLen, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

// Decodes the whole PNG that the open stream `pStream` gives into
// `aPixels` (sized by this call), with its width, height and bits per pixel
// (24 or 32). Failure: a null stream gives "no input data" (the error
// record untouched); anything libpng refuses, a short stream included,
// gives kind 6 and "wrong format"; an image of more than
// `kTavImageMaxPixels` pixels, or one whose memory cannot be had, gives
// kind 6 and "image is too large". After a failure the width and height
// hold what the header said (when it was read) and the pixels are
// unspecified.
bool _DecodePNG(TavStream* pStream, uint32_t& nWidth, uint32_t& nHeight, uint32_t& nBitsPerPixel,
                TAV::CTavArray<unsigned char>& aPixels, TavTermErr& err, TAV::CStringT<char>& sErr);

// `_DecodePNG` over `nLen` bytes at `pBytes`; bytes without the PNG
// signature give kind 6 and "wrong format" at once.
bool TavDecodePNG(const unsigned char* pBytes, size_t nLen, uint32_t& nWidth, uint32_t& nHeight,
                  uint32_t& nBitsPerPixel, TAV::CTavArray<unsigned char>& aPixels, TavTermErr& err,
                  TAV::CStringT<char>& sErr);

// The size in bytes of the bitmap the header describes, rows rounded up to
// whole 32-bit words: ((biWidth × biBitCount + 31) / 32) × 4 × |biHeight|,
// computed in 64 bits; a negative width counts as 0.
uint64_t GetBitmapSize(const tagBITMAPINFOHEADER& header);

// Decodes the PNG bytes and fills the parts of an icon resource:
//  - `maskHeader`: a 1-bit bitmap of the image's size, biSizeImage its
//    `GetBitmapSize`; `aMaskColours`: 8 bytes, white then black;
//    `aMaskBits`: biSizeImage bytes of 255;
//  - `colourHeader`: a V5 header of the decoded bitmap, 32 bits with bit
//    field compression (3) and the masks red 0x00FF0000, green 0x0000FF00,
//    blue 0x000000FF, alpha 0xFF000000, or 24 bits uncompressed with the
//    masks red 0xFF000000, green 0x00FF0000, blue 0x0000FF00, alpha 0;
//    `aColourMasks`: for 32 bits the four masks as 16 little-endian bytes,
//    untouched for 24 bits; `aPixels`: the bitmap of `TavDecodePNG`.
// Failure: false with the decoder's text; a mask of more than 4 MiB, or
// an array that cannot be sized, gives false with the text untouched.
bool TavGetIconDataFromPNGFileBytes(
    const unsigned char* pBytes, size_t nLen, tagBITMAPINFOHEADER& maskHeader,
    TAV::CTavArray<unsigned char>& aMaskColours, TAV::CTavArray<unsigned char>& aMaskBits,
    BITMAPV5HEADER& colourHeader, TAV::CTavArray<unsigned char>& aColourMasks,
    TAV::CTavArray<unsigned char>& aPixels, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Animated PNG
//
// Output pixels: one 32-bit word per pixel, rows top to bottom, alpha in
// bits 24-31, then red, green and blue, the colours premultiplied by alpha
// (in memory: blue, green, red, alpha).

// The control data of one frame (an fcTL chunk).
struct TavApngFrameDescriptor {
  uint32_t m_nWidth = 0;      // frame width in pixels
  uint32_t m_nHeight = 0;     // frame height in pixels
  uint32_t m_nXOffset = 0;    // canvas column of the frame's left edge
  uint32_t m_nYOffset = 0;    // canvas row of the frame's top edge (0: top)
  uint32_t m_nDelay = 0;      // milliseconds the frame is shown
  uint32_t m_nDisposeOp = 0;  // before the next frame: 0 none, 1 clear, 2 restore
  uint32_t m_nBlendOp = 0;    // 0 replace the canvas, 1 alpha-blend over it
};

// Reads a PNG or APNG from a stream and composes its frames.
//
// Calling order: `ReadHeader`, then `ReadBody` on the same stream (right
// after IHDR), then optionally `StartAnimation`, then `DecodeNextFrame` as
// often as wanted. `StartAnimation` and `StopAnimation` may be called at
// any time after `ReadBody`; a new image starts again with `ReadHeader`.
// The decoder keeps no stream between calls.
//
// Chunks: IHDR, PLTE, tRNS, IDAT, acTL, fcTL, fdAT and IEND are read,
// every other chunk is skipped; CRCs are read but not checked. Every
// frame is inflated once, at IEND, to the bytes its rows need and no more,
// and kept in memory. Greyscale and indexed images below 8 bits load, but
// composing them fails ("unsupported bit depth %d in colour type %d").
// Greyscale and RGB pixels of the colour a tRNS chunk names are
// transparent.
//
// Failure reporting: false with a text. The error record is set (kind 6)
// only for a missing stream; a failed signature read keeps the stream's
// own error. A failed load leaves the decoder partly filled; load again
// from `ReadHeader`.
//
// The data members are the decoder's state; callers read `m_nWidth` and
// `m_nHeight` (the size of `DecodeNextFrame`'s buffer) and write none.
class TavApngDecoder {
 public:
  // At most this many animation frames (acTL num_frames).
  static constexpr uint32_t kMaxFrames = 4096;

  TavApngDecoder();
  ~TavApngDecoder() = default;
  TavApngDecoder(const TavApngDecoder&) = delete;
  TavApngDecoder& operator=(const TavApngDecoder&) = delete;

  // Empties frames, scratch, canvas, saved area and descriptors and sets
  // every number and flag to 0, the colour type to 255 (no image).
  void Init();
  // `Init`, then the PNG signature and the IHDR chunk. Refuses a null
  // stream (kind 6, "NULL input stream"), a stream that is not a PNG ("not
  // a PNG"), a bad header and an image of more than `kTavImageMaxPixels`
  // pixels ("image too large: %u x %u pixels").
  bool ReadHeader(TavStream* pStream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Every further chunk up to IEND; then every frame is inflated. Refuses
  // interlaced images, colour type 4, frames out of sequence or outside the
  // image, more frames than acTL declares and acTL counts above
  // `kMaxFrames`.
  bool ReadBody(TavStream* pStream, TavTermErr& err, TAV::CStringT<char>& sErr);

  // Starts the clock at frame 1 (the canvas is sized here).
  void StartAnimation();
  void StopAnimation() { m_bAnimating = false; }

  // Fills `pBuffer` (`m_nWidth` × `m_nHeight` words) with the image to show
  // now and gives in `nDelay` how long it stays: the frame's delay while
  // the animation runs, 4294967295 once its plays are over, 0 for a still
  // image (no acTL, or the animation stopped: the default image, else
  // frame 1). Failure: false with a text (a null buffer, a frame that
  // cannot be composed, nothing to display); `pBuffer` is then partly
  // written.
  bool DecodeNextFrame(uint32_t* pBuffer, uint32_t& nDelay, TAV::CStringT<char>& sErr);
  // Composes every frame 1000 times onto the canvas, copying it into
  // `pBuffer` after each frame; for timing. False at the first failure.
  bool DecodeBenchmark(uint32_t* pBuffer, TAV::CStringT<char>& sErr);

  TAV::CTavArray<unsigned char> m_aChunk;         // the 256 KiB inflate window
  TAV::CTavArray<unsigned char> m_aPalette;       // PLTE: red, green, blue triples
  TAV::CTavArray<unsigned char> m_aTransparency;  // tRNS as read
  // One byte string per frame slot: compressed while reading, inflated
  // after IEND. Slot 0: the default image when it is not part of the
  // animation; slots 1 .. m_nNumFrames: the animation frames.
  TAV::CTavArray<TAV::CStringT<char>> m_asFrames;
  bool m_bDecoderReady = false;                 // InitDecoder ran for this image
  TAV::CTavArray<unsigned char> m_aUnfiltered;  // one frame's scanlines, unfiltered in place
  uint8_t m_nBytesPerPixel = 0;                 // the filter distance
  uint32_t m_nPaletteEntries = 0;               // palette bytes / 3
  uint32_t m_nNumFrames = 0;                    // acTL num_frames; 0 without acTL
  uint32_t m_nNumPlays = 0;                     // acTL num_plays; 0 plays forever
  uint32_t m_nLoopDuration = 0;                 // sum of all frame delays, ms
  uint32_t m_nStartTick = 0;                    // tick at StartAnimation
  bool m_bAnimating = false;                    // between Start- and StopAnimation
  // Frame number (1, 2, ...) to its control data.
  TAV::CTavMap<uint32_t, TavApngFrameDescriptor> m_mapFrames;
  uint32_t m_nComposedFrame = 0;            // last frame composed onto the canvas; 0: none
  TAV::CTavArray<unsigned char> m_aCanvas;  // the composed image, width × height × 4
  // What lay under the last frame drawn with dispose op 2, as packed rows
  // of that frame's width; emptied for every such frame.
  TAV::CTavArray<unsigned char> m_aSavedArea;
  uint32_t m_nWidth = 0;         // image width (IHDR)
  uint32_t m_nHeight = 0;        // image height (IHDR)
  uint32_t m_nColourType = 255;  // IHDR colour type; 255: no image
  uint8_t m_nBitDepth = 0;       // IHDR bit depth
  uint8_t m_nInterlace = 0;      // IHDR interlace method

 private:
  // Stream readers: they report through the text only.
  bool ReadField32(TavStream& stream, uint32_t& nValue, TAV::CStringT<char>& sErr);
  bool ReadChunkType(TavStream& stream, TAV::CStringT<char>& sType, TAV::CStringT<char>& sErr);
  // Appends the chunk's `nLength` data bytes to `sDest`, then reads its CRC;
  // refuses data that would make `sDest` outgrow a string.
  bool ReadChunkData(TavStream& stream, uint32_t nLength, TAV::CStringT<char>& sDest,
                     TAV::CStringT<char>& sErr);
  bool SkipChunkData(TavStream& stream, uint32_t nLength, TAV::CStringT<char>& sErr);

  bool ComputeBytesPerPixel(TAV::CStringT<char>& sErr);
  bool InitDecoder(TAV::CStringT<char>& sErr);

  bool ReadPaletteChunk(TavStream& stream, uint32_t nLength, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
  bool ReadImageDataChunk(TavStream& stream, uint32_t nLength, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  bool ReadAnimationControlChunk(TavStream& stream, uint32_t nLength, TavTermErr& err,
                                 TAV::CStringT<char>& sErr);
  bool ReadFrameControlChunk(TavStream& stream, uint32_t nLength, int& nExpectedSeq,
                             uint32_t& nFrame, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReadFrameDataChunk(TavStream& stream, uint32_t nLength, int& nExpectedSeq, uint32_t& nFrame,
                          TavTermErr& err, TAV::CStringT<char>& sErr);

  // The bytes slot `nSlot` needs once inflated: (width × bytes per pixel +
  // 1) × height of its frame.
  uint64_t FrameBytesNeeded(uint32_t nSlot) const;
  bool UnzipFrames(TAV::CStringT<char>& sErr);
  bool InflateSlot(uint32_t nSlot, TAV::CStringT<char>& sErr);

  // Draws frame `nFrame` onto `pTarget` (`m_nWidth` × `m_nHeight` words).
  bool ComposeFrame(uint32_t* pTarget, uint32_t nFrame, TAV::CStringT<char>& sErr);
  bool FrameDescriptor(uint32_t nFrame, TavApngFrameDescriptor& fd, TAV::CStringT<char>& sErr);
  void DisposeFrame(uint32_t* pTarget, const TavApngFrameDescriptor& fd);
  bool UnfilterRow(unsigned char* pRow, const unsigned char* pPrior, size_t nRowLength,
                   TAV::CStringT<char>& sErr);
  bool ComposeRow(const unsigned char* pRow, const TavApngFrameDescriptor& fd, uint32_t* pTarget,
                  TAV::CStringT<char>& sErr);

  // Row length counts the filter byte; `pRow` and `pPrior` point past it.
  static void ReconstructSubFilter(unsigned char* pRow, size_t nRowLength, unsigned nBpp);
  static void ReconstructUpFilter(unsigned char* pRow, const unsigned char* pPrior,
                                  size_t nRowLength, unsigned nBpp);
  static void ReconstructAverageFilter(unsigned char* pRow, const unsigned char* pPrior,
                                       size_t nRowLength, unsigned nBpp);
  static void ReconstructPaethFilter(unsigned char* pRow, const unsigned char* pPrior,
                                     size_t nRowLength, unsigned nBpp);

  // Each writes the frame's width of words from one unfiltered row into
  // the canvas row starting at `pTarget`.
  bool ComposeGreyscaleScanline(const unsigned char* pRow, const TavApngFrameDescriptor& fd,
                                uint32_t* pTarget, TAV::CStringT<char>& sErr);
  bool ComposeRgbScanline(const unsigned char* pRow, const TavApngFrameDescriptor& fd,
                          uint32_t* pTarget, TAV::CStringT<char>& sErr);
  bool ComposeIndexedScanline(const unsigned char* pRow, const TavApngFrameDescriptor& fd,
                              uint32_t* pTarget, TAV::CStringT<char>& sErr);
  bool ComposeRgbaScanline(const unsigned char* pRow, const TavApngFrameDescriptor& fd,
                           uint32_t* pTarget, TAV::CStringT<char>& sErr);

  // The frame to show `nElapsed` ms after the start, and whether the plays
  // are over.
  bool ChooseFrame(uint32_t nElapsed, uint32_t& nFrame, bool& bFinished, TAV::CStringT<char>& sErr);
  // Sizes the canvas to the image when it is not (StartAnimation may have
  // failed to); false with a text when memory runs out.
  bool EnsureCanvas(TAV::CStringT<char>& sErr);
};

// png-test-support.h: what the image tests share: PNG chunks built by hand
// (with correct CRCs), Python's imaging library as the oracle of decoded
// pixels, and comparisons that print the first differing pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

namespace imgtest {

// --- Hand-made PNG and APNG files

// The eight signature bytes.
std::string PngSignature();
// One chunk: length, type, data and the CRC-32 of type and data.
std::string Chunk(const std::string& sType, const std::string& sData);
std::string Be32(uint32_t n);
std::string Be16(uint16_t n);
std::string Ihdr(uint32_t nWidth, uint32_t nHeight, int nDepth, int nColourType,
                 int nInterlace = 0);
std::string Actl(uint32_t nFrames, uint32_t nPlays);
std::string Fctl(uint32_t nSeq, uint32_t nWidth, uint32_t nHeight, uint32_t nX, uint32_t nY,
                 uint16_t nDelayNum, uint16_t nDelayDen, int nDispose, int nBlend);
// An fdAT: the sequence number, then the compressed data.
std::string Fdat(uint32_t nSeq, const std::string& sCompressed);
std::string Iend();
// zlib's compress of the bytes.
std::string Zlib(const std::string& sRaw);
// Scanlines of 8-bit RGBA pixels (four bytes each), filter type 0 on
// every row.
std::string RgbaRows(const std::vector<uint32_t>& aPixels, uint32_t nWidth);

// --- Python oracles (run with /usr/bin/python3 from the test)

// True when Python's imaging library can be imported.
bool HavePil();
// True when apngasm can be run.
bool HaveApngasm();
// Runs a Python script with its arguments; its standard output goes into
// `sOutFile`. False when it does not exit with 0 (the script prints its
// traceback to standard output, so the file says why).
bool RunPython(const std::string& sScript, const std::vector<std::string>& args,
               const std::string& sOutFile);

// Writes a set of PNGs, one per colour type and depth, into the folder in
// argv[1], each with "<name>.rgba": the pixels as Python's imaging library
// decodes them (8-bit RGBA, rows top down), and "cases.txt": one line per
// case "name width height bits-per-pixel animated-decoder-takes-it".
extern const char kPngSetScript[];

// Builds animated PNGs in the folder argv[1]: with apngasm (whose
// reference frames are the frames it was given, as the imaging library
// decodes them) and by hand (whose reference is the same operations done
// with the library's Porter-Duff compositing: its own APNG reader blends
// alpha like a colour and drops a greyscale tRNS when blending). For each
// "<name>.apng" it writes "<name>.<k>.rgba", the k-th reference frame, and
// "apngs.txt": one line per file "name width height frames
// default-image-is-separate"; with a separate default image, frame 0 is
// that image.
extern const char kApngSetScript[];

// --- Comparison

struct CaseLine {
  std::string sName;
  std::vector<long> aFields;  // the numbers after the name
};
// The lines of a case list.
std::vector<CaseLine> ReadCases(const std::string& sText);

// Compares premultiplied words (alpha on top) with straight 8-bit RGBA
// bytes, each channel within `nTolerance` after premultiplying the
// expected colour; "" when equal, else the first difference.
std::string ComparePremultiplied(const uint32_t* pWords, const std::string& sRgba, uint32_t nWidth,
                                 uint32_t nHeight, int nTolerance);

}  // namespace imgtest

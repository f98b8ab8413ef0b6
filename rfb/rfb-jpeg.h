// rfb-jpeg.h: `JpegDecompressor`, JPEG data of one rectangle into RGB
// triples through libjpeg-turbo. Each failure throws `Exception` with its
// text; the decompressor is then made afresh, so the next image starts
// clean. One thread.
#pragma once

#include <cstdint>
#include <vector>

#include "rfb/rfb-types.h"

class JpegDecompressor {
 public:
  JpegDecompressor();
  virtual ~JpegDecompressor();
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;

  // Decodes `n` bytes at `p` into `out` (width x height x 3 bytes, rows of
  // the rectangle's width); the image must have the rectangle's size.
  void decompress(const uint8_t* p, uint64_t n, uint64_t nGiven, std::vector<uint8_t>& out,
                  uint64_t nOutSize, const TAV_VNC::Rect& r);
  // The same straight into 32-bit pixels (blue, green, red, 0 in memory)
  // at `dst`, rows `pitch` bytes apart: the rectangle of a frame buffer.
  void decompressToPixels(const uint8_t* p, uint64_t n, uint8_t* dst, uint64_t pitch,
                          const TAV_VNC::Rect& r);

 private:
  void renew();
  void run(const uint8_t* p, uint64_t n, uint8_t* dst, uint64_t pitch, int format, const TAV_VNC::Rect& r);

  void* m_handle;
};

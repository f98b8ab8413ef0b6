// rfb-hextile-fuzz.cpp: fuzzes the Hextile decoder of the RFB core with
// arbitrary rectangles and data (see fuzz-rfb-decoder.h for the layout of
// an input and the checks).
#include "fuzz/fuzz-rfb-decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zemo_fuzz::FuzzRfbDecoder<HexTileDecoder>(data, size);
}

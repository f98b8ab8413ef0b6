// rfb-rre-fuzz.cpp: fuzzes the RRE decoder of the RFB core with
// arbitrary rectangles and data (see fuzz-rfb-decoder.h for the layout of
// an input and the checks).
#include "fuzz/fuzz-rfb-decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zemo_fuzz::FuzzRfbDecoder<RreDecoder>(data, size);
}

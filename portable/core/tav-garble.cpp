// tav-garble.cpp: the simple garble.
#include "portable/core/tav-garble.h"

#include <cstdint>

namespace {

unsigned char ReverseByte(unsigned char b) {
  unsigned char r = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & (1u << i)) r = static_cast<unsigned char>(r | (0x80u >> i));
  }
  return r;
}

char16_t ReverseUnit(char16_t u) {
  return static_cast<char16_t>((ReverseByte(static_cast<unsigned char>(u & 0xFF)) << 8) |
                               ReverseByte(static_cast<unsigned char>(u >> 8)));
}

}  // namespace

void GfSimpleGarble(unsigned char* pBytes, size_t nCount) {
  for (size_t i = 0; i < nCount; ++i) pBytes[i] = ReverseByte(pBytes[i]);
}

void GfSimpleGarbleA(TAV::CStringT<char>& s) {
  for (int i = 0; i < s.GetLength(); ++i) {
    s.SetAt(i, static_cast<char>(ReverseByte(static_cast<unsigned char>(s.GetAt(i)))));
  }
}

void GfSimpleGarbleW(TAV::CStringT<char16_t>& s) {
  for (int i = 0; i < s.GetLength(); ++i) s.SetAt(i, ReverseUnit(s.GetAt(i)));
}

// tav-cp1252.cpp: the Windows-1252 table and its two lookups.
#include "portable/formats/tav-cp1252.h"

namespace {

// The characters of the bytes 0x80 to 0x9F; unassigned bytes keep their value.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

char16_t TavCp1252ToUnicode(unsigned char b) {
  return b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
}

bool TavUnicodeToCp1252(char16_t ch, unsigned char& b) {
  b = 0;
  if (ch <= 0xFF && !(ch >= 0x80 && ch <= 0x9F && kCp1252High[ch - 0x80] != ch)) {
    b = static_cast<unsigned char>(ch);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == ch) {
      b = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

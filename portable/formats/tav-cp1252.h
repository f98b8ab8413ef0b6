// tav-cp1252.h: the Windows-1252 code page, one character at a time.
//
// Peers that do not speak UTF-8 (old file servers, the password garbling's
// carrier text) use Windows-1252: bytes 0x80 to 0x9F have the code page's
// own characters, every other byte is the Latin-1 character of its value.
// The five bytes the code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) stand for the control character of the same value, so that every
// byte has a character and round-trips.
//
// Thread-safety: functions of their arguments only.
#pragma once

// The character of one Windows-1252 byte.
char16_t TavCp1252ToUnicode(unsigned char b);

// The Windows-1252 byte of `ch` into `b`; false (and `b` = 0) when the code
// page has no byte for it.
bool TavUnicodeToCp1252(char16_t ch, unsigned char& b);

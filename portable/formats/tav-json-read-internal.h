// tav-json-read-internal.h: the byte classes shared by the JSON reader's
// source files. Not for callers: include tav-json-read.h instead.
#pragma once

namespace tav_json_read {

inline bool IsJsonSpace(unsigned char ch) {
  return ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t';
}
inline bool IsAsciiLetter(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}
inline bool IsDigit(unsigned char ch) { return ch >= '0' && ch <= '9'; }
inline bool IsQuote(unsigned char ch) { return ch == '"' || ch == '\''; }
inline bool IsNumberStart(unsigned char ch) {
  return ch == '+' || ch == '-' || ch == '.' || IsDigit(ch);
}

}  // namespace tav_json_read

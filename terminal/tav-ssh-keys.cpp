// tav-ssh-keys.cpp: key and character translation of the terminal.
#include "terminal/tav-ssh-keys.h"

#include "terminal/tav-ssh-terminal.h"

using CStr = TAV::CStringT<char>;

TavSSHKeyModes TavSSHKeyModesOf(const TavSSHTerminal& t) {
  TavSSHKeyModes m;
  m.bCursorKeyApp = t.m_bCursorKeyApp;
  m.bKeypadApp = t.m_bKeypadApp;
  m.bVT52 = t.m_bVT52;
  m.bNewLineMode = t.m_bNewLineMode;
  return m;
}

bool CharToUtf8(uint32_t c, CStr& s) {
  s.Empty();
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c <= 0x10FFFF) {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    return false;
  }
  return true;
}

bool CharToBytes(const TavSSHKeyModes& modes, uint32_t c, int m, CStr& s) {
  s.Empty();
  if (c == 13) {
    s = "\r";
    if (modes.bNewLineMode && m == 0) s += '\n';
    return true;
  }
  if (c == 9) {
    if (m == 1)
      s = "\x1b[Z";
    else if (m == 4)
      s = "\x1b[27;5;9~";
    else if (m == 5)
      s = "\x1b[27;6;9~";
    else
      s = "\t";
    return true;
  }
  if (c == 8) {
    s = m > 1 ? "\x08" : "\x7f";
    return true;
  }
  CStr u;
  if (!CharToUtf8(c, u)) return false;
  if (m == 4 || m == 5) {
    char ch = 0;
    bool bCtl = true;
    if (c >= 'a' && c <= 'z')
      ch = static_cast<char>(c - 'a' + 1);
    else if (c >= 'A' && c <= 'Z' && m == 5)
      ch = static_cast<char>(c - 'A' + 1);
    else if (c == '[')
      ch = 27;
    else if (c == '\\')
      ch = 28;
    else if (c == ']')
      ch = 29;
    else if (c == '^')
      ch = 30;
    else if (c == '_')
      ch = 31;
    else if (c == ' ')
      ch = 0;
    else if (c == '?')
      ch = 127;
    else
      bCtl = false;
    if (bCtl) {
      s.Append(&ch, 1);
    } else {
      s.Format("\x1b[1;%d%s", 5, u.GetRawString());
    }
    return true;
  }
  if (m == 2 || m == 3) {
    s = "\x1b";
    s += u;
    return true;
  }
  if (m == 6 || m == 7) {
    s.Format("\x1b[1;%d%s", m | 1, u.GetRawString());
    return true;
  }
  s = u;
  return true;
}

namespace {

CStr CursorForm(const TavSSHKeyModes& modes, char f, int m) {
  CStr s;
  if (modes.bVT52)
    s.Format("\x1b%c", f);
  else if (m != 0)
    s.Format("\x1b[1;%d%c", m + 1, f);
  else if (modes.bCursorKeyApp)
    s.Format("\x1bO%c", f);
  else
    s.Format("\x1b[%c", f);
  return s;
}

CStr TildeForm(int n, int m) {
  CStr s;
  if (m == 0)
    s.Format("\x1b[%d~", n);
  else
    s.Format("\x1b[%d;%d~", n, m + 1);
  return s;
}

CStr KeypadForm(const TavSSHKeyModes& modes, char c) {
  CStr s;
  if (!modes.bKeypadApp) {
    if (modes.bVT52) {
      s += c;
      return s;
    }
    switch (c) {
      case '\r':
        return "\x1bOM";
      case '*':
        return "\x1bOR";
      case '-':
        return "\x1bOS";
      case '/':
        return "\x1bOQ";
      default:
        s += c;
        return s;
    }
  }
  char letter = 0;
  switch (c) {
    case '*':
      letter = 'R';
      break;
    case '+':
      letter = 'l';
      break;
    case '-':
      letter = 'S';
      break;
    case '.':
      letter = 'n';
      break;
    case '/':
      letter = 'Q';
      break;
    case '\r':
      letter = 'M';
      break;
    default:
      if (c >= '0' && c <= '9') letter = static_cast<char>('p' + (c - '0'));
  }
  if (letter == 0) return s;
  if (!modes.bVT52) {
    s.Format("\x1bO%c", letter);
  } else if (c == '*' || c == '-' || c == '/') {
    s.Format("\x1b%c", letter);
  } else {
    s.Format("\x1b?%c", letter);
  }
  return s;
}

}  // namespace

CStr KeyToBytes(const TavSSHKeyModes& modes, int k, int m) {
  if (m > 16) m = 16;
  switch (k) {
    case 123:
      return CursorForm(modes, 'D', m);
    case 124:
      return CursorForm(modes, 'C', m);
    case 125:
      return CursorForm(modes, 'B', m);
    case 126:
      return CursorForm(modes, 'A', m);
    case 255:
      return CursorForm(modes, 'G', m);
    case 115:
      return TildeForm(1, m);
    case 114:
      return TildeForm(2, m);
    case 117:
      return TildeForm(3, m);
    case 119:
      return TildeForm(4, m);
    case 116:
      return TildeForm(5, m);
    case 121:
      return TildeForm(6, m);
    case 122:
      return TildeForm(11, m);
    case 120:
      return TildeForm(12, m);
    case 99:
      return TildeForm(13, m);
    case 118:
      return TildeForm(14, m);
    case 96:
      return TildeForm(15, m);
    case 97:
      return TildeForm(17, m);
    case 98:
      return TildeForm(18, m);
    case 100:
      return TildeForm(19, m);
    case 101:
      return TildeForm(20, m);
    case 109:
      return TildeForm(21, m);
    case 103:
      return TildeForm(23, m);
    case 111:
      return TildeForm(24, m);
    case 105:
      return TildeForm(25, m);
    case 107:
      return TildeForm(26, m);
    case 113:
      return TildeForm(28, m);
    case 106:
      return TildeForm(29, m);
    case 64:
      return TildeForm(31, m);
    case 79:
      return TildeForm(32, m);
    case 80:
      return TildeForm(33, m);
    case 90:
      return TildeForm(34, m);
    case 82:
      return KeypadForm(modes, '0');
    case 83:
      return KeypadForm(modes, '1');
    case 84:
      return KeypadForm(modes, '2');
    case 85:
      return KeypadForm(modes, '3');
    case 86:
      return KeypadForm(modes, '4');
    case 87:
      return KeypadForm(modes, '5');
    case 88:
      return KeypadForm(modes, '6');
    case 89:
      return KeypadForm(modes, '7');
    case 91:
      return KeypadForm(modes, '8');
    case 92:
      return KeypadForm(modes, '9');
    case 65:
      return KeypadForm(modes, '.');
    case 67:
      return KeypadForm(modes, '*');
    case 69:
      return KeypadForm(modes, '+');
    case 75:
      return KeypadForm(modes, '/');
    case 76:
      return KeypadForm(modes, '\r');
    case 78:
      return KeypadForm(modes, '-');
    default:
      return CStr();
  }
}

bool TavSSHIsSpecialKey(int k) {
  switch (k) {
    case 36:
    case 48:
    case 49:
    case 51:
    case 53:
    case 123:
    case 124:
    case 125:
    case 126:
    case 115:
    case 119:
    case 114:
    case 117:
    case 116:
    case 121:
    case 122:
    case 120:
    case 99:
    case 118:
    case 96:
    case 97:
    case 98:
    case 100:
    case 101:
    case 109:
    case 103:
    case 111:
    case 105:
    case 107:
    case 113:
    case 106:
    case 64:
    case 79:
    case 80:
    case 90:
    case 65:
    case 67:
    case 69:
    case 71:
    case 75:
    case 76:
    case 78:
    case 82:
    case 83:
    case 84:
    case 85:
    case 86:
    case 87:
    case 88:
    case 89:
    case 91:
    case 92:
    case 255:
      return true;
    default:
      return false;
  }
}

// tav_smb_ntstatus.cpp: the NT status table.
#include "smb/tav_smb_ntstatus.h"

namespace {

// Turns the 32-bit status of an SMB response into a readable text and an error kind. A constant
// table of code, text and kind is read from top to bottom, and the one function at the end formats
// the row it finds or falls back to a general failure. The table is never written, and a call's
// results go only into the returned string and the caller's err, so calls depend neither on each
// other nor on an order. To support a new status, a row is enough; the search needs no change.
struct NtStatusRow {
  // Compared as a whole, top bits included, since these tell codes apart that share their low
  // part: 0x00000103 is "Pending" while 0xC0000103 is "Not a Directory". A code must therefore be
  // entered with its full value.
  uint32_t nStatus;
  // The bare text without the number, because the lookup appends the code itself. It points to a
  // string literal, so it stays valid for the life of the program and nobody frees it.
  const char* pszText;
  // The kind handed to the caller, entered row by row and not worked out from the code. Failed
  // logons carry 7, missing names and paths mostly 17, a name collision 20, a full disk 10, and
  // rows without a closer kind carry 9, the same value as the fallback.
  TavErrType eKind;
};

// Searched from the top; the first row of a code wins. Six rows are SMB1
// DOS-style errors as they stand in the 32-bit status field (class in the
// low byte, code in the high 16 bits).
const NtStatusRow kNtStatusRows[] = {
    {0x00000000, "OK", static_cast<TavErrType>(0)},
    {0xC0000001, "Unsuccessful", static_cast<TavErrType>(9)},
    {0xC0000002, "Not Implemented", static_cast<TavErrType>(9)},
    {0xC0000003, "Invalid Info Class", static_cast<TavErrType>(9)},
    {0xC0000008, "Invalid Handle", static_cast<TavErrType>(9)},
    {0xC000000D, "Invalid Parameter", static_cast<TavErrType>(9)},
    {0xC000000E, "No Such Device", static_cast<TavErrType>(17)},
    {0xC000000F, "No Such File", static_cast<TavErrType>(17)},
    {0xC0000010, "Invalid Device Request", static_cast<TavErrType>(9)},
    {0xC0000011, "End Of File", static_cast<TavErrType>(19)},
    {0xC0000012, "Wrong Volume", static_cast<TavErrType>(9)},
    {0xC0000013, "No Media In Device", static_cast<TavErrType>(9)},
    {0xC0000015, "Non-existent Sector", static_cast<TavErrType>(9)},
    {0xC0000016, "More processing Required", static_cast<TavErrType>(9)},
    {0xC0000021, "Already Committed", static_cast<TavErrType>(9)},
    {0xC000001E, "Invalid Lock Sequence", static_cast<TavErrType>(9)},
    {0xC000001F, "Invalid View Size", static_cast<TavErrType>(9)},
    {0xC0000022, "Access Denied", static_cast<TavErrType>(7)},
    {0xC0000023, "Buffer Too Small", static_cast<TavErrType>(9)},
    {0xC0000024, "Object Type Mismatch", static_cast<TavErrType>(9)},
    {0xC0000032, "Unknown Media Type", static_cast<TavErrType>(9)},
    {0xC0000034, "Object Name Not Found", static_cast<TavErrType>(17)},
    {0xC0000033, "Object Name Invalid", static_cast<TavErrType>(9)},
    {0xC0000035, "Object Name Collision", static_cast<TavErrType>(20)},
    {0xC0000037, "Port Disconnected", static_cast<TavErrType>(9)},
    {0xC0000039, "Object Path Invalid", static_cast<TavErrType>(17)},
    {0xC000003A, "Object Path Not Found", static_cast<TavErrType>(17)},
    {0xC000003B, "Object Path Syntax Bad", static_cast<TavErrType>(9)},
    {0xC0000040, "Section Too Big", static_cast<TavErrType>(9)},
    {0xC0000041, "Port Connection Refused", static_cast<TavErrType>(9)},
    {0xC0000042, "Invalid Port Handle", static_cast<TavErrType>(9)},
    {0xC0000043, "Sharing Violation", static_cast<TavErrType>(9)},
    {0xC000004B, "Thread Is Terminating", static_cast<TavErrType>(9)},
    {0xC000004F, "Extended Attributes Not Supported", static_cast<TavErrType>(9)},
    {0xC0000054, "Lock Conflict", static_cast<TavErrType>(9)},
    {0xC0000055, "Lock Not Granted", static_cast<TavErrType>(9)},
    {0xC0000056, "Delete Pending", static_cast<TavErrType>(9)},
    {0xC0000061, "Privilege Not Held", static_cast<TavErrType>(7)},
    {0xC000006A, "Wrong Password", static_cast<TavErrType>(7)},
    {0xC000006D, "Logon Failure", static_cast<TavErrType>(7)},
    {0xC000006E, "Account Restriction", static_cast<TavErrType>(7)},
    {0xC000006F, "Invalid Logon Hours", static_cast<TavErrType>(7)},
    {0xC0000070, "Invalid Workstation", static_cast<TavErrType>(7)},
    {0xC0000071, "Password Expired", static_cast<TavErrType>(7)},
    {0xC0000072, "Account Disabled", static_cast<TavErrType>(7)},
    {0xC000007F, "Disk Full", static_cast<TavErrType>(10)},
    {0xC0000097, "Too Many Paging Files", static_cast<TavErrType>(9)},
    {0xC000009A, "Insufficient system resources", static_cast<TavErrType>(9)},
    {0xC000009B, "DFS Exit Path Found", static_cast<TavErrType>(17)},
    {0xC000009C, "Data Error", static_cast<TavErrType>(9)},
    {0xC00000A5, "Bad Impersonation Level", static_cast<TavErrType>(9)},
    {0xC00000A2, "Media Write Protected", static_cast<TavErrType>(7)},
    {0xC00000B0, "Pipe Disconnected", static_cast<TavErrType>(9)},
    {0xC00000B1, "Pipe Closing", static_cast<TavErrType>(9)},
    {0xC00000B4, "Invalid Read Mode", static_cast<TavErrType>(9)},
    {0xC00000B5, "I/O Timeout", static_cast<TavErrType>(9)},
    {0xC00000BA, "Is a Directory", static_cast<TavErrType>(9)},
    {0xC00000BB, "Not Supported", static_cast<TavErrType>(9)},
    {0xC00000C4, "Unexpected Network Error", static_cast<TavErrType>(9)},
    {0xC00000C6, "Print Queue Full", static_cast<TavErrType>(9)},
    {0xC00000C7, "No Spool Space", static_cast<TavErrType>(9)},
    {0xC00000C8, "Print Cancelled", static_cast<TavErrType>(9)},
    {0xC00000C9, "Network Name Deleted", static_cast<TavErrType>(9)},
    {0xC00000CA, "Network Access Denied", static_cast<TavErrType>(7)},
    {0xC00000CC, "Bad Network Name", static_cast<TavErrType>(17)},
    {0xC00000D0, "Request Not Accepted", static_cast<TavErrType>(9)},
    {0xC00000D4, "Not Same Device", static_cast<TavErrType>(9)},
    {0xC00000D5, "File Renamed", static_cast<TavErrType>(9)},
    {0xC00000D9, "Pipe Empty", static_cast<TavErrType>(9)},
    {0xC00000FB, "Redirector Not Started", static_cast<TavErrType>(17)},
    {0xC0000101, "Directory Not Empty", static_cast<TavErrType>(21)},
    {0xC0000103, "Not a Directory", static_cast<TavErrType>(9)},
    {0x00000103, "Pending", static_cast<TavErrType>(9)},
    {0xC000010A, "Process Is Terminating", static_cast<TavErrType>(9)},
    {0xC000011F, "Too Many Opened Files", static_cast<TavErrType>(9)},
    {0xC0000121, "Cannot delete", static_cast<TavErrType>(7)},
    {0xC0000123, "File Deleted", static_cast<TavErrType>(9)},
    {0xC0000128, "File Closed", static_cast<TavErrType>(9)},
    {0xC000014B, "Broken Pipe", static_cast<TavErrType>(9)},
    {0xC0000184, "Invalid Device State", static_cast<TavErrType>(9)},
    {0xC0000193, "Account Expired", static_cast<TavErrType>(7)},
    {0xC0000203, "User Session Deleted", static_cast<TavErrType>(9)},
    {0xC0000205, "Insufficient Server Resources", static_cast<TavErrType>(9)},
    {0xC0000224, "Password Must Change", static_cast<TavErrType>(9)},
    {0xC0000235, "Handle Not Closable", static_cast<TavErrType>(9)},
    {0xC0000257, "Path Not Covered", static_cast<TavErrType>(17)},
    {0xC000035C, "Network Session Expired", static_cast<TavErrType>(9)},
    {0xC0000275, "Not a reparse point", static_cast<TavErrType>(9)},
    {0xC000205A, "Too Many UIDs", static_cast<TavErrType>(9)},
    {0x00060001, "SMB Bad FID", static_cast<TavErrType>(9)},
    {0x00010002, "Invalid SMB request", static_cast<TavErrType>(9)},
    {0x00050002, "Bad SMB Tree ID (TID)", static_cast<TavErrType>(9)},
    {0x00160002, "Bad SMB Command", static_cast<TavErrType>(9)},
    {0x005B0002, "Bad SMB User ID (UID)", static_cast<TavErrType>(9)},
    {0x00FB0002, "Use Standard SMB Request", static_cast<TavErrType>(9)},
    {0x80000005, "Buffer Overflow", static_cast<TavErrType>(9)},
    {0x80000006, "No More Files", static_cast<TavErrType>(9)},
    {0x8000002D, "Stopped on symlink", static_cast<TavErrType>(9)},
};

}  // namespace

// Sets err on both ways out, so the caller need not give it a value first, and a success status
// overwrites an older error with kind 0. The text goes back by value and holds no pointer into the
// table.
TAV::CStringT<char> TavSmbNtStatusString(uint32_t nStatus, TavTermErr& err) {
  TAV::CStringT<char> s;
  // A plain linear search, which the table needs: its rows are not in numeric order (0xC0000021
  // stands before 0xC000001E, and 0x00000103 among the 0xC0000xxx codes), so a binary search would
  // miss entries.
  for (const NtStatusRow& row : kNtStatusRows) {
    // No masking or splitting takes place before the comparison, so the DOS-style rows match only
    // in their packed form: class 2 with code 0x5B is looked up as 0x005B0002.
    if (row.nStatus == nStatus) {
      // The kind follows the row even where the number does not look like an error: 0x00000103
      // gives 9, and only the row for status 0 gives kind 0.
      err = row.eKind;
      // The code is padded to eight lower-case hex digits, so status 0 reads "OK (0x00000000)" and
      // 0xC000007F reads "Disk Full (0xc000007f)". The tests compare this text exactly.
      s.Format("%s (0x%08x)", row.pszText, nStatus);
      return s;
    }
  }
  // Reached only when no row matched. An unlisted code counts as a failure whatever its top bits
  // say, so a success or informational status the table lacks also ends up here with kind 9.
  err = static_cast<TavErrType>(9);  // the server's failure
  // The number stays in the text because it is all that identifies an unlisted status: 0xC0000185
  // becomes "Unknown error (0xc0000185)".
  s.Format("Unknown error (0x%08x)", nStatus);
  return s;
}

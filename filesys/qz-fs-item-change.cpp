// qz-fs-item-change.cpp: the log names of the change types.
#include "filesys/qz-fs-item-change.h"

// Only fsUnknown breaks out of the switch; a number outside the enum matches no case, so both
// reach the final return. The results are string literals, which callers must not free.
const char* CFsItemChange::GetTypeName(fsChangeType eType) {
  switch (eType) {
    case fsCreated:
      return "Created";
    case fsDeleted:
      return "Deleted";
    case fsModified:
      return "Modified";
    case fsMovedFrom:
      return "MovedFrom";
    case fsMovedTo:
      return "MovedTo";
    case fsMetadata:
      return "Metadata";
    case fsOverflow:
      return "Overflow";
    case fsErrorConnectivity:
      return "Error (connectivity)";
    case fsUnknown:
      break;
  }
  return "Unknown";
}

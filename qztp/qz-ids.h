// qz-ids.h: user and computer identifiers: normalisation of free text into
// identifiers, the checks that refuse bad ones with the user-visible
// messages, this computer's default id, and the parser of server designator
// paths.
//
// Accounts and computers are addressed by short identifiers that appear as
// labels of virtual host names ("<computer id>.<user id>.<product word>"),
// in request headers and in file names, so they keep to small alphabets:
//  - user ids: 'a'-'z', '0'-'9', '-' and '_' (no upper case);
//  - computer ids: 'A'-'Z', 'a'-'z', '0'-'9', '-' and '_' (case kept), at
//    most 30 UTF-16 units.
// Lengths count UTF-16 code units.
//
// The checks fill only the message; they set no error kind. Everything here
// works on the caller's strings and is safe on any thread.
#pragma once

#include "portable/core/tav-coll.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// The longest computer id.
inline constexpr int kQzMaxCompIdLength = 30;

// Plain text (`QzNormalizeString`), lower case, and every unit outside the
// user id alphabet replaced by '-' (the length is kept): " John.Doe "
// gives "john-doe".
void QzNormalizeUserId(TAV::CStringT<char16_t>& sId);
// The same on UTF-8 text; the argument is assigned only when it changes.
void QzNormalizeUserIdA(TAV::CStringT<char>& sId);
// Plain text, case kept, every unit outside the computer id alphabet
// replaced by '-': "Mac Book Pro" gives "Mac-Book-Pro". The length is not
// cut here; `QzIsGoodConnectCompId` refuses ids that are too long.
void QzNormalizeCompId(TAV::CStringT<char16_t>& sId);
void QzNormalizeCompIdA(TAV::CStringT<char>& sId);

// This computer's default computer id: its name (`QzGetComputerName`),
// normalised as a computer id.
TAV::CStringT<char> QzGetCompNameA();

// True for a valid user id. With `bCheckLength` an id of 4 units or fewer
// fails with "UserID/Email is too short"; then the first unit outside the
// alphabet fails with "Quorvane Connect UserId cannot contain character
// '%c', it can be only a-z 0-9 _ -" (the unit's low byte). Without the
// length check the empty id passes.
bool QzIsGoodConnectUserId(const TAV::CStringT<char>& sId, bool bCheckLength,
                           TAV::CStringT<char>& sMsg);
// True for a valid computer id. Failures: "Computer Name cannot be empty";
// "ComputerId cannot be longer than 30 characters"; "ComputerId cannot
// contain character '%c' (code %d)" for the first unit outside the
// alphabet (its low byte and its code).
bool QzIsGoodConnectCompId(const TAV::CStringT<char>& sId, TAV::CStringT<char>& sMsg);

using QzDesignatorParams = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>;

// Parses a server designator path: key-value segments "<key>-<value>"
// separated by '/', ended by a segment without '-', which is the name;
// everything from the '/' after the name on is the rest.
//  - `params` is emptied first; each value is URL-unescaped
//    (`GfUrlUnEscape8`), keys are taken as written (they may be empty); a
//    repeated key overwrites; only the first '-' of a segment splits it.
//  - A '/' met before any key character is skipped.
//  - A path that ends inside a key: the key is the name and the rest is
//    empty. A path whose last segment is a key-value pair leaves `sName`
//    and `sRest` as the caller had them.
// "/u-john/c-my%20mac/file:///x" gives u = "john", c = "my mac", the name
// "file:" and the rest "///x". Always true.
bool ParseServerDesignatorUri(const TAV::CStringT<char>& sPath, QzDesignatorParams& params,
                              TAV::CStringT<char>& sName, TAV::CStringT<char>& sRest);

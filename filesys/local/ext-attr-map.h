// ext-attr-map.h: the extended-attribute map moved to
// filesys/qz-ext-attr-map.h, beside the file-system interface that names
// it; this header only forwards to it for the units that include it here.
#pragma once

#include "filesys/qz-ext-attr-map.h"

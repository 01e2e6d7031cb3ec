// The in-memory drawing.
#include "cad/memory/MemoryCad.h"

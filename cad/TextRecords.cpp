// The text records and the helpers of the three CAD commands.
#include "cad/TextRecords.h"

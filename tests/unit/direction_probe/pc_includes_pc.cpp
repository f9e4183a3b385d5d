// The control of the direction probe: with the same include directory, the machine's own
// headers are found, so the probe's failure is the missing DOS header and nothing else.
#include "platform/cp437.h"
#include "platform/pc/video.h"

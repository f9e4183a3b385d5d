/*
 * Reports failure on each call: sets why and returns false.
 */
#include "platform/backend.h"

namespace pc {

bool StartTerminal(std::string& why)
{
    why = "Kein Terminal.";
    return false;
}

} // namespace pc

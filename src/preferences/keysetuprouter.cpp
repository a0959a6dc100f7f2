/*
 * Gives every caller the same router, created on first use.
 */
#include "preferences/keysetuprouter.h"

namespace fq {

KeySetupRouter &KeySetupRouter::shared()
{
    static KeySetupRouter router;
    return router;
}

} // namespace fq

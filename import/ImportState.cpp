/*
 * Hands out one shared state object, built on its first use.
 */
#include "import/ImportState.h"

ImportState& ImportState::process()
{
    static ImportState state;
    return state;
}

/*
 * Holds the one shared signal object, created on first use.
 */
#include "ordens_refresh_signal.h"

OrdensRefreshSignal& OrdensRefreshSignal::instance()
{
    static OrdensRefreshSignal sinal;
    return sinal;
}

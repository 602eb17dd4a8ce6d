/*
 * Creates the shared signal object on first use, so raisers and listeners meet on the same one.
 */
#include "empresa_alterada.h"

EmpresaAlterada& EmpresaAlterada::instance()
{
    static EmpresaAlterada sinal;
    return sinal;
}

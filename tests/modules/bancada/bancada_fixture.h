#pragma once

#include "company_factory.h"

#include <string>

namespace bancada_teste {

// Brings a received order to `status` along the steps its life cycle allows (the customer's answer only after
// a quote), as the superuser.
inline void levarAoStatus(const std::string& id, const std::string& status)
{
    if (status == "APROVADO" || status == "RECUSADO")
        vt::sqlAsSuperuser("update public.ordens_servico_bancada set status = 'ORCAMENTO_ENVIADO' where id = $1", {id});
    if (status != "RECEBIDO")
        vt::sqlAsSuperuser("update public.ordens_servico_bancada set status = $2 where id = $1", {id, status});
}

} // namespace bancada_teste

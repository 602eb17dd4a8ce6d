/*
 * Merges three address sources field by field: details first, then parsed text, then the form's
 * current values, which fill whatever the first two left empty.
 */
#include "cliente_endereco.h"

namespace ClienteEndereco {

namespace {

QString primeiro(std::initializer_list<QString> textos)
{
    // The order of the list is the priority: {"  ", " 12 "} skips the blank and returns "12".
    for (const QString& t : textos) {
        const QString limpo = t.trimmed();
        if (!limpo.isEmpty())
            return limpo;
    }
    return {};
}

} // namespace

EnderecoCampos preencher(const EnderecoCampos& atuais, const std::optional<EnderecoCampos>& detalhes,
                         const EnderecoCampos& lido)
{
    // Missing details become six empty strings, so `primeiro` falls through to `lido`.
    const EnderecoCampos d = detalhes.value_or(EnderecoCampos{});
    EnderecoCampos out;
    out.logradouro = primeiro({d.logradouro, lido.logradouro});
    out.numero = primeiro({d.numero, lido.numero});
    out.bairro = primeiro({d.bairro, lido.bairro});
    out.cidade = primeiro({d.cidade, lido.cidade});
    out.uf = primeiro({d.uf, lido.uf});
    out.cep = primeiro({d.cep, lido.cep});
    // Neither source has the field: what the user typed stays.
    QString EnderecoCampos::*campos[] = {&EnderecoCampos::logradouro, &EnderecoCampos::numero, &EnderecoCampos::bairro,
                                         &EnderecoCampos::cidade,     &EnderecoCampos::uf,     &EnderecoCampos::cep};
    for (QString EnderecoCampos::*c : campos)
        if ((out.*c).isEmpty())
            out.*c = atuais.*c;
    return out;
}

} // namespace ClienteEndereco

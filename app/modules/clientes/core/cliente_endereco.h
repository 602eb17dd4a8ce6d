#pragma once

#include <QString>

#include <optional>

// The six address fields of the customer form that a picked suggestion fills.
struct EnderecoCampos
{
    QString logradouro;
    QString numero;
    QString bairro;
    QString cidade;
    QString uf;
    QString cep;

    bool operator==(const EnderecoCampos&) const = default;
};

namespace ClienteEndereco {

// Each field from the place's details when they have it, else from the suggestion's own text, else as the
// user left it: a pick never blanks a field (a typed house number stays when neither source has one).
// Values are trimmed; without details (none, or the request failed) only the parsed text counts.
EnderecoCampos preencher(const EnderecoCampos& atuais, const std::optional<EnderecoCampos>& detalhes,
                         const EnderecoCampos& lido);

} // namespace ClienteEndereco

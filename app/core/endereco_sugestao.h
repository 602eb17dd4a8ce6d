#pragma once

#include <QString>
#include <QStringList>

// One address split into its parts, as the address search answers it or as read out of a suggestion's text.
struct AddressDetails
{
    QString street;
    QString number;
    QString neighborhood;
    QString city;
    QString state;
    QString postalCode;
    QString formattedAddress;
};

// A suggestion of the address search: both texts are never empty.
struct AddressSuggestion
{
    QString placeId;
    QString description;
};

namespace EnderecoSugestao {

// Splits a one-line address ("Rua das Flores, 123 - Centro, Campinas - SP, 13010-000, Brasil") into its parts.
// The state comes from the "city - UF" part when there is one and is always one of the 27 UF codes; a number
// starts with a digit. Never fails; `formattedAddress` is the text unchanged.
AddressDetails enderecoPeloTextoDaSugestao(const QString& texto);

// The city of a "city - UF" part of the text, or the empty text.
QString cidadeDaDescricao(const QString& texto);

// The first text that is not blank, trimmed; the empty text when there is none.
QString primeiroPreenchido(const QStringList& textos);

// True for the 27 federation units ("SP", "DF"...), upper case only.
bool ufValida(const QString& uf);

} // namespace EnderecoSugestao

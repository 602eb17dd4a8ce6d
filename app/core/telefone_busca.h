#pragma once

#include <QString>

// The customer searches' phone rule: a query of at least four digits finds a customer whose phones, digits
// only and joined, hold those digits, whatever brackets, spaces and hyphens the stored text has.
namespace TelefoneBusca {

inline constexpr int kMinimoDigitos = 4;

// The decimal digits of the text, in order.
QString digitos(const QString& texto);
// The digits of both phones, the first's directly followed by the second's.
QString digitosTelefones(const QString& telefone, const QString& telefone2);
// Whether the query's digits (already extracted) reach the minimum and occur in the phones' digits.
bool casa(const QString& digitosBusca, const QString& digitosTelefones);

} // namespace TelefoneBusca

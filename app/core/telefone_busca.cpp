/*
 * Matches phone numbers by their digits, so that "(11) 9876-5432" is searched as "1198765432".
 */
#include "telefone_busca.h"

namespace TelefoneBusca {

QString digitos(const QString& texto)
{
    QString out;
    out.reserve(texto.size());
    // Compares with '0' to '9' because QChar::isDigit would also accept other scripts' digits.
    for (const QChar c : texto)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out.append(c);
    return out;
}

QString digitosTelefones(const QString& telefone, const QString& telefone2)
{
    return digitos(telefone) + digitos(telefone2);
}

bool casa(const QString& digitosBusca, const QString& digitosTelefones)
{
    return digitosBusca.size() >= kMinimoDigitos && digitosTelefones.contains(digitosBusca);
}

} // namespace TelefoneBusca

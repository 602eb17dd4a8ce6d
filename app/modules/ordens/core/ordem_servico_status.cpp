/*
 * Turns a stored status into its label and colour, both through the index given by `tipo`, and
 * lists the choices for menus. The arrays `rotulos` and `cores` must follow the numbering in
 * `tipo`.
 */
#include "ordem_servico_status.h"

namespace OrdemServicoStatus {

namespace {

int tipo(const QString& status)
{
    // Case is ignored, and both the stored and the displayed spelling are accepted: "em_andamento"
    // and "EM ANDAMENTO" give 1. Anything else, empty text included, gives 0.
    const QString s = status.toUpper();
    if (s == QLatin1String("EM_ANDAMENTO") || s == QLatin1String("EM ANDAMENTO"))
        return 1;
    if (s == QLatin1String("CONCLUIDA") || s == QStringLiteral("CONCLUÍDA"))
        return 2;
    if (s == QLatin1String("CANCELADA"))
        return 3;
    return 0;
}

} // namespace

QString rotulo(const QString& status)
{
    static const QString rotulos[] = {QStringLiteral("ABERTA"), QStringLiteral("EM ANDAMENTO"),
                                      QStringLiteral("CONCLUÍDA"), QStringLiteral("CANCELADA")};
    return rotulos[tipo(status)];
}

QString cor(const QString& status)
{
    static const QString cores[] = {QStringLiteral("#3154D8"), QStringLiteral("#F59E0B"), QStringLiteral("#16A34A"),
                                    QStringLiteral("#DC2626")};
    return cores[tipo(status)];
}

const QList<QPair<QString, QString>>& opcoes()
{
    // The second value of each pair is a spelling `tipo` recognizes or, for "ABERTA", its default.
    static const QList<QPair<QString, QString>> lista = {
        {QStringLiteral("Aberta"), QStringLiteral("ABERTA")},
        {QStringLiteral("Em andamento"), QStringLiteral("EM_ANDAMENTO")},
        {QStringLiteral("Concluída"), QStringLiteral("CONCLUIDA")},
        {QStringLiteral("Cancelada"), QStringLiteral("CANCELADA")},
    };
    return lista;
}

} // namespace OrdemServicoStatus

/*
 * Turns the status text stored on a bench order into what the screen needs: a label, a colour and
 * whether the order is over. Labels and colours come from one table searched by exact text, and a
 * value outside it gets a fallback instead of an error, so an unlisted status can still be shown.
 * The final statuses are listed apart from that table, so a new final stage has to be entered in
 * both places.
 */
#include "bancada_status.h"

namespace BancadaStatus {

const QList<Info>& todos()
{
    // Built on the first call and kept for the rest of the run, so the references and pointers
    // handed out stay valid.
    static const QList<Info> lista = {
        {QStringLiteral("RECEBIDO"), QStringLiteral("Recebido"), QColor(0x25, 0x63, 0xEB)},
        {QStringLiteral("SEM_CONSERTO"), QStringLiteral("Sem conserto"), QColor(0x64, 0x74, 0x8B)},
        {QStringLiteral("ORCAMENTO_ENVIADO"), QStringLiteral("Orçamento enviado"), QColor(0xCA, 0x8A, 0x04)},
        {QStringLiteral("APROVADO"), QStringLiteral("Orçamento aprovado"), QColor(0x16, 0xA3, 0x4A)},
        {QStringLiteral("RECUSADO"), QStringLiteral("Orçamento recusado"), QColor(0xDC, 0x26, 0x26)},
        {QStringLiteral("PRONTO_AVISADO"), QStringLiteral("Pronto (cliente avisado)"), QColor(0x08, 0x91, 0xB2)},
        {QStringLiteral("DEVOLVIDO_COM_CONSERTO"), QStringLiteral("Devolvido com conserto"), QColor(0x15, 0x80, 0x3D)},
        {QStringLiteral("DEVOLVIDO_SEM_CONSERTO"), QStringLiteral("Devolvido sem conserto"), QColor(0x9A, 0x34, 0x12)},
        {QStringLiteral("CANCELADA"), QStringLiteral("Cancelada"), QColor(0x99, 0x1B, 0x1B)},
    };
    return lista;
}

namespace {

const Info* procurar(const QString& status)
{
    for (const Info& i : todos())
        if (i.valor == status)
            return &i;
    return nullptr;
}

} // namespace

QString deLinha(const QJsonValue& status)
{
    if (status.isNull() || status.isUndefined())
        return QStringLiteral("RECEBIDO");
    // Other types go through a variant to become text: the number 3 gives "3".
    return status.isString() ? status.toString() : status.toVariant().toString();
}

QString rotulo(const QString& status)
{
    const Info* i = procurar(status);
    return i ? i->rotulo : status;
}

QColor cor(const QString& status)
{
    const Info* i = procurar(status);
    return i ? i->cor : QColor(0x64, 0x74, 0x8B);
}

bool finalizado(const QString& status)
{
    return status == QLatin1String("DEVOLVIDO_COM_CONSERTO") || status == QLatin1String("DEVOLVIDO_SEM_CONSERTO") ||
           status == QLatin1String("CANCELADA");
}

} // namespace BancadaStatus

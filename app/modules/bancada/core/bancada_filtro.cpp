/*
 * Holds the orders beside search keys worked out once on loading, so filtering compares ready
 * strings instead of reading JSON again. Both lists share positions, and filtrar() returns those
 * positions, which hold until the next setOrdens().
 */
#include "bancada_filtro.h"

#include "bancada_status.h"
#include "bancada_valores.h"
#include "core/texto_json.h"

QString BancadaFiltro::nomeEmbutido(const QJsonObject& ordem, const QString& tabela)
{
    return textoDe(ordem.value(tabela).toObject().value(QStringLiteral("nome")));
}

void BancadaFiltro::setOrdens(const QJsonArray& ordens)
{
    m_ordens.clear();
    m_chaves.clear();
    m_ordens.reserve(ordens.size());
    m_chaves.reserve(ordens.size());
    for (const QJsonValue& v : ordens) {
        // An element that is not an object becomes an empty order and is still added, which keeps
        // the two lists in step.
        const QJsonObject o = v.toObject();
        m_chaves.append(
            {BancadaStatus::deLinha(o.value(QStringLiteral("status"))), textoDe(o.value(QStringLiteral("tecnico_id"))),
             textoDe(o.value(QStringLiteral("equipamento"))).toLower(),
             nomeEmbutido(o, QStringLiteral("clientes")).toLower(), textoDe(o.value(QStringLiteral("numero_os")))});
        m_ordens.append(o);
    }
}

// Status, technician and search must all match; the search is met by equipment, customer or
// number. A blank search lets all through.
QVector<int> BancadaFiltro::filtrar(const Criterios& c) const
{
    const QString busca = c.busca.trimmed().toLower();
    QVector<int> out;
    out.reserve(m_chaves.size());
    for (int i = 0; i < m_chaves.size(); ++i) {
        const Chaves& k = m_chaves[i];
        if (c.status && k.status != *c.status)
            continue;
        if (c.tecnico && k.tecnico != *c.tecnico)
            continue;
        if (!busca.isEmpty() && !k.equipamento.contains(busca) && !k.cliente.contains(busca) &&
            !k.numero.contains(busca))
            continue;
        out.append(i);
    }
    return out;
}

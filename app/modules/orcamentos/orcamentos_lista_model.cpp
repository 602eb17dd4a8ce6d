/*
 * Turns a list of quote objects into card rows whose texts are finished strings, so reading a row
 * costs no rule or lookup. The clients from OrcamentosDados are indexed first, one Cartao is
 * composed per quote in the order received, and the finished list replaces the old one inside a
 * model reset. From then on the read methods only look into that list.
 */
#include "orcamentos_lista_model.h"

#include "core/numero_br.h"
#include "core/texto_json.h"
#include "widgets/page_parts.h"

#include <QHash>

void OrcamentosListaModel::setOrcamentos(const QList<QJsonObject>& orcamentos, const OrcamentosDados& dados)
{
    // Both sides of the lookup pass through idTexto, so ids are compared as text. An unknown
    // client and a client with an empty name both end as "Sem cliente".
    QHash<QString, QString> nomes;
    for (const QJsonValue& v : dados.clientes) {
        const QJsonObject c = v.toObject();
        nomes.insert(OrcamentosRegras::idTexto(c.value(QStringLiteral("id"))),
                     textoDe(c.value(QStringLiteral("nome"))));
    }
    QList<Cartao> cartoes;
    cartoes.reserve(orcamentos.size());
    for (const QJsonObject& o : orcamentos) {
        Cartao c;
        c.orcamento = o;
        c.cliente = nomes.value(OrcamentosRegras::idTexto(o.value(QStringLiteral("cliente_id"))));
        if (c.cliente.isEmpty())
            c.cliente = QStringLiteral("Sem cliente");
        c.detalhe = OrcamentosRegras::detalhe(o);
        c.valor = OrcamentosRegras::moeda(NumeroBr::valor(o.value(QStringLiteral("valor_total"))));
        c.badge = OrcamentosRegras::badge(o);
        c.erro = PageParts::syncFailureText(o);
        c.acoes = OrcamentosRegras::acoes(o);
        cartoes.append(std::move(c));
    }
    // The cards are built aside and only the swap sits inside the reset, so views never see a
    // half-filled list.
    beginResetModel();
    m_cartoes = std::move(cartoes);
    endResetModel();
}

int OrcamentosListaModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_cartoes.size());
}

QVariant OrcamentosListaModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_cartoes.size())
        return {};
    const Cartao& c = m_cartoes.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return c.cliente + QLatin1Char(' ') + c.detalhe + QLatin1Char(' ') + c.valor +
               (c.erro.isEmpty() ? QString() : QLatin1Char(' ') + c.erro);
    case Qt::ToolTipRole:
        return c.erro.isEmpty() ? QVariant() : QVariant(c.erro);
    case OrcamentoRole:
        return c.orcamento;
    default:
        return {};
    }
}

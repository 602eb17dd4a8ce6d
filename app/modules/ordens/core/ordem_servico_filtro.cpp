/*
 * Answers the order list's search and period filter from data prepared once per load. `setDados`
 * indexes service descriptions, customers and technicians first, since the search text of an order
 * looks up the last two. It then fills `m_ordens`, `m_textos` and `m_datas` in step, so one index
 * means the same order in all three. `filtrar` normalizes the typed term just as the stored texts
 * were and returns such indexes, which hold until the next `setDados`.
 */
#include "ordem_servico_filtro.h"

#include "core/data_br.h"

#include <QStringList>

namespace {

QString idTexto(const QJsonValue& v)
{
    return textoDe(v);
}

} // namespace

QString OrdemServicoFiltro::normalizarBusca(const QString& texto)
{
    // Lower-casing comes first, so the switch needs only the small letters: "Ó" has already become
    // "ó" (0xF3) and folds to "o".
    QString s = texto.trimmed().toLower();
    for (QChar& c : s) {
        const ushort u = c.unicode();
        // Accented Latin letters start at 0xC0; plain characters skip the switch.
        if (u < 0xC0)
            continue;
        switch (u) {
        case 0xE1:
        case 0xE0:
        case 0xE2:
        case 0xE3:
        case 0xE4:
            c = QLatin1Char('a');
            break;
        case 0xE9:
        case 0xE8:
        case 0xEA:
        case 0xEB:
            c = QLatin1Char('e');
            break;
        case 0xED:
        case 0xEC:
        case 0xEE:
        case 0xEF:
            c = QLatin1Char('i');
            break;
        case 0xF3:
        case 0xF2:
        case 0xF4:
        case 0xF5:
        case 0xF6:
            c = QLatin1Char('o');
            break;
        case 0xFA:
        case 0xF9:
        case 0xFB:
        case 0xFC:
            c = QLatin1Char('u');
            break;
        case 0xE7:
            c = QLatin1Char('c');
            break;
        default:
            break;
        }
    }
    return s;
}

std::optional<QDate> OrdemServicoFiltro::dataReferencia(const QJsonObject& ordem)
{
    for (const char* campo : {"data_execucao", "data_abertura"}) {
        const QString t = textoDe(ordem.value(QLatin1String(campo))).trimmed();
        if (t.isEmpty())
            continue;
        // A text that gives no date does not end the search: an unreadable `data_execucao` still
        // falls through to `data_abertura`.
        if (auto d = DataBr::lerComTransporte(t))
            return d;
    }
    return std::nullopt;
}

bool OrdemServicoFiltro::passaPeriodo(const std::optional<QDate>& referencia, const Periodo& periodo)
{
    // An order without a date passes only while no bound is set; one bound is enough to hide it.
    if (!referencia)
        return !periodo.definido();
    // Both ends are inclusive: a period from 1 to 31 May keeps orders of either day. A missing end
    // leaves that side open.
    if (periodo.inicio && *referencia < *periodo.inicio)
        return false;
    if (periodo.fim && *referencia > *periodo.fim)
        return false;
    return true;
}

QString OrdemServicoFiltro::servicos(const QJsonObject& ordem) const
{
    return m_servicosPorOrdem.value(idTexto(ordem.value(QStringLiteral("id")))).join(QStringLiteral(", "));
}

void OrdemServicoFiltro::setDados(const QJsonArray& ordens, const QJsonArray& clientes, const QJsonArray& tecnicos,
                                  const QJsonArray& servicos)
{
    // Descriptions are grouped by order id in the sequence of the lines; blank ones are left out
    // so that joining them yields no empty items.
    m_servicosPorOrdem.clear();
    for (const QJsonValue& s : servicos) {
        const QJsonObject l = s.toObject();
        const QString descricao = textoDe(l.value(QStringLiteral("descricao"))).trimmed();
        if (!descricao.isEmpty())
            m_servicosPorOrdem[idTexto(l.value(QStringLiteral("ordem_servico_id")))].append(descricao);
    }
    m_clientes.clear();
    m_clientePorId.clear();
    m_clientes.reserve(clientes.size());
    for (const QJsonValue& c : clientes) {
        const QJsonObject o = c.toObject();
        const QString id = idTexto(o.value(QStringLiteral("id")));
        // The stored number is the position the customer takes in the append below, so the insert
        // must come before it. With a repeated id the first customer is the one found.
        if (!m_clientePorId.contains(id))
            m_clientePorId.insert(id, int(m_clientes.size()));
        m_clientes.append(o);
    }
    m_tecnicoPorId.clear();
    for (const QJsonValue& t : tecnicos) {
        const QJsonObject o = t.toObject();
        const QString id = idTexto(o.value(QStringLiteral("id")));
        // The first technician with a given id wins here too.
        if (m_tecnicoPorId.contains(id))
            continue;
        const QJsonValue nome = o.value(QStringLiteral("nome"));
        // A null QString marks a technician without a name, which `nomeTecnico` tells apart from
        // an empty name by `isNull`.
        m_tecnicoPorId.insert(id, nome.isNull() || nome.isUndefined() ? QString() : textoDe(nome));
    }

    static const char* const camposOrdem[] = {"numero_os", "status", "equipamento", "marca", "modelo"};
    static const char* const camposCliente[] = {"nome", "telefone",    "telefone2", "email",  "cpf_cnpj",
                                                "cep",  "logradouro",  "numero",    "bairro", "cidade",
                                                "uf",   "complemento", "referencia"};
    m_ordens.clear();
    m_textos.clear();
    m_datas.clear();
    m_ordens.reserve(ordens.size());
    m_textos.reserve(ordens.size());
    m_datas.reserve(ordens.size());
    QStringList partes;
    for (const QJsonValue& v : ordens) {
        const QJsonObject o = v.toObject();
        partes.clear();
        auto add = [&partes](const QJsonValue& x) {
            if (!x.isNull() && !x.isUndefined())
                partes.append(textoDe(x));
        };
        for (const char* c : camposOrdem)
            add(o.value(QLatin1String(c)));
        // The fallback text goes in as well, so searching "nao encontrado" lists the orders whose
        // technician is not found.
        partes.append(nomeTecnico(o.value(QStringLiteral("tecnico_id"))));
        // Points into `m_clientes`, which was filled above and does not change during this loop.
        // An order without a known customer is searchable by its own fields and technician only.
        if (const QJsonObject* cli = cliente(o))
            for (const char* c : camposCliente)
                add(cli->value(QLatin1String(c)));
        m_ordens.append(o);
        // Joined by spaces, so number "120" and status "ABERTA" give "120 aberta" and one term may
        // cover both.
        m_textos.append(normalizarBusca(partes.join(QLatin1Char(' '))));
        m_datas.append(dataReferencia(o));
    }
}

QVector<int> OrdemServicoFiltro::filtrar(const QString& busca, const Periodo& periodo) const
{
    const QString termo = normalizarBusca(busca);
    QVector<int> out;
    out.reserve(m_ordens.size());
    for (int i = 0; i < m_ordens.size(); ++i) {
        // The term is matched as one piece, not word by word. An empty term lets every order
        // through to the period test.
        if (!termo.isEmpty() && !m_textos[i].contains(termo))
            continue;
        if (!passaPeriodo(m_datas[i], periodo))
            continue;
        out.append(i);
    }
    return out;
}

const QJsonObject* OrdemServicoFiltro::cliente(const QJsonObject& ordem) const
{
    const auto it = m_clientePorId.constFind(idTexto(ordem.value(QStringLiteral("cliente_id"))));
    // The pointer refers to an element of `m_clientes`, so it must not be kept across a
    // `setDados`.
    return it == m_clientePorId.constEnd() ? nullptr : &m_clientes[*it];
}

QString OrdemServicoFiltro::nomeTecnico(const QJsonValue& id) const
{
    const auto it = m_tecnicoPorId.constFind(idTexto(id));
    if (it == m_tecnicoPorId.constEnd() || it->isNull())
        return QStringLiteral("Técnico não encontrado");
    return *it;
}

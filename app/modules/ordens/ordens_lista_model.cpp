/*
 * Turns the filter's result into cells for the table and text lines for the tiles. The model holds
 * no orders: m_visiveis lists positions inside the filter, and each read goes through m_filtro to
 * the order, its client and its technician. The filter and the positions therefore have to be
 * replaced together through setFiltro, with positions computed from the filter's current data. The
 * busy ids are a separate set that affects the status column.
 */
#include "ordens_lista_model.h"

#include "core/texto_json.h"
#include "ordens/core/ordem_servico_dados.h"
#include "ordens/core/ordem_servico_status.h"
#include "widgets/page_parts.h"

#include <QDateTime>

QString formatarDataLista(const QString& texto)
{
    // A cheap test for the "yyyy-" shape, so other texts skip the parsing and come back as they
    // are. "2024-03-05" becomes "05/03/2024".
    if (texto.size() >= 10 && texto[4] == QLatin1Char('-')) {
        QDate d = QDate::fromString(texto, Qt::ISODate);
        if (!d.isValid()) {
            // The day is taken as written in the text, without conversion to another time zone:
            // "2024-03-05T23:30:00Z" stays on the 5th.
            const QDateTime dt = QDateTime::fromString(texto, Qt::ISODateWithMs);
            if (dt.isValid())
                d = dt.date();
        }
        if (d.isValid())
            return QStringLiteral("%1/%2/%3")
                .arg(d.day(), 2, 10, QLatin1Char('0'))
                .arg(d.month(), 2, 10, QLatin1Char('0'))
                .arg(d.year());
    }
    return texto;
}

// The pointer is borrowed, so the filter must outlive its use here. A full reset is needed even
// for the same pointer, because the positions may now stand for other orders.
void OrdensListaModel::setFiltro(const OrdemServicoFiltro* filtro, QVector<int> visiveis)
{
    beginResetModel();
    m_filtro = filtro;
    m_visiveis = std::move(visiveis);
    endResetModel();
}

void OrdensListaModel::setOcupados(const QSet<QString>& ids)
{
    m_ocupados = ids;
    // With no rows the last index would be built from row -1, so the signal is skipped.
    if (rowCount() > 0)
        emit dataChanged(index(0, ColStatus), index(rowCount() - 1, ColStatus));
}

// Zero under a valid parent because a table has no child rows. Without a filter it is zero too,
// which keeps views from asking for rows that cannot be resolved.
int OrdensListaModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_filtro ? 0 : int(m_visiveis.size());
}

int OrdensListaModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : NColunas;
}

// A row out of range gives an empty object, so a caller can pass a row without checking it first.
QJsonObject OrdensListaModel::ordem(int row) const
{
    if (!m_filtro || row < 0 || row >= m_visiveis.size())
        return {};
    return m_filtro->ordem(m_visiveis[row]);
}

// Accepts a null client. A number made of spaces counts as blank and lets the second one be tried.
QString OrdensListaModel::telefoneCliente(const QJsonObject* cliente) const
{
    if (cliente) {
        for (const char* k : {"telefone", "telefone2"}) {
            const QString t = textoDe(*cliente, k).trimmed();
            if (!t.isEmpty())
                return t;
        }
    }
    return QStringLiteral("Sem telefone");
}

// The execution date wins over the opening date. The fallback happens when the field is null or
// missing, not when it holds an empty text.
QString OrdensListaModel::dataLista(const QJsonObject& o)
{
    for (const char* k : {"data_execucao", "data_abertura"}) {
        const QJsonValue v = o.value(QLatin1String(k));
        if (!v.isNull() && !v.isUndefined())
            return formatarDataLista(textoDe(v));
    }
    return {};
}

// Needs a filter to be set; data() tests for that before calling.
QString OrdensListaModel::linhaPrincipal(const QJsonObject& o) const
{
    const QJsonObject* cli = m_filtro->cliente(o);
    QString nome = cli ? textoDe(*cli, "nome") : QString();
    if (nome.isEmpty())
        nome = QStringLiteral("Cliente não encontrado");
    return nome + QStringLiteral("  |  ") + telefoneCliente(cli);
}

// Blank number and equipment get a placeholder so the parts keep their places: "OS -  |  Sem
// equipamento  |  ...". The status appears here as stored, while the table's column shows its
// label.
QString OrdensListaModel::linhaSecundaria(const QJsonObject& o) const
{
    const QString numero = textoDe(o, "numero_os");
    const QString equip = textoDe(o, "equipamento");
    QStringList partes{QStringLiteral("OS ") + (numero.isEmpty() ? QStringLiteral("-") : numero),
                       equip.isEmpty() ? QStringLiteral("Sem equipamento") : equip, textoDe(o, "status"),
                       m_filtro->nomeTecnico(o.value(QStringLiteral("tecnico_id"))), dataLista(o)};
    const QString falha = PageParts::syncFailureText(o);
    if (!falha.isEmpty())
        partes.append(falha);
    return partes.join(QStringLiteral("  |  "));
}

QVariant OrdensListaModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_filtro)
        return {};
    const QJsonObject& o = m_filtro->ordem(m_visiveis[index.row()]);
    // The custom roles ignore the column, so a tile can read them from the single column its view
    // shows.
    switch (role) {
    case OrdemRole:
        return o;
    case LinhaPrincipalRole:
        return linhaPrincipal(o);
    case LinhaSecundariaRole:
        return linhaSecundaria(o);
    case PendenteRole:
        return OrdemServicoDados::pendente(o);
    case OcupadoRole:
        return m_ocupados.contains(textoDe(o, "id"));
    case Qt::ToolTipRole:
        if (index.column() == ColStatus)
            return QStringLiteral("Alterar status da OS");
        if (index.column() == ColAcoes)
            return QStringLiteral("Ações da OS");
        return PageParts::syncFailureText(o); // why a queued save was refused; empty otherwise

    case Qt::DisplayRole:
        break;
    default:
        return {};
    }
    switch (index.column()) {
    case ColOs: {
        const QString n = textoDe(o, "numero_os");
        return n.isEmpty() ? QStringLiteral("-") : n;
    }
    case ColCliente: {
        const QJsonObject* cli = m_filtro->cliente(o);
        const QString nome = cli ? textoDe(*cli, "nome") : QString();
        return cli ? nome : QStringLiteral("Cliente não encontrado");
    }
    case ColTelefone:
        return telefoneCliente(m_filtro->cliente(o));
    case ColServico: {
        // Without equipment, the service lines say what the order is for.
        const QString e = textoDe(o, "equipamento");
        const QString s = e.isEmpty() ? m_filtro->servicos(o) : e;
        return s.isEmpty() ? QStringLiteral("Sem serviço") : s;
    }
    case ColTecnico:
        return m_filtro->nomeTecnico(o.value(QStringLiteral("tecnico_id")));
    case ColData:
        return dataLista(o);
    case ColStatus:
        return OrdemServicoStatus::rotulo(textoDe(o, "status"));
    default:
        return {};
    }
}

QVariant OrdensListaModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const titulos[] = {"OS", "Cliente", "Telefone", "Serviço", "Técnico", "Data", "Status", "Ações"};
    // The titles follow the order of Coluna and section is not range checked. They contain
    // accents, hence the explicit UTF-8 conversion.
    return QString::fromUtf8(titulos[section]);
}

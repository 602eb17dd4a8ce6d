/*
 * Keeps the loaded notes in m_notas and shows rows through m_visiveis, a list of positions into
 * it, so filtering swaps that list and leaves the notes alone. setNotas also builds the index that
 * filtrar and the PropriaRole lookup read by those same positions, so notes, index and visible
 * rows have to change together. A view row is translated through m_visiveis before its note is
 * read.
 */
#include "anotacoes_model.h"

using namespace AnotacoesRegras;

void AnotacoesModel::setNotas(QList<QJsonObject> notas, const Usuario& usuario)
{
    beginResetModel();
    m_notas = std::move(notas);
    m_usuario = usuario;
    m_indice = indexar(m_notas, m_usuario);
    m_visiveis.clear();
    for (int i = 0; i < m_notas.size(); ++i)
        m_visiveis.append(i);
    endResetModel();
}

void AnotacoesModel::filtrar(Filtro filtro, const QString& busca)
{
    QList<int> novos = AnotacoesRegras::filtrar(m_indice, filtro, busca);
    // An unchanged result skips the reset, so a keystroke that hides nothing doesn't make the view
    // rebuild.
    if (novos == m_visiveis)
        return;
    beginResetModel();
    m_visiveis = std::move(novos);
    endResetModel();
}

int AnotacoesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_visiveis.size());
}

QJsonObject AnotacoesModel::nota(int row) const
{
    return row >= 0 && row < m_visiveis.size() ? m_notas[m_visiveis[row]] : QJsonObject();
}

QVariant AnotacoesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_visiveis.size())
        return {};
    const QJsonObject& n = m_notas[m_visiveis[index.row()]];
    switch (role) {
    case NotaRole:
        return n;
    case PropriaRole:
        return m_indice.propria[m_visiveis[index.row()]];
    case AutorRole:
        return propria(n, m_usuario) ? QStringLiteral("Voce") : nomeAutor(n, m_usuario);
    case DataRole:
        return dataFormatada(n.value(QStringLiteral("updated_at")));
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return n.value(QStringLiteral("titulo")).toString();
    default:
        return {};
    }
}

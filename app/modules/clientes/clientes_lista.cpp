/*
 * Turns the rows of a shared customer filter into painted list lines. The model keeps no customer
 * data: it holds a pointer to the filter plus a list of positions in it, and row r reads the
 * customer at position m_visiveis[r]. The delegate asks the model for letter, name and subtitle
 * through its roles and draws them around the button rectangle that click handling also uses.
 */
#include "clientes_lista.h"

#include "clientes/core/cliente_dados.h"
#include "widgets/material_icon.h"

#include <QPainter>
#include <QPainterPath>

// The filter is not owned and must stay alive while the model points at it. Both fields change
// inside one reset, since positions mean nothing without the filter they came from: with visiveis
// {4, 9}, row 1 shows the filter's customer 9.
void ClientesListaModel::setFiltro(const ClienteFiltro* filtro, QVector<int> visiveis)
{
    beginResetModel();
    m_filtro = filtro;
    m_visiveis = std::move(visiveis);
    endResetModel();
}

int ClientesListaModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_filtro ? 0 : int(m_visiveis.size());
}

QJsonObject ClientesListaModel::cliente(int row) const
{
    if (!m_filtro || row < 0 || row >= m_visiveis.size())
        return {};
    return m_filtro->cliente(m_visiveis[row]);
}

QVariant ClientesListaModel::data(const QModelIndex& index, int role) const
{
    if (!m_filtro || !index.isValid() || index.row() >= m_visiveis.size())
        return {};
    const QJsonObject& c = m_filtro->cliente(m_visiveis[index.row()]);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return ClienteDados::texto(c, "nome");
    case ClienteRole:
        return c;
    case LetraRole:
        return ClienteDados::letraAvatar(c);
    case SubtituloRole:
        return ClienteDados::subtitulo(c);
    case AtivoRole:
        return c.value(QStringLiteral("ativo")).toBool(false);
    default:
        return {};
    }
}

QRect ClientesDelegate::areaAcoes(const QRect& item)
{
    return QRect(item.right() - 44, item.top() + (item.height() - 36) / 2, 36, 36);
}

QSize ClientesDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), kAltura);
}

void ClientesDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver)
        p->fillRect(r, QColor(0xF5, 0xF8, 0xFE));
    // Thin divider under every line but the last.
    if (index.row() + 1 < index.model()->rowCount()) {
        p->setPen(QColor(0xE2, 0xE8, 0xF0));
        p->drawLine(r.left() + 68, r.bottom(), r.right() - 12, r.bottom());
    }

    const QRect avatar(r.left() + 16, r.top() + (r.height() - 40) / 2, 40, 40);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0xCC, 0xFB, 0xF1));
    p->drawEllipse(avatar);
    QFont fl = option.font;
    fl.setBold(true);
    fl.setPointSizeF(fl.pointSizeF() * 1.15);
    p->setFont(fl);
    p->setPen(QColor(0x0F, 0x76, 0x6E));
    p->drawText(avatar, Qt::AlignCenter, index.data(ClientesListaModel::LetraRole).toString());

    const QRect acoes = areaAcoes(r);
    const QRect textos(avatar.right() + 14, r.top() + 10, acoes.left() - avatar.right() - 22, r.height() - 20);
    QFont ft = option.font;
    ft.setWeight(QFont::DemiBold);
    p->setFont(ft);
    p->setPen(QColor(0x0F, 0x17, 0x2A));
    const QFontMetrics fmt(ft);
    const QRect linha1(textos.left(), textos.top(), textos.width(), textos.height() / 2);
    p->drawText(linha1, Qt::AlignLeft | Qt::AlignVCenter,
                fmt.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, linha1.width()));
    QFont fs = option.font;
    fs.setPointSizeF(fs.pointSizeF() * 0.9);
    p->setFont(fs);
    p->setPen(QColor(0x64, 0x74, 0x8B));
    const QFontMetrics fms(fs);
    const QRect linha2(textos.left(), linha1.bottom(), textos.width(), textos.height() - linha1.height());
    p->drawText(
        linha2, Qt::AlignLeft | Qt::AlignVCenter,
        fms.elidedText(index.data(ClientesListaModel::SubtituloRole).toString(), Qt::ElideRight, linha2.width()));

    MaterialIcon::icon(QStringLiteral("more_vert"), QColor(0x47, 0x55, 0x69), 22)
        .paint(p, acoes.adjusted(7, 7, -7, -7));
    p->restore();
}

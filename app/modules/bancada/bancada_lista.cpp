/*
 * Serves the filtered orders to a list view and paints each as a card. The model copies no orders:
 * it keeps a pointer to the filter, which it does not own, and the positions that passed, so a row
 * leads through m_visiveis to an order in the filter. The delegate asks the model for ready texts
 * and flags by role and does not read the order itself. Call setFiltro() again whenever the
 * filter's orders change, since the old positions may then point to other orders or past the end.
 */
#include "bancada_lista.h"

#include "bancada/core/bancada_status.h"
#include "bancada/core/bancada_valores.h"
#include "core/texto_json.h"
#include "widgets/material_icon.h"

#include <QAbstractItemView>
#include <QPainter>

namespace {

constexpr int kMargemV = 5; // half the gap between cards
constexpr int kPadding = 16;

// Sizes are in pixels, like the fixed card height, so the three lines keep their proportion to the
// card.
QFont fonte(const QFont& base, int pixels, int peso)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(QFont::Weight(peso));
    return f;
}

// The card inside its item: an item 100 high holds a card 90 high, and two neighbours are 10
// apart. Painting and areaMenu() both start from here, so they agree on where the card is.
QRect areaCard(const QRect& item)
{
    return item.adjusted(1, kMargemV, -1, -kMargemV);
}

} // namespace

// Filter and positions change together inside one reset, so a view does not combine the new filter
// with the old rows. The positions must belong to this filter's orders. A null filter empties the
// list.
void BancadaListaModel::setFiltro(const BancadaFiltro* filtro, QVector<int> visiveis)
{
    beginResetModel();
    m_filtro = filtro;
    m_visiveis = std::move(visiveis);
    endResetModel();
}

int BancadaListaModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children: the list is flat.
    return parent.isValid() || !m_filtro ? 0 : int(m_visiveis.size());
}

// Gives an empty object for a row out of range, such as the -1 of an invalid index.
QJsonObject BancadaListaModel::ordem(int row) const
{
    if (!m_filtro || row < 0 || row >= m_visiveis.size())
        return {};
    return m_filtro->ordem(m_visiveis[row]);
}

QString BancadaListaModel::titulo(const QJsonObject& o)
{
    QString numero = textoDe(o.value(QStringLiteral("numero_os")));
    // An order without a number still gets a title, starting "#- • ".
    if (numero.isEmpty())
        numero = QStringLiteral("-");
    return QStringLiteral("#") + numero + QStringLiteral(" • ") + textoDe(o.value(QStringLiteral("equipamento")));
}

QString BancadaListaModel::linhaCliente(const QJsonObject& o)
{
    QString cliente = BancadaFiltro::nomeEmbutido(o, QStringLiteral("clientes"));
    QString tecnico = BancadaFiltro::nomeEmbutido(o, QStringLiteral("empresa_usuarios"));
    if (cliente.isEmpty())
        cliente = QStringLiteral("Sem cliente");
    if (tecnico.isEmpty())
        tecnico = QStringLiteral("Não atribuído");
    return cliente + QStringLiteral(" • Técnico: ") + tecnico;
}

QString BancadaListaModel::linhaRecebido(const QJsonObject& o)
{
    return QStringLiteral("Recebido em ") + BancadaValores::formatarData(o.value(QStringLiteral("data_recebido")));
}

QVariant BancadaListaModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_filtro || index.row() >= m_visiveis.size())
        return {};
    const QJsonObject& o = m_filtro->ordem(m_visiveis[index.row()]);
    const QString status = BancadaStatus::deLinha(o.value(QStringLiteral("status")));
    switch (role) {
    case OrdemRole:
        return o;
    case Qt::DisplayRole:
    case TituloRole:
        return titulo(o);
    case ClienteRole:
        return linhaCliente(o);
    case RecebidoRole:
        return linhaRecebido(o);
    case StatusRole:
        return status;
    case FinalRole:
        return BancadaStatus::finalizado(status);
    // Roles not handled here, such as decoration or tooltip, get an invalid QVariant, which views
    // take as nothing to show.
    default:
        return {};
    }
}

// A 36 by 36 square, 8 from the card's right edge and centred in height. For an item at 0,0 of 400
// by 100, the card's right is 398 and its middle 49, so the square starts at 354,31.
QRect BancadaCardDelegate::areaMenu(const QRect& item)
{
    const QRect card = areaCard(item);
    return QRect(card.right() - 8 - 36, card.center().y() - 18, 36, 36);
}

QSize BancadaCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // As wide as the list shows, so the cards never scroll sideways.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    return {view ? qMax(200, view->viewport()->width()) : 200, kAltura};
}

void BancadaCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = areaCard(option.rect);
    p->setPen(QColor(0xE2, 0xE8, 0xF0));
    p->setBrush((option.state & QStyle::State_MouseOver) ? QColor(0xF8, 0xFA, 0xFC) : QColor(Qt::white));
    // The half-pixel inset puts the one-pixel border on the middle of the pixels, so it is drawn
    // sharp and stays within the card.
    p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    const bool final = index.data(BancadaListaModel::FinalRole).toBool();
    const QString status = index.data(BancadaListaModel::StatusRole).toString();
    // The right limit for the pill. In an item 400 wide it is 382 on a closed order, and 350 on an
    // open one, where the button takes its place first.
    int direita = card.right() - kPadding;
    if (!final) {
        // Built at the first paint of an open card and reused after that.
        static const QIcon menu = MaterialIcon::icon(QStringLiteral("more_vert"), QColor(0x47, 0x55, 0x69), 22);
        const QRect m = areaMenu(option.rect);
        // Insetting 36 by 7 on each side leaves 22, the size the icon was asked for.
        menu.paint(p, m.adjusted(7, 7, -7, -7));
        direita = m.left() - 4;
    }

    // Status pill: the label in the status colour on the same colour at 12%.
    const QFont fPill = fonte(option.font, 13, QFont::Bold);
    const QString rotulo = BancadaStatus::rotulo(status);
    const QColor cor = BancadaStatus::cor(status);
    // The 24 leaves 12 of space on either side of the label.
    const int larguraPill = QFontMetrics(fPill).horizontalAdvance(rotulo) + 24;
    const QRect pill(direita - larguraPill, card.center().y() - 14, larguraPill, 28);
    QColor fundo = cor;
    fundo.setAlphaF(0.12);
    p->setPen(Qt::NoPen);
    p->setBrush(fundo);
    p->drawRoundedRect(pill, 14, 14);
    p->setPen(cor);
    p->setFont(fPill);
    p->drawText(pill, Qt::AlignCenter, rotulo);

    // The three lines.
    const int esquerda = card.left() + kPadding;
    // The texts get what the pill leaves, so the pill must be placed first. The minimum of 40
    // keeps the width positive on narrow cards, where text and pill may then overlap.
    const int largura = qMax(40, pill.left() - 12 - esquerda);
    const QFont f1 = fonte(option.font, 15, QFont::ExtraBold);
    const QFont f2 = fonte(option.font, 13, QFont::Normal);
    const QFont f3 = fonte(option.font, 12, QFont::Normal);
    const int h1 = QFontMetrics(f1).height(), h2 = QFontMetrics(f2).height(), h3 = QFontMetrics(f3).height();
    // Centres the block of three lines; the 8 is the two gaps of 4 between them.
    int y = card.top() + (card.height() - (h1 + h2 + h3 + 8)) / 2;
    // Draws one line, cut with an ellipsis if too long, and moves y down for the next, so the
    // calls must run from top to bottom.
    auto linha = [&](const QFont& f, const QColor& c, int h, int role) {
        p->setFont(f);
        p->setPen(c);
        const QString t = QFontMetrics(f).elidedText(index.data(role).toString(), Qt::ElideRight, largura);
        p->drawText(QRect(esquerda, y, largura, h), Qt::AlignLeft | Qt::AlignVCenter, t);
        y += h + 4;
    };
    linha(f1, QColor(0x0F, 0x17, 0x2A), h1, BancadaListaModel::TituloRole);
    linha(f2, QColor(0x64, 0x74, 0x8B), h2, BancadaListaModel::ClienteRole);
    linha(f3, QColor(0x94, 0xA3, 0xB8), h3, BancadaListaModel::RecebidoRole);
    p->restore();
}

/*
 * Draws contracts and alerts as cards in a list view, with models that hold the rows, delegates
 * that measure and paint them, and a view that turns clicks and keys into signals. JSON goes in
 * through the models' setters, and each set resets the model. The contract delegate runs the same
 * measuring function for the size hint and for painting, so both must see the same fonts and
 * width. The view asks its delegate where a card's action button lies, so painting, tooltips,
 * clicks and menu positions share one geometry.
 */
#include "contratos_lista.h"

#include "contratos/core/contratos_regras.h"
#include "core/texto_json.h"
#include "widgets/material_icon.h"
#include "widgets/theme.h"

#include <QContextMenuEvent>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

using namespace ContratosRegras;

namespace {

const QColor kTexto(0x1E, 0x29, 0x3B);
const QColor kVerde(0x0C, 0x9A, 0x5E);

// Card margins and the gaps between its parts, as the card widgets had them.
constexpr int kEntreCartoes = 8;
constexpr int kMargemDireita = 6;
constexpr int kTopo = 12;
constexpr int kEsquerda = 14;
constexpr int kDireita = 10;
constexpr int kBadge = 40;
constexpr int kBotao = 32;
// Horizontal gap between the badge or icon, the text column and the action button.
constexpr int kVao = 12;
constexpr int kEntreTextos = 4;
constexpr int kEntreTags = 6;
constexpr int kTagPadX = 10;
constexpr int kTagPadY = 3;

// Works on a copy, so family and other traits come from the view's font while size and weight are
// replaced.
QFont fonte(const QFont& base, qreal pontos, QFont::Weight peso)
{
    QFont f = base;
    f.setPointSizeF(pontos);
    f.setWeight(peso);
    return f;
}

// Built from the option in both sizeHint and paint; a size changed here alters the measured height
// and the drawing together.
struct Fontes
{
    explicit Fontes(const QStyleOptionViewItem& option)
        : titulo(fonte(option.font, 15, QFont::Bold)), cliente(fonte(option.font, 10, QFont::Normal)),
          tag(fonte(option.font, 12, QFont::DemiBold)), badge(fonte(option.font, 11, QFont::Bold))
    {
    }
    QFont titulo;
    QFont cliente;
    QFont tag;
    QFont badge;
};

// Where each part of a card goes, for a card rectangle; the height the card needs comes out of it.
struct Geometria
{
    QRect badge;
    QRect titulo;
    QRect cliente;
    // Parallel to the card's tags: rectangle i belongs to text i, and paint indexes both lists
    // with the same i.
    QList<QRect> tags;
    int altura = 0;
};

// The gaps between cards are part of each item's rectangle, so an item 300 wide and 80 high holds
// a card of 294 by 72. sizeHint has to add the bottom gap back to the card's height.
QRect cartaoDe(const QRect& item)
{
    return item.adjusted(0, 0, -kMargemDireita, -kEntreCartoes);
}

// Lays the parts out from the top of the card downwards and reads nothing from the card's height,
// which lets sizeHint call it before the height is known.
Geometria medir(const ContratosListaModel::Cartao& c, const Fontes& f, const QRect& card)
{
    Geometria g;
    g.badge = QRect(card.left() + kEsquerda, card.top() + kTopo, kBadge, kBadge);
    // QRect::right() is left + width - 1, hence the + 1. With the card at 0 the badge covers 14 to
    // 53 and the text starts at 66.
    const int x = g.badge.right() + 1 + kVao;
    const int direita = ContratosDelegate::areaMenu(card).left() - kVao;
    // The floor of 40 keeps the width positive when the list is too narrow for badge, text and
    // button together.
    const int largura = qMax(40, direita - x);
    int y = card.top() + kTopo;
    const QFontMetrics fmTitulo(f.titulo);
    g.titulo = QRect(x, y, largura, fmTitulo.height());
    y += fmTitulo.height() + kEntreTextos;
    // Without a customer name the rectangle stays empty and takes no height, so the tags move up;
    // paint tests the same condition before drawing the line.
    if (!c.cliente.isEmpty()) {
        const QFontMetrics fmCliente(f.cliente);
        g.cliente = QRect(x, y, largura, fmCliente.height());
        y += fmCliente.height() + kEntreTextos;
    }
    const QFontMetrics fmTag(f.tag);
    const int alturaTag = fmTag.height() + 2 * kTagPadY;
    int tx = x;
    for (const QString& t : c.tags) {
        // Rounded up: an advance rounded down would elide a text that fits.
        const int w = qMin(int(std::ceil(QFontMetricsF(f.tag).horizontalAdvance(t))) + 2 * kTagPadX, largura);
        // A tag that would pass the right edge starts a new row. With 300 available and tags of
        // 100, 120 and 90, the second ends at 226, but the third would run from 232 to 322 and
        // wraps. The test tx > x keeps the first tag of a row in place, and since widths are
        // capped at the column, it fits there.
        if (tx > x && tx + w > x + largura) {
            tx = x;
            y += alturaTag + kEntreTextos;
        }
        g.tags.append(QRect(tx, y, w, alturaTag));
        tx += w + kEntreTags;
    }
    // Adds the last tag row, which the loop has placed but not yet counted.
    y += alturaTag;
    // The taller of the text column and the badge decides. The badge ends 52 below the card's top,
    // so a card is at least 64 high including the lower margin.
    g.altura = qMax(y, g.badge.bottom() + 1) + kTopo - card.top();
    return g;
}

// The card's white rounded ground, lighter under the mouse, its border blue while it has the keyboard.
void pintarFundo(QPainter* p, const QStyleOptionViewItem& option, const QRect& card)
{
    QPainterPath caminho;
    // The half pixel inset puts a one pixel border on pixel centres, where antialiasing draws it
    // sharp instead of spreading it over two pixels.
    caminho.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p->fillPath(caminho, (option.state & QStyle::State_MouseOver) ? QColor(0xF8, 0xFA, 0xFF) : QColor(Qt::white));
    // The current item's state is not enough: the widget itself must hold the keyboard focus for
    // the blue border to show.
    const bool foco = (option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus();
    p->setPen(foco ? QPen(Theme::primary, 2) : QPen(Theme::divider, 1));
    // drawPath also fills with the painter's current brush, so this has to run before the callers
    // set one, or the ground would be painted over.
    p->drawPath(caminho);
}

// A card's action button at its right edge, centred on the given height.
QRect botaoAcao(const QRect& card, int centroY)
{
    // The + 1 again makes up for the inclusive right(): for a card whose right() is 293 the button
    // covers 252 to 283, ten pixels short of the edge.
    return QRect(card.right() - kDireita - kBotao + 1, centroY - kBotao / 2, kBotao, kBotao);
}

// One line of text in its rectangle, shortened with an ellipsis when it does not fit.
void linha(QPainter* p, const QRect& onde, const QFont& f, const QColor& cor, const QString& t,
           Qt::Alignment alinhamento = Qt::AlignLeft | Qt::AlignVCenter, int folga = 0)
{
    // The same font is set on the painter and used for the elision, otherwise the shortened text
    // could still overflow. The slack narrows only the width allowed for the text, not the
    // rectangle it is aligned in.
    p->setFont(f);
    p->setPen(cor);
    p->drawText(onde, alinhamento, QFontMetrics(f).elidedText(t, Qt::ElideRight, onde.width() - folga));
}

// While sizes are being asked for, the option's rectangle need not have its final width, so the
// viewport's is used; it already leaves out a visible vertical scroll bar. Outside an item view
// the option's own width serves.
int larguraDaLista(const QStyleOptionViewItem& option)
{
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

} // namespace

// Joins each contract to its customer's name through a hash by id, so the customers are walked
// once. All texts are prepared here, which spares paint and sizeHint any JSON lookups.
void ContratosListaModel::setContratos(const QJsonArray& contratos, const QJsonArray& clientes)
{
    QHash<QString, QString> nomes;
    for (const QJsonValue& v : clientes) {
        const QJsonObject c = v.toObject();
        nomes.insert(textoDe(c.value(QStringLiteral("id"))), textoDe(c.value(QStringLiteral("nome"))));
    }
    QList<Cartao> cartoes;
    cartoes.reserve(contratos.size());
    for (const QJsonValue& v : contratos) {
        Cartao c;
        c.contrato = v.toObject();
        c.numero = textoDe(c.contrato.value(QStringLiteral("numero")));
        c.titulo = textoDe(c.contrato.value(QStringLiteral("titulo")));
        // An id absent from the customers gives an empty name, and the card then goes without that
        // line.
        c.cliente = nomes.value(textoDe(c.contrato.value(QStringLiteral("cliente_id"))));
        const QString status = textoDe(c.contrato.value(QStringLiteral("status")));
        const QJsonValue valor = c.contrato.value(QStringLiteral("valor_recorrente"));
        c.ativo = status == QStringLiteral("ATIVO");
        // The status must stay first: paint colours tag 0 green for an active contract. The amount
        // may come as a JSON number or as text, and text that does not parse as a number counts as
        // 0.
        c.tags = {rotuloStatus(status), rotuloPeriodicidade(textoDe(c.contrato.value(QStringLiteral("periodicidade")))),
                  moeda(valor.isDouble() ? valor.toDouble() : textoDe(valor).toDouble())};
        cartoes.append(std::move(c));
    }
    // The new cards are complete before the reset begins, so views see either the old list or the
    // new one.
    beginResetModel();
    m_cartoes = std::move(cartoes);
    endResetModel();
}

int ContratosListaModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a card, and cards have no children.
    return parent.isValid() ? 0 : int(m_cartoes.size());
}

QVariant ContratosListaModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_cartoes.size())
        return {};
    const Cartao& c = m_cartoes.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    // Screen readers get the card as one line, with its parts joined by " · ", since the painted
    // text is not accessible by itself.
    case Qt::AccessibleTextRole: {
        QStringList partes{c.numero, c.titulo};
        if (!c.cliente.isEmpty())
            partes << c.cliente;
        return (partes + c.tags).join(QStringLiteral(" · "));
    }
    case ContratoRole:
        // Hands over the contract's whole JSON object, so a receiver of the view's signals can
        // read fields the card does not show.
        return c.contrato;
    default:
        return {};
    }
}

// Centred on the badge rather than on the card, so the button keeps its place near the top when
// wrapped tags make the card taller.
QRect ContratosDelegate::areaMenu(const QRect& item)
{
    const QRect card = cartaoDe(item);
    return botaoAcao(card, card.top() + kTopo + kBadge / 2);
}

QSize ContratosDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ContratosListaModel*>(index.model());
    if (!model)
        return {};
    // As wide as the list, never wider: the list does not scroll sideways.
    const int largura = larguraDaLista(option);
    // The height of 1000 is a placeholder that does not affect the result; only the width matters,
    // because it decides where the tags wrap.
    const Geometria g = medir(model->cartao(index.row()), Fontes(option), cartaoDe(QRect(0, 0, largura, 1000)));
    return QSize(largura, g.altura + kEntreCartoes);
}

void ContratosDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ContratosListaModel*>(index.model());
    if (!model)
        return;
    const ContratosListaModel::Cartao& c = model->cartao(index.row());
    const Fontes f(option);
    const QRect card = cartaoDe(option.rect);
    // Measured again from the real rectangle; the view's width is the same as in sizeHint, so the
    // tags wrap at the same places.
    const Geometria g = medir(c, f, card);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    pintarFundo(p, option, card);

    p->setPen(Qt::NoPen);
    p->setBrush(Theme::navIndicator);
    p->drawEllipse(g.badge);
    linha(p, g.badge, f.badge, Theme::primary, c.numero, Qt::AlignCenter, 4);
    linha(p, g.titulo, f.titulo, kTexto, c.titulo);
    if (!c.cliente.isEmpty())
        linha(p, g.cliente, f.cliente, Theme::mutedText, c.cliente);

    for (int i = 0; i < g.tags.size(); ++i) {
        const QColor cor = (i == 0 && c.ativo) ? kVerde : Theme::mutedText;
        QColor fundo = cor;
        // The tag's ground is its text colour at about a tenth of full opacity (26 of 255).
        fundo.setAlpha(26);
        p->setPen(Qt::NoPen);
        p->setBrush(fundo);
        p->drawRoundedRect(g.tags.at(i), 10, 10);
        // The tag is its text rounded up plus 20, and a slack of 19 leaves one pixel to spare: an
        // advance of 61.3 gives a tag of 82 and 63 for the text, so it is not elided. Tags cut to
        // the column width are.
        linha(p, g.tags.at(i), f.tag, cor, c.tags.at(i), Qt::AlignCenter, 2 * kTagPadX - 1);
    }

    static const QIcon mais = MaterialIcon::icon(QStringLiteral("more_vert"), QColor(0x33, 0x41, 0x55), 22);
    // Five pixels off each side turn the 32 pixel button into the 22 pixels the icon was made for.
    mais.paint(p, areaMenu(option.rect).adjusted(5, 5, -5, -5));
    p->restore();
}

// The tooltip belongs to the action button alone; elsewhere on a card a visible one is hidden.
// Returning true in both cases marks the event as handled.
bool CartaoDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex&)
{
    if (event->type() == QEvent::ToolTip && areaAcao(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), dicaAcao(), view);
        return true;
    }
    QToolTip::hideText();
    return true;
}

void AlertasListaModel::setAlertas(const QJsonArray& alertas)
{
    beginResetModel();
    m_alertas = alertas;
    endResetModel();
}

int AlertasListaModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_alertas.size());
}

QVariant AlertasListaModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_alertas.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        const QJsonObject a = alerta(index.row());
        return textoDe(a.value(QStringLiteral("mensagem"))) + QStringLiteral(" · ") +
               textoDe(a.value(QStringLiteral("tipo")));
    }
    return {};
}

namespace {

constexpr int kIconeAlerta = 26;

struct FontesAlerta
{
    explicit FontesAlerta(const QStyleOptionViewItem& option)
        : mensagem(fonte(option.font, 11, QFont::DemiBold)), tipo(fonte(option.font, 9.5, QFont::Normal))
    {
    }
    QFont mensagem;
    QFont tipo;
};

} // namespace

// Alerts have a fixed height, so their button sits at the card's middle.
QRect AlertasDelegate::areaAcao(const QRect& item) const
{
    const QRect card = cartaoDe(item);
    return botaoAcao(card, card.center().y());
}

QSize AlertasDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const FontesAlerta f(option);
    const int textos = QFontMetrics(f.mensagem).height() + kEntreTextos + QFontMetrics(f.tipo).height();
    // Message and type take one line each and are elided, so the height does not depend on the
    // alert. With 31 pixels of text the button's 32 decides: 32 + 24 + 8 = 64.
    return QSize(larguraDaLista(option), qMax(textos, kBotao) + 2 * kTopo + kEntreCartoes);
}

void AlertasDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const AlertasListaModel*>(index.model());
    if (!model)
        return;
    const QJsonObject a = model->alerta(index.row());
    const bool atrasada = textoDe(a.value(QStringLiteral("tipo"))) == QStringLiteral("COBRANCA_ATRASADA");
    const FontesAlerta f(option);
    const QRect card = cartaoDe(option.rect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    pintarFundo(p, option, card);

    static const QIcon aviso = MaterialIcon::icon(QStringLiteral("warning_amber"), QColor(0xDC, 0x26, 0x26), 26);
    static const QIcon sino = MaterialIcon::icon(QStringLiteral("notifications"), QColor(0xF5, 0x9E, 0x0B), 26);
    const QRect icone(card.left() + kEsquerda, card.center().y() - kIconeAlerta / 2, kIconeAlerta, kIconeAlerta);
    (atrasada ? aviso : sino).paint(p, icone);

    const QRect acao = areaAcao(option.rect);
    const int x = icone.right() + 1 + kVao;
    const int largura = qMax(40, acao.left() - kVao - x);
    const int hMensagem = QFontMetrics(f.mensagem).height();
    const int hTipo = QFontMetrics(f.tipo).height();
    // Centres the two lines and the gap between them as one block, in line with the icon and the
    // button.
    const int y = card.center().y() - (hMensagem + kEntreTextos + hTipo) / 2;
    linha(p, QRect(x, y, largura, hMensagem), f.mensagem, kTexto, textoDe(a.value(QStringLiteral("mensagem"))));
    linha(p, QRect(x, y + hMensagem + kEntreTextos, largura, hTipo), f.tipo, Theme::mutedText,
          textoDe(a.value(QStringLiteral("tipo"))));

    static const QIcon check = MaterialIcon::icon(QStringLiteral("check"), QColor(0x33, 0x41, 0x55), 22);
    check.paint(p, acao.adjusted(5, 5, -5, -5));
    p->restore();
}

CartoesListView::CartoesListView(QWidget* parent) : QListView(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Cards are tall and differ in height, so scrolling by whole items would jump.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Cards are not selected; the current index alone marks the one the keyboard acts on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setResizeMode(QListView::Adjust);
    // Move events are needed without a pressed button for the card under the mouse to be
    // highlighted.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

// In viewport coordinates, like mouse positions. With a delegate of another kind the rectangle is
// empty, so no click falls inside it.
QRect CartoesListView::areaAcao(const QModelIndex& index) const
{
    const auto* d = qobject_cast<const CartaoDelegate*>(itemDelegate());
    return d ? d->areaAcao(visualRect(index)) : QRect();
}

// Return, Enter and Space ask for the card's action, the Menu key and Shift+F10 for its menu.
// Other keys, or these without a current card, go to the base class, which keeps arrow navigation
// working.
void CartoesListView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex idx = currentIndex();
    const bool acao = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    const bool menu =
        event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if ((acao || menu) && idx.isValid()) {
        // Must come before the button's position is read, because scrolling moves it; otherwise a
        // menu could open at a point outside the visible list.
        scrollTo(idx);
        const QPoint onde = viewport()->mapToGlobal(areaAcao(idx).bottomLeft());
        if (acao)
            emit acaoPedida(idx, onde);
        else
            emit menuPedido(idx, onde);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void CartoesListView::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click means the card under the mouse, while a request from the keyboard means the
    // current one and opens below its button. A click on empty space asks for nothing.
    const QModelIndex idx = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!idx.isValid())
        return;
    // Made current first, so the highlighted card and later key presses refer to the one whose
    // menu opens.
    setCurrentIndex(idx);
    emit menuPedido(idx, event->reason() == QContextMenuEvent::Mouse
                             ? event->globalPos()
                             : viewport()->mapToGlobal(areaAcao(idx).bottomLeft()));
}

void CartoesListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex idx = indexAt(event->position().toPoint());
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !idx.isValid())
        return;
    const QRect area = areaAcao(idx);
    // The full 32 pixel button area reacts, not just the drawn icon; a release elsewhere on the
    // card gets the base class handling alone.
    if (area.contains(event->position().toPoint())) {
        setCurrentIndex(idx);
        emit acaoPedida(idx, viewport()->mapToGlobal(area.bottomLeft()));
    }
}

void CartoesListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // The cards' heights follow the width (the tags wrap): measured again at once.
    doItemsLayout();
}

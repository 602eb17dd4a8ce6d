/*
 * Draws a scrolling list of cards and reports clicks on their buttons. The model holds the
 * complete rows plus a list of visible positions, so filtering swaps the positions and leaves the
 * cards alone. The delegate reads each card straight from the model by its shown row and paints
 * it. The widget passes calls on to the model and tests clicks against the same button geometry
 * the delegate paints with. Rows must be set before positions are shown, because the positions
 * index into them.
 */
#include "estoque_lista.h"

#include "widgets/material_icon.h"
#include "widgets/theme.h"

#include <QAbstractListModel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace {

// Height of a whole row, gap included: the card itself is 92 - 8 = 84 px tall.
constexpr int kAltura = 92;
constexpr int kEspaco = 8; // between cards

// Half the gap goes above the card and half below, so two neighbours end up 8 px apart.
QRect cartao(const QRect& r)
{
    return r.adjusted(0, kEspaco / 2, -1, -kEspaco / 2);
}

// Painting and click testing both call this, so the drawn and the clickable button agree as long
// as both pass the same row rectangle and font. The result is an invalid rectangle when the card
// has no action. An outlined button adds room for its icon: a 100 px text gives 152 px outlined,
// 128 px plain.
QRect botao(const QRect& r, const EstoqueLinha& l, const QFont& f)
{
    if (l.acao.isEmpty())
        return {};
    const QRect c = cartao(r);
    const int largura = QFontMetrics(f).horizontalAdvance(l.acao) + (l.acaoContorno ? 52 : 28);
    return {c.right() - 14 - largura, c.center().y() - 17, largura, 34};
}

} // namespace

class EstoqueListaModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    // The visible positions restart as 0, 1, 2..., since the old ones referred to the previous
    // rows and could point past the end of a shorter list.
    void definir(QList<EstoqueLinha> linhas)
    {
        beginResetModel();
        m_linhas = std::move(linhas);
        m_visiveis.resize(m_linhas.size());
        for (int i = 0; i < m_linhas.size(); ++i)
            m_visiveis[i] = i;
        endResetModel();
    }
    // Each position must be a valid index into m_linhas, because linha() uses it directly. Order
    // counts: {4, 1} shows row 4 first, then row 1.
    void mostrar(QList<int> visiveis)
    {
        beginResetModel();
        m_visiveis = std::move(visiveis);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_visiveis.size(); }
    // Gives the title as plain item text; the delegate takes the rest of the card from linha().
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && index.isValid() && index.row() < m_visiveis.size())
            return linha(index.row()).titulo;
        return {};
    }
    int origem(int i) const { return m_visiveis[i]; }
    const EstoqueLinha& linha(int i) const { return m_linhas[m_visiveis[i]]; }

private:
    QList<EstoqueLinha> m_linhas;
    QList<int> m_visiveis;
};

namespace {

class EstoqueDelegate final : public QStyledItemDelegate
{
public:
    // The model is borrowed, not owned: the list widget is the parent of both.
    EstoqueDelegate(EstoqueListaModel* model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) {}

    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex&) const override
    {
        return {opt.rect.width(), kAltura};
    }

    // Space is handed out from the right: the button first, then the value, and the title and
    // details share what is left.
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        const EstoqueLinha& l = m_model->linha(index.row());
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect c = cartao(opt.rect);
        QPainterPath caminho;
        // The half-pixel inset centres the 1 px border on whole pixels, which keeps it sharp under
        // antialiasing.
        caminho.addRoundedRect(QRectF(c).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p->fillPath(caminho, Theme::surface);
        // The tint may be translucent, so it goes over the surface colour already filled in.
        if (l.fundo.isValid())
            p->fillPath(caminho, l.fundo);
        p->setPen(QPen(QColor(0xE2, 0xE8, 0xF0), 1));
        p->drawPath(caminho);

        const QRect icone(c.left() + 16, c.center().y() - 14, 28, 28);
        MaterialIcon::icon(l.icone, l.corIcone, 28).paint(p, icone);

        QFont f = opt.font;
        const QRect b = botao(opt.rect, l, f);
        QFont negrito = f;
        negrito.setBold(true);
        int fim = (b.isValid() ? b.left() : c.right() - 14) - 12;
        if (!l.valor.isEmpty()) {
            const int lv = QFontMetrics(negrito).horizontalAdvance(l.valor) + 4;
            p->setFont(negrito);
            p->setPen(Theme::appBarText);
            p->drawText(QRect(fim - lv, c.top(), lv, c.height()), Qt::AlignRight | Qt::AlignVCenter, l.valor);
            fim -= lv + 12;
        }
        const int x = icone.right() + 16;
        // The floor of 10 px keeps the width positive when the button and value take up a narrow
        // card.
        const int largura = qMax(10, fim - x);
        p->setFont(negrito);
        p->setPen(Theme::appBarText);
        const QFontMetrics fmT(negrito);
        QString titulo = fmT.elidedText(l.titulo, Qt::ElideRight, largura);
        // Shorten the start and put the ending back whole: "Saida por venda - Quantidade 12" with
        // an ending of 16 characters loses letters from the kind, not from the quantity. The inner
        // "fim" is that text and hides the pixel limit of the same name.
        if (titulo != l.titulo && l.fimTitulo > 0 && l.fimTitulo < l.titulo.size()) {
            const QString fim = l.titulo.right(l.fimTitulo);
            const int resta = qMax(0, largura - fmT.horizontalAdvance(fim));
            titulo = fmT.elidedText(l.titulo.left(l.titulo.size() - l.fimTitulo), Qt::ElideRight, resta) + fim;
        }
        p->drawText(QRect(x, c.top() + 12, largura, fmT.height()), Qt::AlignLeft | Qt::AlignVCenter, titulo);
        QFont menor = f;
        menor.setPointSizeF(f.pointSizeF() * 0.92);
        p->setFont(menor);
        p->setPen(Theme::mutedText);
        const QFontMetrics fm(menor);
        int y = c.top() + 14 + fmT.height();
        // Lines past the second are dropped, as the fixed card height has no room for them.
        for (const QString& t : l.detalhe.split(QLatin1Char('\n')).mid(0, 2)) {
            p->drawText(QRect(x, y, largura, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(t, Qt::ElideRight, largura));
            y += fm.height() + 2;
        }

        if (b.isValid()) {
            QPainterPath forma;
            forma.addRoundedRect(QRectF(b).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            if (l.acaoContorno) {
                p->setPen(QPen(Theme::fieldBorder.darker(115), 1));
                p->setBrush(Qt::NoBrush);
                p->drawPath(forma);
            }
            p->setFont(f);
            p->setPen(Theme::primary);
            QRect texto = b;
            if (l.acaoContorno) {
                MaterialIcon::icon(QStringLiteral("checklist"), Theme::primary, 18)
                    .paint(p, QRect(b.left() + 12, b.center().y() - 9, 18, 18));
                // The text starts after 12 px of padding, the 18 px icon and a 6 px gap.
                texto.setLeft(b.left() + 36);
                p->drawText(texto.adjusted(0, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, l.acao);
            } else {
                p->drawText(texto, Qt::AlignCenter, l.acao);
            }
        }
        p->restore();
    }

private:
    EstoqueListaModel* m_model;
};

} // namespace

EstoqueLista::EstoqueLista(const QString& nome, QWidget* parent) : QListView(parent)
{
    setObjectName(nome);
    m_model = new EstoqueListaModel(this);
    setModel(m_model);
    setItemDelegate(new EstoqueDelegate(m_model, this));
    // Valid because sizeHint gives the same height for each row; cards of varying height would
    // need this turned off.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

void EstoqueLista::definir(QList<EstoqueLinha> linhas)
{
    m_model->definir(std::move(linhas));
}

void EstoqueLista::mostrar(QList<int> visiveis)
{
    m_model->mostrar(std::move(visiveis));
}

int EstoqueLista::visiveis() const
{
    return m_model->rowCount();
}

int EstoqueLista::origem(int i) const
{
    return m_model->origem(i);
}

const EstoqueLinha& EstoqueLista::linha(int i) const
{
    return m_model->linha(i);
}

// The index must be a shown row. The view's font matches the one the delegate paints with, since
// the model supplies no font of its own.
QRect EstoqueLista::areaAcao(int i) const
{
    return botao(visualRect(m_model->index(i)), m_model->linha(i), font());
}

// A left release inside a button is consumed here, and the rest goes to QListView. The signal
// carries the position among the complete rows: with {7, 9} showing, the second card's button
// emits 9.
bool EstoqueLista::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QModelIndex idx = indexAt(me->position().toPoint());
        if (idx.isValid() && me->button() == Qt::LeftButton && areaAcao(idx.row()).contains(me->position().toPoint())) {
            emit acaoClicada(m_model->origem(idx.row()));
            return true;
        }
    }
    return QListView::viewportEvent(event);
}

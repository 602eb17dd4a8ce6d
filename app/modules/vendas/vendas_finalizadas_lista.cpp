/*
 * Draws the finished sales as a column of cards, built anew from JSON each time `mostrar` is
 * called. Each card holds its own copy of its sale and gives it back whole through the `editar` or
 * `cancelar` signal, so a receiver needs no lookup by position. The widget keeps no list of its
 * own: what is on screen lives only in its layout.
 */
#include "vendas_finalizadas_lista.h"

#include "core/numero_br.h"
#include "vendas/core/vendas_regras.h"
#include "vendas_layout.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QToolButton>

using namespace VendasRegras;

VendasFinalizadasLista::VendasFinalizadasLista(QWidget* parent) : QWidget(parent)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
}

void VendasFinalizadasLista::mostrar(const QList<QJsonObject>& vendas, const QList<QJsonObject>& clientes,
                                     const QString& editadaId)
{
    // The call may come from a click on one of these very cards, so the old ones are detached now
    // and deleted later.
    VendasLayout::limpar(layout());
    if (vendas.isEmpty()) {
        auto* vazio = new QLabel(QStringLiteral("Nenhuma venda finalizada encontrada."), this);
        vazio->setObjectName(QStringLiteral("semVendasFinalizadas"));
        // The message sits in the same layout as the cards, so the next call clears it too.
        layout()->addWidget(vazio);
        return;
    }
    for (const QJsonObject& venda : vendas) {
        const QString id = idTexto(venda.value(QStringLiteral("id")));
        const auto cliente = linhaPorId(clientes, idTexto(venda.value(QStringLiteral("cliente_id"))));
        // A sale whose customer is not found in `clientes` is titled "Consumidor final".
        const QString nome =
            cliente ? cliente->value(QStringLiteral("nome")).toString() : QStringLiteral("Consumidor final");
        // An empty `editadaId` means no sale is being edited; without this test a sale whose id
        // reads as empty text would be marked.
        layout()->addWidget(cartao(venda, nome, !editadaId.isEmpty() && id == editadaId));
    }
}

QWidget* VendasFinalizadasLista::cartao(const QJsonObject& venda, const QString& nomeCliente, bool destaque)
{
    auto* e = new QFrame(this);
    // The style below selects by this name. QLabel is also a QFrame, so a plain QFrame rule would
    // draw the border round each label as well.
    e->setObjectName(QStringLiteral("vendaFinalizada"));
    e->setProperty("editada", destaque);
    e->setStyleSheet(
        QStringLiteral("QFrame#vendaFinalizada { border: 1px solid %1; border-radius: 10px; background: %2; }")
            .arg(destaque ? QStringLiteral("#3F51B5") : QStringLiteral("#E0E0E0"),
                 destaque ? QStringLiteral("#E8EAF6") : QStringLiteral("#FAFAFA")));
    auto* le = new QHBoxLayout(e);
    le->setContentsMargins(10, 8, 10, 8);
    auto* avatar = new QLabel(e);
    avatar->setPixmap(MaterialIcon::icon(QStringLiteral("point_of_sale"), QColor(0x3F, 0x51, 0xB5)).pixmap(24, 24));
    le->addWidget(avatar);
    auto* textos = new QVBoxLayout;
    auto* t = PageParts::label(nomeCliente + QStringLiteral(" • ") +
                                   moeda(NumeroBr::valor(venda.value(QStringLiteral("valor_total")))),
                               10.5, QFont::Bold, QColor(0x0B, 0x17, 0x39), e);
    t->setObjectName(QStringLiteral("tituloVendaFinalizada"));
    // Lets a long customer name be cut off instead of widening the card: any minimum above 0
    // replaces the one taken from the text.
    t->setMinimumWidth(1);
    textos->addWidget(t);
    auto* s = PageParts::label(QStringLiteral("Venda ") + idCurto(venda.value(QStringLiteral("id"))) +
                                   QStringLiteral(" • ") + formatarDataVenda(venda.value(QStringLiteral("data_venda"))),
                               9, QFont::Normal, QColor(0x75, 0x75, 0x75), e);
    s->setObjectName(QStringLiteral("subtituloVendaFinalizada"));
    textos->addWidget(s);
    le->addLayout(textos, 1);
    auto* editar = PageParts::iconButton(QStringLiteral("edit"), QStringLiteral("Editar venda"),
                                         QStringLiteral("editarVendaFinalizada"), e);
    auto* cancelar =
        PageParts::iconButton(QStringLiteral("cancel"), QStringLiteral("Cancelar venda e devolver estoque"),
                              QStringLiteral("cancelarVendaFinalizada"), e);
    cancelar->setIcon(MaterialIcon::icon(QStringLiteral("cancel"), QColor(0xD3, 0x2F, 0x2F)));
    le->addWidget(editar);
    le->addWidget(cancelar);
    // `venda` is captured by value because the reference ends with this call, long before a click.
    // `this->` is needed since the local button hides the signal's name.
    connect(editar, &QToolButton::clicked, this, [this, venda] { emit this->editar(venda); });
    connect(cancelar, &QToolButton::clicked, this, [this, venda] { emit this->cancelar(venda); });
    return e;
}

/*
 * Shows the device's queue of unsent sales as cards, built anew from the rows on each call of
 * `mostrar`. A row's `status` picks the colours, icon and text of its card, and an error reason is
 * added when there is one. The buttons only emit signals with the whole queue row; changing or
 * discarding the sale is left to the receiver.
 */
#include "vendas_pendentes_lista.h"

#include "vendas/core/vendas_regras.h"
#include "vendas_layout.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QToolButton>

VendasPendentesLista::VendasPendentesLista(QWidget* parent) : QWidget(parent)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
}

void VendasPendentesLista::mostrar(const QJsonArray& pendentes)
{
    // Old cards go first; an empty array then leaves the list blank, with no message in its place.
    VendasLayout::limpar(layout());
    for (const QJsonValue& v : pendentes)
        layout()->addWidget(cartao(v.toObject()));
}

QWidget* VendasPendentesLista::cartao(const QJsonObject& row)
{
    // Just the exact text "ERRO" counts as a failure. A row with another status, or none, is shown
    // as saved on the device.
    const bool erro = row.value(QStringLiteral("status")).toString() == QLatin1String("ERRO");
    auto* e = new QFrame(this);
    e->setObjectName(QStringLiteral("vendaPendente"));
    e->setProperty("status", row.value(QStringLiteral("status")).toString());
    e->setStyleSheet(
        QStringLiteral("QFrame#vendaPendente { border: 1px solid %1; border-radius: 10px; background: %2; }")
            .arg(erro ? QStringLiteral("#EF9A9A") : QStringLiteral("#E2E8F0"),
                 erro ? QStringLiteral("#FFF5F5") : QStringLiteral("#FAFBFD")));
    auto* le = new QHBoxLayout(e);
    le->setContentsMargins(10, 8, 10, 8);
    auto* icone = new QLabel(e);
    icone->setObjectName(QStringLiteral("iconePendente"));
    // A pixmap cannot tell which icon it was drawn from, so the name is kept beside it.
    icone->setProperty("nomeIcone", erro ? QStringLiteral("cloud_off") : QStringLiteral("cloud_upload"));
    icone->setPixmap(MaterialIcon::icon(erro ? QStringLiteral("cloud_off") : QStringLiteral("cloud_upload"),
                                        erro ? QColor(0xD3, 0x2F, 0x2F) : QColor(0x24, 0x55, 0xE6))
                         .pixmap(24, 24));
    le->addWidget(icone);
    auto* textos = new QVBoxLayout;
    // The title is made from the sale inside the row's `data`, while `status` and `ultimo_erro`
    // belong to the row itself. A row without `data` passes an empty object.
    auto* t = PageParts::label(VendasRegras::tituloPendente(row.value(QStringLiteral("data")).toObject()), 10.5,
                               QFont::Bold, QColor(0x0B, 0x17, 0x39), e);
    t->setObjectName(QStringLiteral("tituloPendente"));
    textos->addWidget(t);
    auto* s = PageParts::label(erro ? QStringLiteral("Falha ao sincronizar. Revise estoque e tente novamente.")
                                    : QStringLiteral("Salva neste aparelho"),
                               9, QFont::Normal, erro ? QColor(0xC6, 0x28, 0x28) : QColor(0x64, 0x74, 0x8B), e);
    s->setObjectName(QStringLiteral("subtituloPendente"));
    s->setWordWrap(true);
    textos->addWidget(s);
    // The backend's own reason, so the user knows what to change.
    const QString motivo = row.value(QStringLiteral("ultimo_erro")).toString().trimmed();
    // A reason left in a row whose status is not "ERRO" stays hidden, as does one made only of
    // spaces.
    if (erro && !motivo.isEmpty()) {
        auto* m = PageParts::label(motivo, 9, QFont::Normal, QColor(0xC6, 0x28, 0x28), e);
        m->setObjectName(QStringLiteral("motivoPendente"));
        // Wrapped, since a reason can be of any length and would otherwise widen the card.
        m->setWordWrap(true);
        textos->addWidget(m);
    }
    le->addLayout(textos, 1);
    auto* editar = PageParts::iconButton(QStringLiteral("edit"), QStringLiteral("Editar antes de sincronizar"),
                                         QStringLiteral("editarPendente"), e);
    auto* descartar =
        PageParts::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Descartar venda pendente"),
                              QStringLiteral("descartarPendente"), e);
    le->addWidget(editar);
    le->addWidget(descartar);
    // Both handlers keep a copy of the row as it was when drawn; `row` itself is a reference that
    // ends with this call.
    connect(editar, &QToolButton::clicked, this, [this, row] { emit this->editar(row); });
    connect(descartar, &QToolButton::clicked, this, [this, row] { emit this->descartar(row); });
    return e;
}

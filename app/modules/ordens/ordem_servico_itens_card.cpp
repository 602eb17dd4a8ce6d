/*
 * Shows the lines of one item kind as a card with a title, a search button, a box per line and a
 * total. The constructor builds the fixed frame, and mostrar replaces the rows and the total from
 * the array it is given. The card keeps no copy of the lines: clicks leave as signals, and the
 * owner is expected to change its own array and call mostrar again.
 */
#include "ordem_servico_itens_card.h"

#include "core/numero_br.h"
#include "core/texto_json.h"
#include "ordens/core/ordem_servico_totais.h"
#include "widgets/material_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

OrdemServicoItensCard::OrdemServicoItensCard(bool produtos, QWidget* parent) : QFrame(parent), m_produtos(produtos)
{
    setObjectName(produtos ? QStringLiteral("cardProdutos") : QStringLiteral("cardServicos"));
    // The rule is bound to this object's name, so the border and radius do not spread to the
    // labels and frames inside the card.
    setStyleSheet(
        QStringLiteral("#%1 { background: white; border: 1px solid #E2E8F0; border-radius: 10px; }").arg(objectName()));
    auto* l = new QVBoxLayout(this);
    auto* cab = new QHBoxLayout;
    auto* t = new QLabel(produtos ? QStringLiteral("Produtos") : QStringLiteral("Servicos"), this);
    QFont f = t->font();
    f.setBold(true);
    t->setFont(f);
    cab->addWidget(t, 1);
    auto* consultar = new QPushButton(MaterialIcon::icon(QStringLiteral("search")), QStringLiteral("Consultar"), this);
    consultar->setObjectName(produtos ? QStringLiteral("consultarProdutos") : QStringLiteral("consultarServicos"));
    cab->addWidget(consultar);
    l->addLayout(cab);
    m_linhas = new QVBoxLayout;
    m_linhas->setSpacing(6);
    l->addLayout(m_linhas);
    auto* div = new QFrame(this);
    div->setFrameShape(QFrame::HLine);
    div->setStyleSheet(QStringLiteral("color: #E2E8F0;"));
    l->addWidget(div);
    m_total = new QLabel(this);
    m_total->setAlignment(Qt::AlignRight);
    m_total->setStyleSheet(QStringLiteral("font-weight: bold;"));
    l->addWidget(m_total);
    // Signal to signal: the button's click is passed on as the card's own `consultar`.
    connect(consultar, &QPushButton::clicked, this, &OrdemServicoItensCard::consultar);
}

// Rebuilds every row from `linhas`, whose order gives the indices that `remover` reports.
void OrdemServicoItensCard::mostrar(const QJsonArray& linhas)
{
    // takeAt only detaches the layout item and deletes neither it nor its widget, so both are
    // deleted here; it returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* it = m_linhas->takeAt(0)) {
        delete it->widget();
        delete it;
    }
    // Set before the early return below, so an emptied card does not keep the previous total.
    m_total->setText((m_produtos ? QStringLiteral("Total produtos: ") : QStringLiteral("Total servicos: ")) +
                     NumeroBr::moeda(OrdemServicoTotais::somaLinhas(linhas)));
    if (linhas.isEmpty()) {
        auto* l = new QLabel(m_produtos ? QStringLiteral("Nenhum produto adicionado.")
                                        : QStringLiteral("Nenhum servico adicionado."));
        l->setStyleSheet(QStringLiteral("color: #94A3B8;"));
        m_linhas->addWidget(l);
        return;
    }
    for (int i = 0; i < linhas.size(); ++i) {
        const QJsonObject linha = linhas.at(i).toObject();
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("linhaItem"));
        box->setStyleSheet(QStringLiteral("#linhaItem { background: #F8FAFC; border-radius: 8px; }"));
        auto* row = new QHBoxLayout(box);
        auto* textos = new QVBoxLayout;
        textos->setSpacing(2);
        auto* t = new QLabel(textoDe(linha.value(QStringLiteral("descricao"))), box);
        t->setStyleSheet(QStringLiteral("font-weight: 600;"));
        t->setWordWrap(true);
        auto* s = new QLabel(QStringLiteral("Qtd: ") +
                                 NumeroBr::quantidade(NumeroBr::valor(linha.value(QStringLiteral("quantidade")))) +
                                 QStringLiteral("  |  Unit: ") +
                                 NumeroBr::moeda(NumeroBr::valor(linha.value(QStringLiteral("valor_unitario")))),
                             box);
        s->setStyleSheet(QStringLiteral("color: #64748B;"));
        textos->addWidget(t);
        textos->addWidget(s);
        row->addLayout(textos, 1);
        // The stored line total is shown as it is, not worked out again from quantity and unit
        // price.
        auto* v = new QLabel(NumeroBr::moeda(NumeroBr::valor(linha.value(QStringLiteral("valor_total")))), box);
        v->setStyleSheet(QStringLiteral("font-weight: bold;"));
        row->addWidget(v);
        auto* rem = new QToolButton(box);
        rem->setIcon(MaterialIcon::icon(QStringLiteral("delete_outline"), QColor(0xDC, 0x26, 0x26)));
        rem->setToolTip(QStringLiteral("Remover"));
        rem->setAutoRaise(true);
        // `i` is copied when the row is built, so it is a position in the array last shown. With
        // three lines, once the one at 0 is removed the old 1 becomes 0, and only a new mostrar
        // call brings the buttons back in step.
        connect(rem, &QToolButton::clicked, this, [this, i] { emit remover(i); });
        row->addWidget(rem);
        m_linhas->addWidget(box);
    }
}

/*
 * Edits one purchase line and lays it out in one row or two according to its width. The fields
 * hold plain text, which linha() gathers into a Compras::Linha for the line's own total and for
 * the form. The constructor fills the fields before it connects them; after that a change of
 * quantity or value refreshes the total and emits alterada(). The picker and the removal are only
 * signalled, since the owner of the list of lines carries them out.
 */
#include "compra_linha_widget.h"

#include "compras_campos.h"
#include "core/numero_br.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

CompraLinhaWidget::CompraLinhaWidget(const Compras::Linha& linha, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("linhaCompra"));
    setStyleSheet(QStringLiteral("#linhaCompra { background: #F8FAFC; border: 1px solid #E2E8F0; "
                                 "border-radius: 10px; }"));
    m_grade = new QGridLayout(this);
    m_grade->setContentsMargins(10, 8, 6, 8);
    m_grade->setHorizontalSpacing(8);
    m_grade->setVerticalSpacing(6);
    montarProduto();
    montarValores(linha);
    m_remover = PageParts::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Remover"),
                                      QStringLiteral("removerLinha"), this);
    // Places the blocks for the first time; resizeEvent corrects the choice once the width is
    // known.
    dispor(true);

    definirProduto(linha.produtoId, linha.produtoNome);
    for (QLineEdit* e : {m_quantidade, m_valor})
        connect(e, &QLineEdit::textChanged, this, [this] {
            atualizarTotal();
            emit alterada();
        });
    connect(m_buscar, &QAction::triggered, this, &CompraLinhaWidget::consultar);
    connect(m_remover, &QToolButton::clicked, this, &CompraLinhaWidget::remover);
    // The fields were filled before the connections, so the first total is worked out here.
    atualizarTotal();
}

void CompraLinhaWidget::montarProduto()
{
    m_produto = new QLineEdit(this);
    m_produto->setObjectName(QStringLiteral("produtoLinha"));
    m_produto->setReadOnly(true);
    m_produto->setMinimumHeight(36);
    m_buscar = m_produto->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::TrailingPosition);
    m_buscar->setObjectName(QStringLiteral("consultarLinha"));
    m_buscar->setToolTip(QStringLiteral("Consultar produto"));
    m_erroProduto = ComprasCampos::rotuloErro(this, QStringLiteral("produtoLinhaErro"));
    m_campoProduto = PageParts::labeledField(QString(), m_produto, m_erroProduto, this);
}

void CompraLinhaWidget::montarValores(const Compras::Linha& linha)
{
    m_quantidade =
        ComprasCampos::maiusculo(this, QStringLiteral("quantidadeLinha"), linha.quantidade, &m_erroQuantidade);
    m_quantidade->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_campoQuantidade = PageParts::labeledField(QStringLiteral("Qtd. *"), m_quantidade, m_erroQuantidade, this);
    m_campoQuantidade->setFixedWidth(110);

    m_valor = ComprasCampos::maiusculo(this, QStringLiteral("valorLinha"), linha.valorUnitario, &m_erroValor);
    m_valor->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_campoValor = PageParts::labeledField(QStringLiteral("Valor unit."), m_valor, m_erroValor, this);
    m_campoValor->setFixedWidth(130);

    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("totalLinha"));
    m_total->setMinimumHeight(36);
    m_total->setStyleSheet(QStringLiteral("font-weight: 600;"));
    m_campoTotal = PageParts::labeledField(QStringLiteral("Total"), m_total, nullptr, this);
    m_campoTotal->setFixedWidth(110);
}

Compras::Linha CompraLinhaWidget::linha() const
{
    return {m_produtoId, m_produto->text(), m_quantidade->text(), m_valor->text()};
}

void CompraLinhaWidget::definirProduto(const QString& id, const QString& nome)
{
    // The field shows the name alone; the id kept here is what validar() checks.
    m_produtoId = id;
    m_produto->setText(nome);
    // The product error has no text-change hook of its own, as the other two have, so it is
    // cleared here.
    PageParts::setError(m_erroProduto, QString());
}

void CompraLinhaWidget::assumir(const Compras::Linha& l)
{
    definirProduto(l.produtoId, l.produtoNome);
    // Each setText that changes the text runs the total and alterada() again.
    m_quantidade->setText(l.quantidade);
    m_valor->setText(l.valorUnitario);
}

void CompraLinhaWidget::numerar(int n)
{
    // Takes the first QLabel found in the block for its title; a label placed before it would
    // receive the number instead.
    if (auto* r = m_campoProduto->findChild<QLabel*>())
        r->setText(QStringLiteral("Produto %1 *").arg(n));
}

void CompraLinhaWidget::bloquear(bool bloqueada)
{
    // The product field is read-only in any case, so only its search action needs locking.
    m_buscar->setEnabled(!bloqueada);
    m_quantidade->setReadOnly(bloqueada);
    m_valor->setReadOnly(bloqueada);
    m_quantidade->setEnabled(!bloqueada);
    m_valor->setEnabled(!bloqueada);
    m_remover->setEnabled(!bloqueada);
}

bool CompraLinhaWidget::validar()
{
    bool ok = true;
    if (m_produtoId.isEmpty()) {
        PageParts::setError(m_erroProduto, QStringLiteral("Selecione o produto"));
        ok = false;
    }
    // No early return: all three fields are checked, so their errors show together.
    if (const QString erro = Compras::erroQuantidade(m_quantidade->text(), QStringLiteral("Informe"));
        !erro.isEmpty()) {
        PageParts::setError(m_erroQuantidade, erro);
        ok = false;
    }
    if (const QString erro = NumeroBr::erroDinheiro(m_valor->text(), QStringLiteral("Valor invalido"));
        !erro.isEmpty()) {
        PageParts::setError(m_erroValor, erro);
        ok = false;
    }
    return ok;
}

void CompraLinhaWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // At 559 pixels the line takes two rows, at 560 one.
    dispor(width() >= kLarguraEmLinha);
}

// Wide: the product takes what the fixed fields leave; narrow: the product alone, the figures below it.
void CompraLinhaWidget::dispor(bool emLinha)
{
    // m_emLinha starts true, so without the count test the constructor's dispor(true) would return
    // with an empty grid.
    if (m_grade->count() > 0 && emLinha == m_emLinha)
        return;
    m_emLinha = emLinha;
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_campoProduto, m_campoQuantidade, m_campoValor, m_campoTotal, m_remover})
        m_grade->removeWidget(w);
    // The stretch column differs between the layouts, 0 in one row and 3 in two, and the old one
    // would linger.
    for (int c = 0; c < 5; ++c)
        m_grade->setColumnStretch(c, 0);
    if (emLinha) {
        m_grade->addWidget(m_campoProduto, 0, 0, Qt::AlignTop);
        m_grade->addWidget(m_campoQuantidade, 0, 1, Qt::AlignTop);
        m_grade->addWidget(m_campoValor, 0, 2, Qt::AlignTop);
        m_grade->addWidget(m_campoTotal, 0, 3, Qt::AlignTop);
        m_grade->addWidget(m_remover, 0, 4, Qt::AlignVCenter);
        m_grade->setColumnStretch(0, 1);
    } else {
        // Spans columns 0 to 3, over the three figures and the empty column 3 whose stretch keeps
        // them to the left.
        m_grade->addWidget(m_campoProduto, 0, 0, 1, 4, Qt::AlignTop);
        m_grade->addWidget(m_remover, 0, 4, Qt::AlignVCenter);
        m_grade->addWidget(m_campoQuantidade, 1, 0, Qt::AlignTop);
        m_grade->addWidget(m_campoValor, 1, 1, Qt::AlignTop);
        m_grade->addWidget(m_campoTotal, 1, 2, Qt::AlignTop);
        m_grade->setColumnStretch(3, 1);
    }
}

void CompraLinhaWidget::atualizarTotal()
{
    m_total->setText(NumeroBr::moeda(linha().total()));
}

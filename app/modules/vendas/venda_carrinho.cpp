/*
 * Draws the sale's cart and passes the user's changes to the Carrinho it holds, which decides
 * whether each one stands. A change to the lines (added, removed, another quantity, a whole new
 * cart) ends in montarLinhas, which clears the line widgets and builds them again from the cart. A
 * typed price takes a shorter path: the field's signal updates the cart, that line's total and the
 * sale's total and leaves the widgets in place. Line widgets know their line by its index, so they
 * are right only until the next rebuild.
 */
#include "venda_carrinho.h"

#include "core/numero_br.h"
#include "platform_ui/message_bar.h"
#include "vendas_layout.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

using namespace VendasRegras;

VendaCarrinho::VendaCarrinho(QWidget* parent) : QWidget(parent)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    m_linhas = new QWidget(this);
    auto* ll = new QVBoxLayout(m_linhas);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(8);
    l->addWidget(m_linhas);

    auto* caixaTotal = new QFrame(this);
    caixaTotal->setObjectName(QStringLiteral("caixaTotalVenda"));
    caixaTotal->setStyleSheet(QStringLiteral("QFrame#caixaTotalVenda { background: #EEF2FF; border-radius: 10px; }"));
    auto* lt = new QHBoxLayout(caixaTotal);
    lt->setContentsMargins(12, 10, 12, 10);
    lt->addWidget(PageParts::label(QStringLiteral("Total"), 12, QFont::Bold, QColor(0x0B, 0x17, 0x39), caixaTotal), 1);
    m_total = PageParts::label(moeda(0), 14, QFont::Bold, QColor(0x24, 0x55, 0xE6), caixaTotal);
    m_total->setObjectName(QStringLiteral("totalVenda"));
    lt->addWidget(m_total);
    l->addWidget(caixaTotal);
    // Must come last: montarLinhas fills the layout of m_linhas and ends by writing into m_total,
    // so both have to exist.
    montarLinhas();
}

void VendaCarrinho::setCarrinho(const Carrinho& carrinho)
{
    m_carrinho = carrinho;
    montarLinhas();
}

// Emits no esvaziado, since this is not the user's own removal; a caller that empties the cart
// this way does its own follow-up.
void VendaCarrinho::limpar()
{
    m_carrinho.limpar();
    montarLinhas();
}

// On a refusal the cart has not changed, so the line widgets stay and only the message appears.
bool VendaCarrinho::adicionarProduto(const QJsonObject& row)
{
    const QString recusa = m_carrinho.adicionarProduto(row);
    if (!recusa.isEmpty()) {
        MessageBar::show(recusa);
        return false;
    }
    montarLinhas();
    return true;
}

void VendaCarrinho::adicionarServico(const QJsonObject& row)
{
    m_carrinho.adicionarServico(row);
    montarLinhas();
}

// The line's buttons pass -1 or 1 as the step. A step down can leave the cart empty, so esvaziado
// is checked here as in remover, after the rebuild, when cart and screen agree again.
bool VendaCarrinho::alterarQuantidade(int indice, int passo)
{
    const QString recusa = m_carrinho.alterarQuantidade(indice, passo);
    if (!recusa.isEmpty()) {
        MessageBar::show(recusa);
        return false;
    }
    montarLinhas();
    if (m_carrinho.vazio())
        emit esvaziado();
    return true;
}

void VendaCarrinho::remover(int indice)
{
    m_carrinho.remover(indice);
    montarLinhas();
    if (m_carrinho.vazio())
        emit esvaziado();
}

// Writes into the field and not into the cart: the field's textChanged then does what typing does,
// error and totals included. An index without a field changes nothing, and a text equal to the
// present one sends no signal.
void VendaCarrinho::setPrecoTexto(int indice, const QString& texto)
{
    const auto campos = m_linhas->findChildren<QLineEdit*>(QStringLiteral("precoItemCarrinho"));
    for (QLineEdit* c : campos)
        if (c->property("indice").toInt() == indice)
            c->setText(texto);
}

void VendaCarrinho::setLinhaUnica(bool linhaUnica)
{
    // The page calls this on every resize. Without the early return each one would rebuild the
    // lines and take the focus from a price being typed.
    if (linhaUnica == m_linhaUnica)
        return;
    m_linhaUnica = linhaUnica;
    montarLinhas();
}

void VendaCarrinho::montarLinhas()
{
    auto* l = static_cast<QVBoxLayout*>(m_linhas->layout());
    VendasLayout::limpar(l);
    if (m_carrinho.vazio()) {
        auto* vazio = new QLabel(QStringLiteral("Nenhum produto adicionado."), m_linhas);
        vazio->setObjectName(QStringLiteral("carrinhoVazio"));
        vazio->setAlignment(Qt::AlignCenter);
        vazio->setMinimumHeight(60);
        vazio->setStyleSheet(QStringLiteral("background: #F8FAFC; border-radius: 10px; color: #64748B;"));
        l->addWidget(vazio);
    }
    for (int k = 0; k < m_carrinho.itens().size(); ++k)
        l->addWidget(linha(k, m_linhas));
    atualizarTotal();
}

QWidget* VendaCarrinho::linha(int k, QWidget* parent)
{
    const ItemVenda& item = m_carrinho.itens()[k];
    auto* linha = new QFrame(parent);
    linha->setObjectName(QStringLiteral("linhaCarrinho"));
    linha->setStyleSheet(QStringLiteral("QFrame#linhaCarrinho { border: 1px solid #E2E8F0; border-radius: 10px; }"));
    auto* lv = new QVBoxLayout(linha);
    lv->setContentsMargins(10, 8, 10, 8);
    auto* topo = new QHBoxLayout;
    auto* nome = PageParts::label(item.nome(), 10.5, QFont::Bold, QColor(0x0B, 0x17, 0x39), linha);
    // Lets the name shrink below its text width, so a long one does not widen the card.
    nome->setMinimumWidth(1);
    topo->addWidget(nome, 1);
    auto* excluir = new QToolButton(linha);
    excluir->setObjectName(QStringLiteral("removerItemCarrinho"));
    excluir->setIcon(MaterialIcon::icon(QStringLiteral("delete"), QColor(0xD3, 0x2F, 0x2F)));
    excluir->setAutoRaise(true);
    topo->addWidget(excluir);
    lv->addLayout(topo);

    auto* preco = new QLineEdit(item.precoTexto, linha);
    preco->setObjectName(QStringLiteral("precoItemCarrinho"));
    preco->setProperty("indice", k);
    preco->setMinimumHeight(36);
    auto* prefixo = new QLabel(QStringLiteral("R$ "), preco);
    prefixo->setStyleSheet(QStringLiteral("color: #64748B; background: transparent;"));
    // The prefix is a label laid over the field, so the typed text has to start to its right: a
    // prefix 18 pixels wide gives a left margin of 22. It is not part of the field's text, and the
    // price is read without it.
    preco->setTextMargins(prefixo->sizeHint().width() + 4, 0, 0, 0);
    prefixo->move(8, 9);
    auto* erroPreco = new QLabel(linha);
    erroPreco->setObjectName(QStringLiteral("erroPrecoItem"));
    erroPreco->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    erroPreco->setVisible(false);
    auto* campoPreco = PageParts::labeledField(QStringLiteral("Preço unit."), preco, erroPreco, linha);

    auto* qtd = new QWidget(linha);
    auto* lq = new QHBoxLayout(qtd);
    lq->setContentsMargins(0, 0, 0, 0);
    auto* menos = PageParts::iconButton(QStringLiteral("remove"), QStringLiteral("Diminuir quantidade"),
                                        QStringLiteral("diminuirQuantidade"), qtd);
    auto* valorQtd =
        PageParts::label(NumeroBr::quantidade(item.quantidade), 11, QFont::Bold, QColor(0x0B, 0x17, 0x39), qtd);
    valorQtd->setObjectName(QStringLiteral("quantidadeItem"));
    auto* mais = PageParts::iconButton(QStringLiteral("add"), QStringLiteral("Aumentar quantidade"),
                                       QStringLiteral("aumentarQuantidade"), qtd);
    lq->addWidget(menos);
    lq->addWidget(valorQtd);
    lq->addWidget(mais);
    auto* total = PageParts::label(QStringLiteral("Total: ") + moeda(item.total()), 10, QFont::Bold,
                                   QColor(0x33, 0x41, 0x55), linha);
    total->setObjectName(QStringLiteral("totalItemCarrinho"));
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    total->setWordWrap(true);

    if (m_linhaUnica) {
        auto* r = new QHBoxLayout;
        campoPreco->setFixedWidth(140);
        r->addWidget(campoPreco);
        r->addWidget(qtd);
        r->addWidget(total, 1);
        lv->addLayout(r);
    } else {
        lv->addWidget(campoPreco);
        auto* r = new QHBoxLayout;
        r->addWidget(qtd);
        r->addWidget(total, 1);
        lv->addLayout(r);
    }
    connect(excluir, &QToolButton::clicked, this, [this, k] { remover(k); });
    connect(menos, &QToolButton::clicked, this, [this, k] { alterarQuantidade(k, -1); });
    connect(mais, &QToolButton::clicked, this, [this, k] { alterarQuantidade(k, 1); });
    // Connected after the field got its first text, so building a line does not count as an edit.
    // It updates the labels in place, because a rebuild would replace the field being typed in.
    connect(preco, &QLineEdit::textChanged, this, [this, k, total, erroPreco](const QString& t) {
        if (k >= m_carrinho.itens().size())
            return;
        m_carrinho.setPrecoTexto(k, t);
        const ItemVenda& i = m_carrinho.itens()[k];
        PageParts::setError(erroPreco, i.erroPreco());
        total->setText(QStringLiteral("Total: ") + moeda(i.total()));
        atualizarTotal();
    });
    return linha;
}

void VendaCarrinho::atualizarTotal()
{
    m_total->setText(moeda(m_carrinho.total()));
}

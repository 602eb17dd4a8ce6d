/*
 * Shows what can go into a sale and reports what was chosen; it holds no cart and changes no
 * stock. mostrar stores the lists and flags, and each change of the search text filters those
 * stored lists again without a new load. Each pass clears the list area and builds up to two
 * groups, products before services. Every tile keeps a copy of its row and emits it when its
 * button is pressed.
 */
#include "venda_catalogo.h"

#include "core/numero_br.h"
#include "vendas/core/vendas_regras.h"
#include "vendas_layout.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <cmath>

using namespace VendasRegras;

VendaCatalogo::VendaCatalogo(QWidget* parent) : QWidget(parent)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    m_busca = new QLineEdit(this);
    m_busca->setObjectName(QStringLiteral("buscaCatalogo"));
    m_busca->setPlaceholderText(QStringLiteral("Buscar item do catálogo..."));
    m_busca->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    m_busca->setMinimumHeight(38);
    new UpperCaseTextEditingController(m_busca);
    l->addWidget(m_busca);
    m_lista = new QWidget(this);
    auto* lc = new QVBoxLayout(m_lista);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(8);
    l->addWidget(m_lista);
    connect(m_busca, &QLineEdit::textChanged, this, [this] { montarLista(); });
}

// The search text is left alone, so rows that arrive with new stock are filtered by what the user
// has already typed.
void VendaCatalogo::mostrar(const QList<QJsonObject>& produtos, const QList<QJsonObject>& servicos,
                            const QJsonObject& flags)
{
    m_produtos = produtos;
    m_servicos = servicos;
    m_flags = flags;
    montarLista();
}

void VendaCatalogo::limparBusca()
{
    // Clearing a filled field fires textChanged, which rebuilds the list; on an empty field
    // nothing happens, as the list already shows everything.
    m_busca->clear();
}

void VendaCatalogo::montarLista()
{
    auto* l = static_cast<QVBoxLayout*>(m_lista->layout());
    VendasLayout::limpar(l);
    const bool produtos = flag(m_flags, QStringLiteral("permitirProdutos"));
    const bool servicos = flag(m_flags, QStringLiteral("permitirServicos"));
    // With both kinds switched off there is nothing to search, so one notice takes the place of
    // both groups.
    if (!produtos && !servicos) {
        auto* t = new QLabel(QStringLiteral("Nenhum tipo de item foi habilitado."), m_lista);
        t->setObjectName(QStringLiteral("catalogoDesabilitado"));
        l->addWidget(t);
        return;
    }
    // The last argument asks for a heading. A group gets one only when the other kind is enabled
    // too, since a single kind needs no telling apart.
    if (produtos)
        montarGrupo(produtosFiltrados(m_produtos, m_busca->text()), true, servicos);
    if (servicos)
        montarGrupo(servicosFiltrados(m_servicos, m_busca->text()), false, produtos);
}

void VendaCatalogo::montarGrupo(const QList<QJsonObject>& itens, bool produto, bool comTitulo)
{
    auto* l = static_cast<QVBoxLayout*>(m_lista->layout());
    if (comTitulo)
        l->addWidget(PageParts::label(produto ? QStringLiteral("Produtos") : QStringLiteral("Serviços"), 12,
                                      QFont::Bold, QColor(0x33, 0x41, 0x55), m_lista));
    // Returns before the scroll box is made: with no items its height would be 0 and the user
    // would see neither rows nor a reason.
    if (itens.isEmpty()) {
        auto* t = new QLabel(produto ? QStringLiteral("Nenhum produto encontrado.")
                                     : QStringLiteral("Nenhum serviço encontrado."),
                             m_lista);
        t->setObjectName(produto ? QStringLiteral("semProdutos") : QStringLiteral("semServicos"));
        l->addWidget(t);
        return;
    }
    // Three items show; more scroll inside the box.
    auto* caixa = new QScrollArea(m_lista);
    caixa->setObjectName(produto ? QStringLiteral("listaProdutos") : QStringLiteral("listaServicos"));
    caixa->setFrameShape(QFrame::NoFrame);
    caixa->setWidgetResizable(true);
    caixa->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    caixa->setVerticalScrollBarPolicy(itens.size() > 3 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The height counts whole tiles: 2 items give 2 x 77 = 154 pixels, and 5 items give 3 x 77 =
    // 231 with the scroll bar on. This holds only while tiles have the fixed height kAlturaItem
    // and the inner layout has no margins or spacing.
    caixa->setFixedHeight(static_cast<int>(std::min<qsizetype>(itens.size(), 3)) * kAlturaItem);
    auto* dentro = new QWidget(caixa);
    auto* ld = new QVBoxLayout(dentro);
    ld->setContentsMargins(0, 0, 0, 0);
    ld->setSpacing(0);
    for (const QJsonObject& row : itens)
        ld->addWidget(tile(row, produto, dentro));
    caixa->setWidget(dentro);
    l->addWidget(caixa);
}

QWidget* VendaCatalogo::tile(const QJsonObject& row, bool produto, QWidget* parent)
{
    auto* tile = new QFrame(parent);
    tile->setObjectName(produto ? QStringLiteral("tileProduto") : QStringLiteral("tileServico"));
    tile->setFixedHeight(kAlturaItem);
    // The selector names this frame, so the bottom border is not inherited by the labels inside
    // it.
    tile->setStyleSheet(QStringLiteral("QFrame#%1 { border-bottom: 1px solid #EEF2F7; }").arg(tile->objectName()));
    auto* lt = new QHBoxLayout(tile);
    lt->setContentsMargins(6, 6, 6, 6);
    auto* icone = new QLabel(tile);
    icone->setPixmap(
        MaterialIcon::icon(produto ? QStringLiteral("inventory_2") : QStringLiteral("build"), QColor(0x24, 0x55, 0xE6))
            .pixmap(24, 24));
    lt->addWidget(icone);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    const QJsonValue nomeV = row.value(QStringLiteral("nome"));
    // The generic name stands in only when the name is missing or not text; an empty text stays
    // empty.
    const QString nome =
        nomeV.isString() ? nomeV.toString() : (produto ? QStringLiteral("Produto") : QStringLiteral("Serviço"));
    auto* n = PageParts::label(nome, 10.5, QFont::Bold, QColor(0x0B, 0x17, 0x39), tile);
    n->setObjectName(QStringLiteral("nomeItemCatalogo"));
    n->setMinimumWidth(1);
    textos->addWidget(n);
    QString info;
    if (produto) {
        QStringList partes;
        const QString codigo = row.value(QStringLiteral("codigo_interno")).toString().trimmed();
        // A code that is missing, blank or not text is left out together with its separator, so
        // the line then starts at the price.
        if (!codigo.isEmpty())
            partes << QStringLiteral("Cód.: ") + codigo;
        partes << QStringLiteral("Venda: ") + moeda(NumeroBr::valor(row.value(QStringLiteral("preco_venda"))));
        // As stored: 0,5 rounded up to 1 would offer a unit that is not there.
        partes << QStringLiteral("Estoque: ") +
                      NumeroBr::quantidade(NumeroBr::valor(row.value(QStringLiteral("estoque_atual"))));
        info = partes.join(QStringLiteral("  |  "));
    } else {
        info = QStringLiteral("Valor: ") + moeda(NumeroBr::valor(row.value(QStringLiteral("valor_padrao"))));
    }
    auto* i = PageParts::label(info, 9, QFont::Normal, QColor(0x64, 0x74, 0x8B), tile);
    i->setObjectName(QStringLiteral("infoItemCatalogo"));
    i->setMinimumWidth(1);
    textos->addWidget(i);
    lt->addLayout(textos, 1);
    auto* add = new QPushButton(MaterialIcon::icon(QStringLiteral("add")), QStringLiteral("Adicionar"), tile);
    add->setObjectName(QStringLiteral("adicionarItem"));
    lt->addWidget(add);
    // The row is captured by value: the tile emits the row it was drawn from, with the stock it
    // shows, even if the stored lists have been replaced since.
    connect(add, &QPushButton::clicked, this, [this, row, produto] {
        if (produto)
            emit produtoEscolhido(row);
        else
            emit servicoEscolhido(row);
    });
    return tile;
}

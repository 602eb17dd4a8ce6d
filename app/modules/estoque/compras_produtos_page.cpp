/*
 * Shows the product purchases list by filling a CatalogoPage configuration with callbacks that
 * lead back to the page. The supporting reads fill three arrays kept on the page, which give rows
 * their supplier names and back the lists handed to the form and the picker. Opening a purchase
 * runs a coroutine that reads the stored lines first, then shows a CompraForm and turns an
 * accepted result into the success text. A product made on the spot is merged into the same
 * product array, so later lookups find it too.
 */
#include "compras_produtos_page.h"

#include "compras_form.h"
#include "core/texto_json.h"
#include "estoque/core/compras_regras.h"
#include "estoque/core/compras_service.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/message_bar.h"
#include "widgets/page_parts.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

// Called from the constructor's initializer list, before the base class and the member arrays
// exist. `page` may therefore only be captured here, not used; the lambdas use it and must run
// after construction.
CatalogoPage::Config ComprasProdutosPage::configurar(ComprasProdutosPage* page)
{
    CatalogoPage::Config c;
    c.nome = QStringLiteral("compras");
    c.tabela = QStringLiteral("compras_produtos");
    c.ordens = {{QStringLiteral("data_compra"), false}, {QStringLiteral("created_at"), false}};
    c.dicaBusca = QStringLiteral("Buscar por fornecedor, documento, status, data ou valor...");
    c.rotuloNovo = QStringLiteral("Nova compra");
    c.dicaTutorial = QStringLiteral("Tutorial de compras");
    c.textoVazio = QStringLiteral("Nenhuma compra encontrada.");
    c.erroCarregar = QStringLiteral("Erro ao carregar compras: ");
    c.iconeLinha = QStringLiteral("shopping_cart");
    c.avatarCheio = true;
    c.corLinha = [](const QJsonObject& r) { return Compras::statusCor(r.value(QStringLiteral("status"))); };
    c.titulo = [page](const QJsonObject& r) { return page->nomeFornecedor(r.value(QStringLiteral("fornecedor_id"))); };
    c.subtitulo = [page](const QJsonObject& r) {
        return Compras::linhaSecundaria(r, page->nomeFornecedor(r.value(QStringLiteral("fornecedor_id"))));
    };
    c.corresponde = [page](const QJsonObject& r, const QString& busca) {
        return Compras::corresponde(r, page->nomeFornecedor(r.value(QStringLiteral("fornecedor_id"))), busca);
    };
    c.acoesEmMenu = true;
    // Built anew for each row because the switch action depends on the row's own state.
    c.acoes = [page](const QJsonObject& r) {
        return QList<CatalogoPage::Acao>{page->acaoEditar(), page->acaoAlternar(r), page->acaoExcluir()};
    };
    c.aoTocar = [page](const QJsonObject& r) { page->abrirFormulario(r); };
    c.passosTutorial = ComprasProdutosPage::tutorial();
    c.tituloTutorial = QStringLiteral("Como registrar uma compra de produtos");
    c.chaveTutorial = QStringLiteral("compra_produtos");
    c.exclusao = CatalogoPage::Exclusao{QStringLiteral("Excluir compra"),
                                        QStringLiteral("Tem certeza que deseja excluir esta compra?"),
                                        QStringLiteral("Compra excluida com sucesso."),
                                        QStringLiteral("Erro ao excluir compra: "),
                                        {},
                                        true,
                                        &Compras::recusaExclusao};
    c.leiturasExtras = &ComprasService::leiturasApoio;
    // The positions follow the order in which ComprasService::leiturasApoio pushes its reads, so a
    // change there must be made here too. value() gives an empty array for a missing position
    // instead of failing.
    c.extras = [page](const QList<QJsonArray>& r) {
        page->m_fornecedores = r.value(0);
        page->m_produtos = r.value(1);
        page->m_categorias = r.value(2);
    };
    // The purchase is moved into a by-value parameter, so the coroutine owns it for as long as it
    // waits.
    c.formulario = [page](QWidget*, QString, std::optional<QJsonObject> compra, bool) {
        return page->formulario(std::move(compra));
    };
    return c;
}

QList<AppTutorialStep> ComprasProdutosPage::tutorial()
{
    return {
        {QStringLiteral("Fornecedor e documento"),
         QStringLiteral("Escolha o fornecedor e informe o número da nota/documento da compra."),
         QStringLiteral("local_shipping"),
         {}},
        {QStringLiteral("Pagamento e datas"),
         QStringLiteral("Defina se é à vista ou faturada/parcelada, o número de parcelas, o primeiro vencimento e as "
                        "datas da compra e do recebimento."),
         QStringLiteral("event"),
         {}},
        {QStringLiteral("Produtos da compra"),
         QStringLiteral("Use \"Consultar produto\" para buscar itens do catálogo ou \"Novo produto\" para cadastrar um "
                        "na hora. Informe quantidade e valor de custo."),
         QStringLiteral("inventory_2"),
         {}},
        {QStringLiteral("Status e salvar"),
         QStringLiteral("Ao marcar como \"Recebida\", os produtos entram no estoque e o custo é atualizado. A compra "
                        "vira conta(s) a pagar no financeiro."),
         QStringLiteral("save"),
         QStringLiteral("Depois de dar entrada no estoque, os itens não podem mais ser alterados.")},
    };
}

ComprasProdutosPage::ComprasProdutosPage(QWidget* parent) : CatalogoPage(configurar(this), parent) {}

QString ComprasProdutosPage::nomeFornecedor(const QJsonValue& id) const
{
    return Compras::nomeFornecedor(m_fornecedores, id);
}

// An empty id never matches, not even a product whose own id reads as empty. An unknown id gives
// empty text.
QString ComprasProdutosPage::nomeProduto(const QString& id) const
{
    for (const QJsonValue& v : m_produtos) {
        const QJsonObject p = v.toObject();
        if (!id.isEmpty() && textoDe(p.value(QStringLiteral("id"))) == id)
            return textoDe(p.value(QStringLiteral("nome")));
    }
    return {};
}

// The array is copied to a list, sorted and rebuilt whole. Nothing checks for a repeated id, so
// adding the same product twice lists it twice.
void ComprasProdutosPage::adicionarProduto(const QJsonObject& produto)
{
    QList<QJsonObject> lista;
    for (const QJsonValue& v : m_produtos)
        lista.append(v.toObject());
    lista.append(produto);
    // Being stable and having the new product last, the sort places it after existing products of
    // the same name.
    std::stable_sort(lista.begin(), lista.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return textoDe(a.value(QStringLiteral("nome"))) < textoDe(b.value(QStringLiteral("nome")));
    });
    m_produtos = QJsonArray();
    for (const QJsonObject& p : lista)
        m_produtos.append(p);
}

// The text returned is the success message. Nothing is returned when the lines cannot be read, the
// form is not accepted or the page goes away.
QCoro::Task<std::optional<QString>> ComprasProdutosPage::formulario(std::optional<QJsonObject> compra)
{
    // The page can be destroyed during either wait, so `self` is checked after each one before
    // members are used.
    QPointer<ComprasProdutosPage> self(this);
    QJsonArray itens;
    if (compra) {
        // A purchase whose lines cannot be read does not open: saved empty, it would lose them.
        QString erro;
        try {
            itens = co_await ComprasService::itens(textoDe(compra->value(QStringLiteral("id"))));
        } catch (const std::exception& e) {
            erro = PageParts::errorText(e);
        }
        // Comes before the error check because the message, too, belongs to a page that is still
        // there.
        if (!self)
            co_return std::nullopt;
        if (!erro.isEmpty()) {
            MessageBar::show(QStringLiteral("Erro ao carregar itens da compra: ") + erro);
            co_return std::nullopt;
        }
    }
    QPointer<CompraForm> form = new CompraForm(this, compra, itens);
    // Runs on every way out from here. The QPointer skips a form already destroyed, and
    // deleteLater leaves the form alive until the event loop, since this coroutine may be resumed
    // from one of the form's own signals.
    const auto descartar = qScopeGuard([form] {
        if (form)
            form->deleteLater();
    });
    // open() returns at once, so the signal goes out with the dialog already showing and before
    // the wait begins.
    form->open();
    emit formularioAberto(form);
    const int r = co_await DialogWait::finished(form.data());
    if (!self || r != QDialog::Accepted)
        co_return std::nullopt;
    co_return compra ? QStringLiteral("Compra atualizada com sucesso.")
                     : QStringLiteral("Compra cadastrada com sucesso.");
}

/*
 * Runs the dialogs through which an order gains an item line or a new customer. Picking starts
 * with a searchable catalogue; a clicked row opens a second dialog for quantity, price and note,
 * and the JSON line built there goes to the caller's callback before the picker closes. Products
 * and services share both dialogs, with a bool choosing the labels, the JSON keys and the extra
 * stock and cost parts. The dialogs are opened without blocking and awaited in coroutines, so
 * widgets can be destroyed during a wait; that is why dialogs are held by QPointer and released by
 * scope guards.
 */
#include "ordem_servico_itens.h"

#include "core/form_config_service.h"
#include "core/numero_br.h"
#include "core/texto_json.h"
#include "novo_cliente_dialog.h"
#include "ordens/core/ordem_servico_filtro.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

// The stock column of a product's row: what stock can still give (what it holds when that was not read), red
// when one or fewer remain.
QVBoxLayout* colunaEstoque(QWidget* w, const QJsonObject& o)
{
    // The presence of the key decides, not its value: a row with `disponivel` at 0 still shows 0
    // as available and does not fall back to `estoque_atual`.
    const bool disponivel = o.contains(QStringLiteral("disponivel"));
    const QJsonValue est = o.value(disponivel ? QStringLiteral("disponivel") : QStringLiteral("estoque_atual"));
    const double qtd = NumeroBr::valor(est);
    auto* eb = new QVBoxLayout;
    eb->setSpacing(0);
    auto* el = new QLabel(disponivel ? QStringLiteral("Disponível") : QStringLiteral("Estoque"), w);
    el->setObjectName(QStringLiteral("rotuloEstoque"));
    el->setStyleSheet(QStringLiteral("color: #64748B; font-size: 8pt;"));
    auto* ev = new QLabel(NumeroBr::quantidade(qtd), w);
    ev->setObjectName(QStringLiteral("estoqueProduto"));
    // Only a real JSON number can turn the figure red. A missing or null stock value stays grey,
    // so an unknown stock is not shown as a low one.
    const bool baixo = est.isDouble() && qtd <= 1;
    ev->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;").arg(baixo ? "#DC2626" : "#334155"));
    eb->addWidget(el, 0, Qt::AlignRight);
    eb->addWidget(ev, 0, Qt::AlignRight);
    return eb;
}

// One row of the picker: the name, the code and price below it, a product's stock and an arrow.
void adicionarItemCatalogo(QListWidget* lista, const QJsonObject& o, bool produtos)
{
    auto* item = new QListWidgetItem(lista);
    // The row carries its whole catalogue object. After a search the row numbers no longer match
    // the positions in the catalogue array, so the click handler reads the object from here.
    item->setData(Qt::UserRole, o);
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(8, 6, 8, 6);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    QString nome = textoDe(o, "nome");
    if (nome.isEmpty())
        nome = produtos ? QStringLiteral("Produto") : QStringLiteral("Servico");
    auto* t = new QLabel(nome, w);
    t->setStyleSheet(QStringLiteral("font-weight: 600;"));
    QStringList partes;
    if (produtos) {
        const QString cod = textoDe(o, "codigo_interno").trimmed();
        if (!cod.isEmpty())
            partes.append(QStringLiteral("Cód.: ") + cod);
        partes.append(QStringLiteral("Preco: ") +
                      NumeroBr::moeda(NumeroBr::valor(o.value(QStringLiteral("preco_venda")))));
    } else {
        partes.append(QStringLiteral("Preco: ") +
                      NumeroBr::moeda(NumeroBr::valor(o.value(QStringLiteral("valor_padrao")))));
    }
    auto* s = new QLabel(partes.join(QStringLiteral("  |  ")), w);
    s->setStyleSheet(QStringLiteral("color: #64748B;"));
    textos->addWidget(t);
    textos->addWidget(s);
    row->addLayout(textos, 1);
    if (produtos)
        row->addLayout(colunaEstoque(w, o));
    auto* seta = new QLabel(w);
    seta->setPixmap(MaterialIcon::icon(QStringLiteral("arrow_forward"), QColor(0x94, 0xA3, 0xB8), 18).pixmap(18, 18));
    row->addWidget(seta);
    // The list does not take a row's height from its item widget, so the hint is copied to the
    // item, and only once the labels are in the layout and can be measured.
    item->setSizeHint(w->sizeHint());
    lista->setItemWidget(item, w);
}

// A tapped row asks for the line's details; the picker closes once the line is added, and stays when cancelled.
void aoEscolher(QDialog* dialog, QListWidget* lista, bool produtos, std::function<void(QJsonObject)> adicionar)
{
    // The dialog is the connection's context, so the handler is dropped with it. The connection is
    // on the list, not on its rows, so it goes on working after each search refills them.
    QObject::connect(lista, &QListWidget::itemClicked, dialog,
                     [dialog, produtos, adicionar](QListWidgetItem* item) -> QCoro::Task<void> {
                         // Copies first: the slot holding the captures may go with the dialog while the line dialog is
                         // open.
                         QPointer<QDialog> d(dialog);
                         const auto add = adicionar;
                         const QJsonObject o = item->data(Qt::UserRole).toJsonObject();
                         // Not a ?: of the two awaits: GCC 12 destroys its result twice.
                         std::optional<QJsonObject> linha;
                         if (produtos)
                             linha = co_await OrdemServicoItens::detalheProduto(dialog, o);
                         else
                             linha = co_await OrdemServicoItens::detalheServico(dialog, o);
                         if (!linha)
                             co_return; // cancelled: the picker stays with its search
                         add(*linha);
                         // The picker may have been destroyed while the line dialog was awaited;
                         // the QPointer is then null and there is nothing to close.
                         if (d)
                             d->accept();
                     });
}

// The catalogue picker: a search over `nome` (as typed, no accent folding) and the rows in catalogue order.
QCoro::Task<void> seletor(QWidget* parent, QJsonArray linhas, bool produtos, std::function<void(QJsonObject)> adicionar)
{
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(produtos ? QStringLiteral("seletorProduto") : QStringLiteral("seletorServico"));
    // Runs on every way out of the coroutine. If the parent was destroyed first it took the dialog
    // along, the QPointer reads null and no second delete is made; deleteLater leaves the deletion
    // to the event loop, after any handler still running.
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    dialog->setWindowTitle(produtos ? QStringLiteral("Consultar Produto") : QStringLiteral("Consultar Servico"));
    dialog->setMaximumSize(640, 700);
    dialog->resize(560, 600);
    auto* layout = ThemedDialog::outerLayout(dialog);
    auto* alca = new QFrame(dialog);
    alca->setFixedSize(40, 4);
    alca->setStyleSheet(QStringLiteral("background: #CBD5E1; border-radius: 2px;"));
    layout->addWidget(alca, 0, Qt::AlignHCenter);
    layout->addWidget(
        ThemedDialog::titleBar(dialog->windowTitle(), dialog, MaterialIcon::icon(QStringLiteral("close"))));
    auto* busca = new QLineEdit(dialog);
    busca->setObjectName(QStringLiteral("buscaCatalogo"));
    busca->setPlaceholderText(produtos ? QStringLiteral("Digite o nome do produto...")
                                       : QStringLiteral("Digite o nome do Servico..."));
    busca->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    layout->addWidget(busca);
    auto* lista = new QListWidget(dialog);
    lista->setObjectName(QStringLiteral("listaCatalogo"));
    lista->setStyleSheet(QStringLiteral("QListWidget::item { border-bottom: 1px solid #EEF2F7; }"));
    layout->addWidget(lista, 1);
    auto* vazio =
        new QLabel(produtos ? QStringLiteral("Nenhum produto encontrado.") : QStringLiteral("Nenhum Servico."), dialog);
    vazio->setObjectName(QStringLiteral("catalogoVazio"));
    vazio->setAlignment(Qt::AlignCenter);
    layout->addWidget(vazio, 1);

    // Captures by value, since the copy held by the connection runs on each keystroke while this
    // coroutine is suspended. Every call rebuilds the list from the full `linhas`, so deleting
    // letters brings rows back. An empty term is contained in any name and shows the whole
    // catalogue; "FILTRO" and "filtro" find the same rows because both sides are lowered.
    auto preencher = [=](const QString& texto) {
        lista->clear();
        const QString termo = texto.toLower();
        for (const QJsonValue& v : linhas) {
            const QJsonObject o = v.toObject();
            if (textoDe(o, "nome").toLower().contains(termo))
                adicionarItemCatalogo(lista, o, produtos);
        }
        // The list and the empty notice share the same space in the layout, and exactly one of
        // them is shown.
        lista->setVisible(lista->count() > 0);
        vazio->setVisible(lista->count() == 0);
    };
    // Filled once by hand, because textChanged is not emitted until the user types.
    preencher(QString());
    QObject::connect(busca, &QLineEdit::textChanged, dialog, preencher);
    aoEscolher(dialog, lista, produtos, std::move(adicionar));
    // open() returns at once; the await below is what keeps this coroutine, and with it the scope
    // guard, alive until the dialog ends.
    dialog->open();
    co_await DialogWait::finished(dialog.data());
}

// A number field and the label that shows its error. Both widgets belong to the dialog, so copies
// of this pair are cheap but must not be used after the dialog is gone.
struct CampoNumero
{
    QLineEdit* edit;
    QLabel* erro;
};

// Quantity: a number above 0. Price and cost: money, to the cent (pre-filled so); empty counts 0, otherwise not
// below 0.
enum class Campo { Quantidade, Preco, Custo };

// What is wrong with the text typed in such a field; empty when it reads.
QString motivoCampo(const QString& texto, Campo tipo)
{
    // Quantities have their own rule and messages; price and cost share the money rules below.
    if (tipo == Campo::Quantidade)
        return NumeroBr::erroQuantidade(texto);
    const NumeroBr::Leitura l = NumeroBr::lerDinheiro(texto);
    // The reader's own reason is preferred, and the general text is used only when it gives none.
    if (l.invalido())
        return l.motivo.isEmpty() ? QStringLiteral("Valor invalido. Use numeros, como 150 ou 1.234,56.") : l.motivo;
    if (l.valor < 0)
        return QStringLiteral("O valor nao pode ser negativo.");
    return {};
}

// Adds one labelled field to the grid. Each field takes two grid rows, the input and its error
// below it: `linha` 1 uses rows 2 and 3.
CampoNumero campoNumero(QWidget* parent, QGridLayout* grid, int linha, const QString& rotulo, const QString& nome,
                        const QString& valor, Campo tipo)
{
    auto* l = new QLabel(rotulo, parent);
    auto* e = new QLineEdit(parent);
    e->setObjectName(nome);
    e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    new UpperCaseTextEditingController(e, valor);
    auto* erro = PageParts::errorLabel(parent, QStringLiteral("erro_") + nome);
    grid->addWidget(l, linha * 2, 0);
    grid->addWidget(e, linha * 2, 1);
    grid->addWidget(erro, linha * 2 + 1, 1);
    // Uses the same test as lerCampo, so what counts as valid while typing and on "Adicionar"
    // cannot differ.
    PageParts::limparErroQuandoValido(e, erro, [tipo](const QString& t) { return motivoCampo(t, tipo).isEmpty(); });
    return {e, erro};
}

// Reads the field into `saida` and passes the outcome to its error label. `saida` is written even
// when the text is refused, so the caller must go by the returned bool and not by the number.
bool lerCampo(const CampoNumero& c, Campo tipo, double* saida)
{
    const QString msg = motivoCampo(c.edit->text(), tipo);
    PageParts::setError(c.erro, msg);
    *saida =
        (tipo == Campo::Quantidade ? NumeroBr::lerQuantidade(c.edit->text()) : NumeroBr::lerDinheiro(c.edit->text()))
            .ou(0);
    return msg.isEmpty();
}

// The text a money field starts with. A zero or absent price gives an empty field instead of a
// zero to be erased first; since empty money counts as 0, leaving it untouched still yields 0.
QString precoInicial(const QJsonValue& v)
{
    const double d = NumeroBr::valor(v);
    return d == 0 ? QString() : NumeroBr::decimais(d, 2);
}

// The line dialog for both kinds of item. It returns the finished line, or nothing when the dialog
// is cancelled or closed. `item` is taken by value because it must outlive the wait.
QCoro::Task<std::optional<QJsonObject>> detalhe(QWidget* parent, QJsonObject item, bool produto)
{
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(produto ? QStringLiteral("detalheProduto") : QStringLiteral("detalheServico"));
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    QString nome = textoDe(item, "nome");
    if (nome.isEmpty())
        nome = produto ? QStringLiteral("Produto") : QStringLiteral("Servico");
    dialog->setWindowTitle(nome);
    dialog->setMinimumWidth(380);
    auto* layout = ThemedDialog::outerLayout(dialog);
    layout->addWidget(ThemedDialog::titleBar(nome, dialog, MaterialIcon::icon(QStringLiteral("close"))));
    auto* grid = new QGridLayout;
    const CampoNumero qtd = campoNumero(dialog, grid, 0, QStringLiteral("Quantidade"),
                                        QStringLiteral("campoQuantidade"), QStringLiteral("1"), Campo::Quantidade);
    const CampoNumero preco =
        campoNumero(dialog, grid, 1, produto ? QStringLiteral("Preco") : QStringLiteral("Valor unitário"),
                    QStringLiteral("campoValorUnitario"),
                    precoInicial(item.value(produto ? QStringLiteral("preco_venda") : QStringLiteral("valor_padrao"))),
                    Campo::Preco);
    // Services have no cost, so the optional stays empty and the handler below skips both the
    // check and the cost keys.
    std::optional<CampoNumero> custo;
    if (produto)
        custo = campoNumero(dialog, grid, 2, QStringLiteral("Custo unitário"), QStringLiteral("campoCustoUnitario"),
                            precoInicial(item.value(QStringLiteral("custo"))), Campo::Custo);
    auto* obs = new QLineEdit(dialog);
    obs->setObjectName(QStringLiteral("campoObservacao"));
    new UpperCaseTextEditingController(obs);
    // Row 6 is the first one free after three number fields of two rows each (0 to 5). For a
    // service rows 4 and 5 are simply left empty.
    grid->addWidget(new QLabel(QStringLiteral("Observacao"), dialog), 6, 0);
    grid->addWidget(obs, 6, 1);
    layout->addLayout(grid);
    auto* botoes = ThemedDialog::makeButtonRow();
    auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), dialog);
    Theme::markOutlined(cancelar);
    auto* adicionar = new QPushButton(QStringLiteral("Adicionar"), dialog);
    adicionar->setObjectName(QStringLiteral("adicionarItem"));
    Theme::markPrimary(adicionar);
    adicionar->setDefault(true);
    botoes->addWidget(cancelar);
    botoes->addWidget(adicionar);
    layout->addLayout(botoes);
    // Shared between the click handler, which fills it, and this coroutine, which reads it after
    // the wait. It does not depend on the dialog still existing, and it stays empty unless a valid
    // line was confirmed.
    auto resultado = std::make_shared<std::optional<QJsonObject>>();
    QObject::connect(cancelar, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(adicionar, &QPushButton::clicked, dialog, [=] {
        double q = 0, u = 0, c = 0;
        bool ok = lerCampo(qtd, Campo::Quantidade, &q);
        // lerCampo stands before `&& ok` on purpose: the other way round, a bad quantity would
        // skip this call and the price's error would not show until the next attempt.
        ok = lerCampo(preco, Campo::Preco, &u) && ok;
        if (custo)
            ok = lerCampo(*custo, Campo::Custo, &c) && ok;
        if (!ok)
            return;
        // As the order stores them: the quantity to the thousandth, the line to the cent.
        q = std::round(q * 1000) / 1000;
        // The total below uses the rounded quantity, so it agrees with the quantity kept in the
        // line: 0.3333 becomes 0.333, and at 100.00 each the line is 33.30, not 33.33.
        const QString nota = obs->text().trimmed();
        QJsonObject linha;
        linha.insert(produto ? QStringLiteral("produto_id") : QStringLiteral("servico_id"),
                     item.value(QStringLiteral("id")));
        linha.insert(QStringLiteral("descricao"), nome);
        linha.insert(QStringLiteral("quantidade"), q);
        linha.insert(QStringLiteral("valor_unitario"), u);
        linha.insert(QStringLiteral("valor_total"), NumeroBr::totalLinha(q, u));
        if (produto) {
            linha.insert(QStringLiteral("custo_unitario"), c);
            linha.insert(QStringLiteral("custo_total"), q * c);
        }
        // An empty note is stored as JSON null, not as an empty string; the key is present either
        // way.
        linha.insert(QStringLiteral("observacao"), nota.isEmpty() ? QJsonValue() : QJsonValue(nota));
        *resultado = linha;
        // Comes after the result is set, because accepting ends the wait and the coroutine then
        // reads that result.
        dialog->accept();
    });
    dialog->open();
    co_await DialogWait::finished(dialog.data());
    co_return *resultado;
}

} // namespace

namespace OrdemServicoItens {

// The arguments are taken by value: the task stays suspended while the picker is open, when the
// caller's own objects may already be gone.
QCoro::Task<void> abrirSeletorServico(QWidget* parent, QJsonArray servicos, std::function<void(QJsonObject)> adicionar)
{
    co_await seletor(parent, std::move(servicos), false, std::move(adicionar));
}

QCoro::Task<void> abrirSeletorProduto(QWidget* parent, QJsonArray produtos, std::function<void(QJsonObject)> adicionar)
{
    co_await seletor(parent, std::move(produtos), true, std::move(adicionar));
}

// The line dialog alone, without the picker; aoEscolher calls it for a tapped service. The result
// is empty when cancelled.
QCoro::Task<std::optional<QJsonObject>> detalheServico(QWidget* parent, QJsonObject servico)
{
    co_return co_await detalhe(parent, std::move(servico), false);
}

QCoro::Task<std::optional<QJsonObject>> detalheProduto(QWidget* parent, QJsonObject produto)
{
    co_return co_await detalhe(parent, std::move(produto), true);
}

// Two waits, each followed by a check: the parent can vanish while the field configuration loads,
// and the dialog can vanish while it is open. Either case counts as closed without saving.
QCoro::Task<std::optional<QJsonObject>> novoCliente(QWidget* parent, QString empresaId)
{
    QPointer<QWidget> pai(parent);
    const QJsonObject campos = co_await FormConfigService::load(QStringLiteral("clientes"));
    if (!pai)
        co_return std::nullopt;
    QPointer<NovoClienteDialog> dialog = new NovoClienteDialog(parent, campos, std::move(empresaId));
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    dialog->open();
    co_await DialogWait::finished(dialog.data());
    if (!dialog)
        co_return std::nullopt;
    // The result is read before the scope guard runs, so the dialog still exists at this point.
    co_return dialog->salvo();
}

} // namespace OrdemServicoItens

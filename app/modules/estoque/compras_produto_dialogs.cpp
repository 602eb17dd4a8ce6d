/*
 * Runs the dialogs that give a purchase line its product: a searchable picker, a quantity and
 * value prompt, and a short form that creates a product. The public functions are coroutines that
 * open a dialog without blocking, wait for it to finish and return an optional that stays empty on
 * cancel. Button handlers put the result in shared state first and then accept the dialog, because
 * accepting is what lets the waiting coroutine read it. The picker leads to the prompt, directly
 * or after the short form, and closes once the prompt returns a line. Dialogs and the page are
 * held by QPointer and tested again after waits, since they can be destroyed meanwhile.
 */
#include "compras_produto_dialogs.h"

#include "compras_campos.h"
#include "compras_produtos_page.h"
#include "core/numero_br.h"
#include "core/texto_json.h"
#include "estoque/core/compras_service.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/theme_buttons.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QComboBox>
#include <QCoro/QCoroTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QToolButton>

#include <array>
#include <functional>
#include <memory>

namespace ComprasProdutoDialogs {

namespace {

// A dialog whose save, while it runs, keeps it open (Escape and the close button wait).
class DialogoComSalvamento final : public ThemedDialog
{
public:
    using ThemedDialog::ThemedDialog;
    // Set by salvarProduto just before its service call and cleared once the answer is in; while
    // true, reject() does nothing.
    bool salvando = false;
    void reject() override
    {
        // Only the cancelling path is held back: accept() does not pass through here, so a
        // finished save can still close the dialog.
        if (!salvando)
            ThemedDialog::reject();
    }
};

// Used for the list, the prompt's title and the stored line, so a product with no name reads
// "Produto" in all of them.
QString nomeProduto(const QJsonObject& produto)
{
    const QString nome = textoDe(produto.value(QStringLiteral("nome")));
    return nome.isEmpty() ? QStringLiteral("Produto") : nome;
}

} // namespace

// Asks for quantity and unit value and returns the line, or nothing if the dialog is cancelled.
// `atual` supplies the starting values when a line is being changed. The arguments are taken by
// value so that they live in the coroutine while it waits.
QCoro::Task<std::optional<Compras::Linha>> detalhe(QWidget* parent, QJsonObject produto,
                                                   std::optional<Compras::Linha> atual)
{
    QPointer<ThemedDialog> dialog = new ThemedDialog(nomeProduto(produto), parent);
    dialog->setObjectName(QStringLiteral("detalheProdutoCompra"));
    // Runs on every way out of the coroutine. If the parent has already destroyed the dialog the
    // pointer is null and nothing is done; deleteLater leaves the deletion to the event loop, so a
    // handler of the dialog that is still running can finish.
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    // A current quantity of "2,5" is kept as it is; a blank one, or no current line, starts at
    // "1".
    const QString qtdInicial =
        atual && !atual->quantidade.trimmed().isEmpty() ? atual->quantidade : QStringLiteral("1");
    // The current line's value wins over the product's cost, even when a different product was
    // picked: a line at "12,50" still opens with "12,50". The cost is used only when there is no
    // value to keep.
    const QString valorInicial = atual && !atual->valorUnitario.trimmed().isEmpty()
                                     ? atual->valorUnitario
                                     : Compras::numeroParaTexto(produto.value(QStringLiteral("custo")));
    QLabel* erroQtd = nullptr;
    QLabel* erroValor = nullptr;
    QLineEdit* quantidade = ComprasCampos::maiusculo(dialog, QStringLiteral("quantidadeDetalhe"), qtdInicial, &erroQtd);
    quantidade->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    QLineEdit* valor = ComprasCampos::maiusculo(dialog, QStringLiteral("valorDetalhe"), valorInicial, &erroValor);
    valor->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    dialog->body()->addWidget(PageParts::labeledField(QStringLiteral("Quantidade"), quantidade, erroQtd, dialog));
    dialog->body()->addWidget(PageParts::labeledField(QStringLiteral("Valor unitario"), valor, erroValor, dialog));
    dialog->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    QPushButton* adicionar = dialog->addButton(QStringLiteral("Adicionar"), ThemedDialog::Role::Primary, false);
    adicionar->setObjectName(QStringLiteral("adicionarDetalhe"));
    // The click handler captures by copy, so the optional sits behind a shared pointer; otherwise
    // the handler would fill its own copy and the coroutine would return an empty one.
    auto resultado = std::make_shared<std::optional<Compras::Linha>>();
    QObject::connect(adicionar, &QPushButton::clicked, dialog, [=] {
        // Both fields are checked before leaving, so two mistakes show their messages together and
        // the dialog stays open.
        bool ok = true;
        if (const QString erro =
                Compras::erroQuantidade(quantidade->text(), QStringLiteral("Informe uma quantidade maior que zero."));
            !erro.isEmpty()) {
            PageParts::setError(erroQtd, erro);
            ok = false;
        }
        if (const QString erro = NumeroBr::erroDinheiro(valor->text(), QStringLiteral("Valor invalido"));
            !erro.isEmpty()) {
            PageParts::setError(erroValor, erro);
            ok = false;
        }
        if (!ok)
            return;
        // The line keeps trimmed text, not numbers: " 3 " with a blank value that passed the check
        // becomes quantity "3" and value "0".
        const QString unit = valor->text().trimmed();
        *resultado = Compras::Linha{textoDe(produto.value(QStringLiteral("id"))), nomeProduto(produto),
                                    quantidade->text().trimmed(), unit.isEmpty() ? QStringLiteral("0") : unit};
        // Comes after the result is stored, because finishing the dialog resumes the coroutine
        // that reads it.
        dialog->accept();
    });
    dialog->open();
    quantidade->setFocus();
    // With the text selected, typing replaces the suggested quantity.
    quantidade->selectAll();
    co_await DialogWait::finished(dialog.data());
    co_return *resultado;
}

namespace {

// Quantity and value for the chosen product; the picker closes with the line once they are given.
QCoro::Task<void> escolherNaConsulta(QPointer<ThemedDialog> dialog, QJsonObject produto,
                                     std::optional<Compras::Linha> atual,
                                     std::shared_ptr<std::optional<Compras::Linha>> resultado)
{
    // The prompt is opened with the picker as its parent, so cancelling it returns to the picker,
    // still open with its search.
    const std::optional<Compras::Linha> linha = co_await detalhe(dialog, produto, atual);
    // The picker may have been destroyed during the wait, so it is tested again before being
    // accepted.
    if (linha && dialog) {
        *resultado = linha;
        dialog->accept();
    }
}

// A product made from the picker joins its list; then its quantity and value, as for a chosen one.
QCoro::Task<void> novoNaConsulta(QPointer<ComprasProdutosPage> page, QPointer<ThemedDialog> dialog,
                                 std::function<void()> preencher, std::optional<Compras::Linha> atual,
                                 std::shared_ptr<std::optional<Compras::Linha>> resultado)
{
    // By the time this returns a product, salvarProduto has already added it to the page, which is
    // where the refill below reads from.
    const std::optional<QJsonObject> produto = co_await cadastrarRapido(page, dialog);
    if (!produto || !dialog)
        co_return;
    // The refill keeps the current search, so the new product is listed only if it matches; the
    // flow goes on with it either way.
    preencher();
    // The user can close the picker during this pause. The check that follows covers both cases: a
    // destroyed dialog gives a null pointer, and one closed but not yet deleted is not visible.
    co_await QCoro::sleepFor(std::chrono::milliseconds(250));
    if (dialog && dialog->isVisible())
        co_await escolherNaConsulta(dialog, *produto, atual, resultado);
}

} // namespace

// Opens the picker and returns the finished line, or nothing if it is closed without one. `atual`
// is the line being changed, passed through to prefill quantity and value.
QCoro::Task<std::optional<Compras::Linha>> consultar(ComprasProdutosPage* pagina, QWidget* parent,
                                                     std::optional<Compras::Linha> atual)
{
    QPointer<ComprasProdutosPage> page(pagina);
    QPointer<ThemedDialog> dialog = new ThemedDialog(QStringLiteral("Consultar Produto"), parent);
    dialog->setObjectName(QStringLiteral("consultarProduto"));
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    dialog->allowWide();
    dialog->setMaximumWidth(760);
    dialog->setMaximumHeight(640);
    const QWidget* janela = parent ? parent->window() : nullptr;
    // The width follows the parent window less 32, held between 380 and 760: a window of 600 gives
    // 568, one of 1200 gives 760 and one of 300 gives 380. With no parent it is 760.
    dialog->resize(qBound(380, janela ? janela->width() - 32 : 760, 760), 560);
    QToolButton* fechar = dialog->addCloseButton(MaterialIcon::icon(QStringLiteral("close")), QStringLiteral("Fechar"));
    fechar->setObjectName(QStringLiteral("fecharConsulta"));
    auto* topo = new QHBoxLayout;
    auto* busca = new QLineEdit(dialog);
    busca->setObjectName(QStringLiteral("buscaProdutoCompra"));
    busca->setPlaceholderText(QStringLiteral("Digite nome, estoque, custo ou unidade..."));
    busca->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    busca->setMinimumHeight(38);
    topo->addWidget(busca, 1);
    auto* novo = new QPushButton(MaterialIcon::icon(QStringLiteral("add")), QStringLiteral("Novo produto"), dialog);
    novo->setObjectName(QStringLiteral("novoProdutoConsulta"));
    // A push button in a dialog is auto-default unless told otherwise, and Enter in the search
    // field would then press it and open the new product form.
    novo->setAutoDefault(false);
    Theme::markOutlined(novo);
    novo->setMinimumHeight(38);
    topo->addWidget(novo);
    dialog->body()->addLayout(topo);
    auto* pilha = new QStackedWidget(dialog);
    auto* lista = new QListWidget(pilha);
    lista->setObjectName(QStringLiteral("listaProdutosCompra"));
    lista->setIconSize(QSize(28, 28));
    lista->setStyleSheet(QStringLiteral("QListWidget::item { padding: 6px; border-bottom: 1px solid #E7ECF3; }"));
    auto* vazio = new QLabel(QStringLiteral("Nenhum produto encontrado."), pilha);
    vazio->setObjectName(QStringLiteral("semProdutosConsulta"));
    vazio->setAlignment(Qt::AlignCenter);
    pilha->addWidget(lista);
    pilha->addWidget(vazio);
    dialog->body()->addWidget(pilha, 1);

    // Rebuilds the list from the page's current products and the search text. It is called at
    // opening, on each search change and after a product is created; its captures are copies, so
    // it can be handed to novoNaConsulta.
    const std::function<void()> preencher = [=] {
        lista->clear();
        if (!page)
            return;
        for (const QJsonObject& p : Compras::produtosFiltrados(page->produtos(), busca->text())) {
            // Passing the list as parent also inserts the item, so there is no separate add call.
            auto* item = new QListWidgetItem(MaterialIcon::icon(QStringLiteral("inventory_2"), Theme::primary),
                                             nomeProduto(p) + QLatin1Char('\n') + Compras::linhaProduto(p), lista);
            // The whole product travels with its item, so a click needs no lookup in the page,
            // whose list may have changed since.
            item->setData(Qt::UserRole, p);
        }
        // The cast gives both branches one type, since a list pointer and a label pointer do not
        // convert to each other.
        pilha->setCurrentWidget(lista->count() > 0 ? static_cast<QWidget*>(lista) : vazio);
    };
    preencher();
    QObject::connect(busca, &QLineEdit::textChanged, dialog, preencher);

    auto resultado = std::make_shared<std::optional<Compras::Linha>>();
    QObject::connect(lista, &QListWidget::itemClicked, dialog, [=](QListWidgetItem* item) {
        // The task is not awaited: it starts at once and runs on by itself. It takes its arguments
        // by value, so they outlast this handler and the item, which a refill deletes.
        escolherNaConsulta(dialog, item->data(Qt::UserRole).toJsonObject(), atual, resultado);
    });
    QObject::connect(novo, &QPushButton::clicked, dialog,
                     [=] { novoNaConsulta(page, dialog, preencher, atual, resultado); });
    dialog->open();
    busca->setFocus();
    co_await DialogWait::finished(dialog.data());
    co_return *resultado;
}

namespace {

// One numeric field of the quick form: its label, object name, key in the saved row and grid cell,
// plus the widgets, which cadastrarRapido fills in before valor() or textoErro() can be used.
struct NumeroProduto
{
    const char* rotulo;
    const char* nome;
    const char* coluna;
    // The grid row and column; `coluna_` is the grid position, while `coluna` above is the key in
    // the saved row.
    int linha, coluna_;
    QLineEdit* edit = nullptr;
    QLabel* erro = nullptr;

    // Picks the parser: stock is read as a quantity, the other two fields as money. QLatin1String
    // compares the characters, where a bare == would compare pointers.
    bool quantidade() const { return QLatin1String(coluna) == QLatin1String("estoque_atual"); }
    // Blank is 0; unreadable or negative is none; money to the cent.
    std::optional<double> valor() const
    {
        if (!quantidade())
            return NumeroBr::dinheiro(edit->text());
        const NumeroBr::Leitura l = NumeroBr::lerQuantidade(edit->text());
        if (l.vazio())
            return 0.0;
        return l.ok() && l.valor >= 0 ? std::optional<double>(l.valor) : std::nullopt;
    }
    QString textoErro() const
    {
        if (!quantidade())
            return NumeroBr::erroDinheiro(edit->text(), QStringLiteral("Valor invalido"));
        // Going through valor() keeps the message and the saved number in agreement: a stock that
        // gives a number has no error. One that gives none shows the reader's reason, or "Valor
        // invalido" when there is none, as for a negative number that was read without trouble.
        if (valor())
            return {};
        const QString motivo = NumeroBr::lerQuantidade(edit->text()).motivo;
        return motivo.isEmpty() ? QStringLiteral("Valor invalido") : motivo;
    }
};

// The quick product's fields; lives while its dialog is open (the save checks the dialog after each wait).
struct ProdutoRapido
{
    // Weak pointers: this state is shared with the save button's handler and a running save, and
    // must not be taken as keeping the page or the dialog alive.
    QPointer<ComprasProdutosPage> page;
    QPointer<DialogoComSalvamento> dialog;
    QLineEdit* nome = nullptr;
    QLabel* erroNome = nullptr;
    QComboBox* categoria = nullptr;
    QLabel* erroCategoria = nullptr;
    QLineEdit* codigo = nullptr;
    QLineEdit* unidade = nullptr;
    // The last two numbers are the grid cell: stock goes in row 3 beside the unit, cost and sale
    // price share row 4.
    std::array<NumeroProduto, 3> numeros{{
        {"Estoque atual", "estoqueProdutoRapido", "estoque_atual", 3, 1},
        {"Custo", "custoProdutoRapido", "custo", 4, 0},
        {"Preco de venda", "precoProdutoRapido", "preco_venda", 4, 1},
    }};
    QPushButton* cancelar = nullptr;
    BusyButton* salvar = nullptr;
    // Stays empty until the service has returned the product, so a cancelled form yields nothing.
    std::optional<QJsonObject> criado;
};

// Marks each field that fails instead of stopping at the first, and returns true only if none did.
bool validarProduto(ProdutoRapido& f)
{
    bool ok = true;
    if (f.nome->text().trimmed().isEmpty()) {
        PageParts::setError(f.erroNome, QStringLiteral("Informe o nome"));
        ok = false;
    }
    // The index is -1 until the user chooses, as cadastrarRapido clears the selection.
    if (f.categoria->currentIndex() < 0) {
        PageParts::setError(f.erroCategoria, QStringLiteral("Selecione a categoria"));
        ok = false;
    }
    for (const NumeroProduto& n : f.numeros)
        if (const QString erro = n.textoErro(); !erro.isEmpty()) {
            PageParts::setError(n.erro, erro);
            ok = false;
        }
    return ok;
}

// Validates, sends the row, then either reports the error and leaves the form open for another
// try, or hands over the product and closes.
QCoro::Task<void> salvarProduto(std::shared_ptr<ProdutoRapido> f)
{
    // The validation comes last because it writes error messages; a click during a running save
    // leaves before reaching it.
    if (!f->dialog || f->dialog->salvando || !f->page || !validarProduto(*f))
        co_return;
    QJsonObject row;
    row.insert(QStringLiteral("empresa_id"), f->page->empresaId());
    row.insert(QStringLiteral("categoria_produto_id"), f->categoria->currentData().toString());
    row.insert(QStringLiteral("nome"), f->nome->text().trimmed());
    const QString cod = f->codigo->text().trimmed();
    // A blank code is sent as JSON null, not as an empty string.
    row.insert(QStringLiteral("codigo_interno"), cod.isEmpty() ? QJsonValue() : QJsonValue(cod));
    // "kg" is sent as "KG" and a blank unit as "UN".
    const QString un = f->unidade->text().trimmed().toUpper();
    row.insert(QStringLiteral("unidade"), un.isEmpty() ? QStringLiteral("UN") : un);
    for (const NumeroProduto& n : f->numeros)
        row.insert(QString::fromLatin1(n.coluna), n.valor().value_or(0));
    row.insert(QStringLiteral("estoque_minimo"), 0);
    row.insert(QStringLiteral("ativo"), true);
    f->dialog->setFocus();
    // Must be set before the wait: from here on Escape and the close button are ignored until the
    // answer arrives.
    f->dialog->salvando = true;
    f->salvar->setBusy(true, QString(), {f->cancelar});
    QString erro;
    QJsonObject novo;
    try {
        novo = co_await ComprasService::cadastrarProduto(row);
    } catch (const std::exception& e) {
        // Only the text is kept here, so success and failure share the dialog check and the busy
        // reset that follow.
        erro = PageParts::errorText(e);
    }
    // This test must precede any use of the form: the buttons are raw pointers to children of the
    // dialog and are gone if it was destroyed during the wait.
    if (!f->dialog)
        co_return;
    // Released before the error branch, so that after a failure the form, with its fields as
    // typed, can be saved again or cancelled.
    f->dialog->salvando = false;
    f->salvar->setBusy(false, QString(), {f->cancelar});
    if (!erro.isEmpty()) {
        MessageBar::show(QStringLiteral("Erro ao cadastrar produto: ") + erro);
        co_return;
    }
    // The result and the page's list are both updated before accept(), because the code resumed by
    // it returns `criado` and then refills the picker from the page.
    f->criado = novo;
    if (f->page)
        f->page->adicionarProduto(novo);
    f->dialog->accept();
    MessageBar::show(QStringLiteral("Produto cadastrado com sucesso."));
}

} // namespace

// Returns the created product, or nothing on cancel. With no page or no empresa id it returns at
// once without opening a dialog, as the row to be saved carries that id.
QCoro::Task<std::optional<QJsonObject>> cadastrarRapido(ComprasProdutosPage* pagina, QWidget* parent)
{
    auto f = std::make_shared<ProdutoRapido>();
    f->page = pagina;
    if (!f->page || f->page->empresaId().isEmpty())
        co_return std::nullopt;
    auto* dialog = new DialogoComSalvamento(QStringLiteral("Novo produto"), parent);
    f->dialog = dialog;
    dialog->setObjectName(QStringLiteral("produtoRapido"));
    const auto descartar = qScopeGuard([d = f->dialog] {
        if (d)
            d->deleteLater();
    });
    dialog->allowWide();
    // At most 520 wide, and at least 380 when there is a parent window: one of 450 gives 418, one
    // of 300 gives 380.
    dialog->setFixedWidth(qMin(520, parent && parent->window() ? qMax(380, parent->window()->width() - 32) : 520));
    auto* grade = new QGridLayout;
    grade->setHorizontalSpacing(12);
    grade->setVerticalSpacing(8);
    f->nome = ComprasCampos::maiusculo(dialog, QStringLiteral("nomeProdutoRapido"), QString(), &f->erroNome);
    grade->addWidget(PageParts::labeledField(QStringLiteral("Nome *"), f->nome, f->erroNome, dialog), 0, 0, 1, 2,
                     Qt::AlignTop);
    f->categoria = new QComboBox(dialog);
    f->categoria->setObjectName(QStringLiteral("categoriaProdutoRapido"));
    f->categoria->setPlaceholderText(QStringLiteral("Selecione a categoria"));
    f->categoria->setMinimumHeight(36);
    f->categoria->setMinimumContentsLength(10);
    f->categoria->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (const QJsonValue& v : f->page->categorias()) {
        const QJsonObject c = v.toObject();
        // The name is shown and the id kept as item data, which salvarProduto sends as
        // categoria_produto_id.
        f->categoria->addItem(textoDe(c.value(QStringLiteral("nome"))), textoDe(c.value(QStringLiteral("id"))));
    }
    // No category is preselected, so the placeholder shows and the user has to make a choice.
    f->categoria->setCurrentIndex(-1);
    f->erroCategoria = ComprasCampos::rotuloErro(dialog, QStringLiteral("categoriaProdutoRapidoErro"));
    QLabel* erroCategoria = f->erroCategoria;
    // Choosing a category clears the message left by a failed validation. The label is also the
    // connection's context, so the handler goes away with it.
    QObject::connect(f->categoria, &QComboBox::currentIndexChanged, erroCategoria,
                     [erroCategoria] { PageParts::setError(erroCategoria, QString()); });
    grade->addWidget(PageParts::labeledField(QStringLiteral("Categoria *"), f->categoria, f->erroCategoria, dialog), 1,
                     0, 1, 2, Qt::AlignTop);
    f->codigo = ComprasCampos::maiusculo(dialog, QStringLiteral("codigoProdutoRapido"), QString());
    grade->addWidget(PageParts::labeledField(QStringLiteral("Codigo interno"), f->codigo, nullptr, dialog), 2, 0, 1, 2,
                     Qt::AlignTop);
    f->unidade = ComprasCampos::maiusculo(dialog, QStringLiteral("unidadeProdutoRapido"), QStringLiteral("UN"));
    grade->addWidget(PageParts::labeledField(QStringLiteral("Unidade"), f->unidade, nullptr, dialog), 3, 0,
                     Qt::AlignTop);
    // Taken by reference because the widgets created here are stored back in the shared state,
    // where validation and saving read them.
    for (NumeroProduto& n : f->numeros) {
        n.edit = ComprasCampos::maiusculo(dialog, QString::fromLatin1(n.nome), QStringLiteral("0"), &n.erro);
        n.edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        grade->addWidget(PageParts::labeledField(QString::fromLatin1(n.rotulo), n.edit, n.erro, dialog), n.linha,
                         n.coluna_, Qt::AlignTop);
    }
    // The fields occupy rows 0 to 4; the empty row 5 takes any spare height, so they stay together
    // at the top.
    grade->setRowStretch(5, 1);
    dialog->body()->addLayout(grade);
    f->cancelar = dialog->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    f->salvar = new BusyButton(QStringLiteral("Salvar"), dialog);
    f->salvar->setObjectName(QStringLiteral("salvarProdutoRapido"));
    f->salvar->setAutoDefault(false);
    // Enter in a field triggers the save.
    f->salvar->setDefault(true);
    Theme::markPrimary(f->salvar);
    dialog->buttonRow()->addWidget(f->salvar);
    // The handler's copy of `f` keeps the form state alive as long as the connection; as `f` holds
    // the dialog weakly, the two do not keep each other alive.
    QObject::connect(f->salvar, &QPushButton::clicked, dialog, [f] { salvarProduto(f); });
    dialog->open();
    f->nome->setFocus();
    co_await DialogWait::finished(static_cast<QDialog*>(dialog));
    co_return f->criado;
}

} // namespace ComprasProdutoDialogs

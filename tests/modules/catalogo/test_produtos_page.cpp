// The products page against the test backend: a copy, a unit kept from before the list, the numbers read as
// typed, refused saves told as failures, the search, the movements dialog, and both layouts around 700 px.
#include "screen_test.h"

#include "catalogo/produtos_page.h"
#include "core/fotos_operacao_service.h"
#include "core/tutorial_service.h"
#include "quantidades_digitadas.h"
#include "sql_value.h"
#include "widgets/catalogo_form.h"
#include "widgets/fotos_operacao_widget.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <string>

namespace {

using vt::q;

// Inserts a product as plain SQL and returns its id. The columns in extra and the values in
// valores must match in number and order, and both start with a comma: ", codigo_interno" goes
// with ", 'C-1'". They are pasted into the statement, so text values need their own quotes, while
// company and name are bound as $1 and $2. Columns left out get the table's defaults.
std::string produto(const std::string& empresa, const std::string& nome, const std::string& extra = {},
                    const std::string& valores = {})
{
    return vt::sqlValue("insert into produtos (empresa_id, nome" + extra + ") values ($1, $2" + valores +
                            ") returning id::text",
                        {empresa, nome});
}

// A name without a glyph in the font comes back empty, and the failure prints which one. An icon
// added to the page belongs in this list as well.
TEST(ProdutosIcones, EveryIconDrawnIsInTheFont)
{
    for (const char* nome :
         {"inventory_2", "photo_library", "photo", "history", "edit", "content_copy", "toggle_on", "toggle_off",
          "qr_code", "payments", "warehouse", "save", "pin", "badge", "check", "arrow_downward", "arrow_upward"})
        EXPECT_FALSE(MaterialIcon::glyph(QString::fromLatin1(nome)).isEmpty()) << nome;
}

// Fixture for the products page. abrirPagina() fills page, and the helpers below read it, so a
// test inserts its rows first, opens the page next and then looks up rows or opens forms.
class ProdutosTela : public vt::PageScreenTest<ProdutosPage>
{
protected:
    // Runs once, before the first test of the suite. Being static it hides a base version instead
    // of extending it, so the client is started explicitly here.
    static void SetUpTestSuite()
    {
        vt::initScreenTestClient();
        Theme::apply(*qApp); // the screenshots show the application's look
    }
    // The employee holds "estoque" and not the products permission. The refused saves test signs
    // in as this user to have its writes turned down.
    vt::CompanyOptions companyOptions() const override
    {
        return {.employees = {{.perfil = "TECNICO", .permissoes = {"estoque"}}}};
    }
    // The base set-up has to come first. The tutorial is marked complete for the user signed in at
    // that point, and the test that switches to the employee does it again.
    void SetUp() override
    {
        vt::PageScreenTest<ProdutosPage>::SetUp();
        TutorialService::complete(QStringLiteral("cadastro_produtos"));
    }

    void abrirPagina(int largura = 1000) { page = showPage(std::make_unique<ProdutosPage>(), largura, 640); }

    // Looks a row up by exact name in what the page has loaded, and returns a copy. The copy does
    // not follow later changes, so a test fetches the row again after a toggle or a reload. A
    // missing name fails the test but lets it go on with an empty object.
    QJsonObject linha(const QString& nome) const
    {
        for (const QJsonObject& r : page->linhas())
            if (r.value(QStringLiteral("nome")).toString() == nome)
                return r;
        ADD_FAILURE() << "sem produto " << nome.toStdString();
        return {};
    }

    // Without a row the form is for a new product, with one it edits it, and with duplicar it
    // starts a copy. The QPointer turns null once the form is destroyed. The form is searched for
    // among the page's children, so an earlier one must be gone first or it could be found
    // instead. A timeout may leave the pointer null, hence the ASSERT_TRUE after the calls.
    QPointer<CatalogoForm> formulario(std::optional<QJsonObject> row = {}, bool duplicar = false)
    {
        page->abrirFormulario(std::move(row), duplicar);
        QPointer<CatalogoForm> form;
        vt::waitUntil(
            [&] {
                form = page->findChild<CatalogoForm*>();
                return form && form->isVisible();
            },
            "formulario aberto");
        return form;
    }

    // Looks for a line edit unless told another type. A wrong name or type gives null, which the
    // callers dereference without checking.
    template <typename T = QLineEdit> T* campo(CatalogoForm* form, const char* nome)
    {
        return form->findChild<T*>(QString::fromLatin1(nome));
    }

    // Relies on the naming rule that a field's error label is called like the field plus "Erro":
    // "custoProduto" has "custoProdutoErro".
    QString erro(CatalogoForm* form, const char* nome)
    {
        return form->findChild<QLabel*>(QString::fromLatin1(nome) + QStringLiteral("Erro"))->text();
    }

    // Closes the form with "Cancelar" and waits until it is gone.
    void fechar(CatalogoForm* form)
    {
        // The wait is for the form to be destroyed, not just hidden, so that the next formulario()
        // can't pick up this one.
        form->botaoCancelar()->click();
        EXPECT_TRUE(vt::waitUntil([&] { return page->findChild<CatalogoForm*>() == nullptr; }, "formulario fechado"));
    }

    // For saves that are expected to work: the sign of success is the page loading again. A
    // refused save is awaited through salvando() instead, since this wait would run out. The spy
    // comes before the click so that a quick reload is counted.
    void salvarEEsperar(CatalogoForm* form)
    {
        QSignalSpy carregou(page.get(), &CatalogoPage::carregamentoConcluido);
        form->botaoSalvar()->click();
        EXPECT_TRUE(vt::waitUntil([&] { return carregou.count() > 0; }, "salvo e recarregado"));
    }
};

TEST_F(ProdutosTela, ACopyStartsWithoutCodeOrBalanceAndPointsAtItsSource)
{
    const auto cat = vt::sqlValue("insert into categorias_produto (empresa_id, nome) values ($1, 'CABOS') returning "
                                  "id::text",
                                  {company.id});
    // The source gets a code, a balance, prices, a minimum and a category, so the test can tell
    // which of them the copy takes over and which start blank.
    const auto cabo = produto(company.id, "CABO",
                              ", codigo_interno, estoque_atual, custo, preco_venda, "
                              "estoque_minimo, categoria_produto_id",
                              ", 'C-1', 7, 2.5, 9.9, 3, '" + cat + "'");
    abrirPagina();
    auto form = formulario(linha(QStringLiteral("CABO")), true);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->title(), QStringLiteral("Novo produto"));
    EXPECT_EQ(campo(form, "nomeProduto")->text(), QStringLiteral("COPIA DE CABO"));
    EXPECT_EQ(campo(form, "codigoProduto")->text(), QString());
    EXPECT_EQ(campo(form, "estoqueProduto")->text(), QString());
    // The balance can be typed here because the copy is a new product. On an edit the same field
    // is read-only.
    EXPECT_FALSE(campo(form, "estoqueProduto")->isReadOnly());
    // Stored as 2.5 and shown with a decimal comma.
    EXPECT_EQ(campo(form, "custoProduto")->text(), QStringLiteral("2,5"));
    EXPECT_EQ(campo(form, "estoqueMinimoProduto")->text(), QStringLiteral("3"));
    EXPECT_EQ(campo<QComboBox>(form, "categoriaProduto")->currentData().toString(), q(cat));
    // The copy has no row of its own until it is saved, and the gallery can't be opened before
    // that.
    EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("abrirGaleriaProduto"))->isEnabled());
    vt::screenshot(form, QStringLiteral("produto_copia"));
    campo(form, "estoqueProduto")->setText(QStringLiteral("2,5"));
    salvarEEsperar(form);
    EXPECT_EQ(message(), QStringLiteral("Produto cadastrado com sucesso."));
    // The copy is found through its link to the source, not by name, so this also proves that
    // duplicado_de_id was written.
    const auto copia = vt::sqlAsSuperuser("select nome, codigo_interno, estoque_atual::text, custo::text, "
                                          "categoria_produto_id::text from produtos where duplicado_de_id = $1",
                                          {cabo});
    // Stops here if the copy is missing or doubled, because the lines below index the first row.
    ASSERT_EQ(copia.size(), 1u);
    EXPECT_EQ(copia[0]["nome"], "COPIA DE CABO");
    EXPECT_FALSE(copia[0]["codigo_interno"].is_null()); // the next code
    EXPECT_NE(copia[0]["codigo_interno"], "C-1");
    EXPECT_EQ(std::stod(copia[0]["estoque_atual"].get<std::string>()), 2.5); // the balance it starts with
    EXPECT_EQ(std::stod(copia[0]["custo"].get<std::string>()), 2.5);
    EXPECT_EQ(copia[0]["categoria_produto_id"], cat);
    // The source is untouched, and the starting balance is no movement.
    EXPECT_EQ(std::stod(vt::sqlValue("select estoque_atual::text from produtos where id = $1", {cabo})), 7);
    EXPECT_EQ(vt::sqlValue("select count(*)::text from estoque_movimentos where empresa_id = $1", {company.id}), "0");
}

TEST_F(ProdutosTela, AnEditKeepsALegacyUnitAndNeverWritesTheBalance)
{
    // The unit is stored in small letters with a trailing space. The form shows it as "RL", and
    // saving writes that tidied form back.
    const auto id = produto(company.id, "FITA", ", unidade, estoque_atual, custo, preco_venda, categoria_produto_id",
                            ", 'rl ', 4, 1, 2, null");
    abrirPagina();
    auto form = formulario(linha(QStringLiteral("FITA")));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->title(), QStringLiteral("Editar produto"));
    auto* unidade = campo<QComboBox>(form, "unidadeProduto");
    // Twenty listed units fill indexes 0 to 19, and the product's own unit, not being among them,
    // is added as one more entry at index 20. A unit added to the list moves both numbers.
    ASSERT_EQ(unidade->count(), 21);
    EXPECT_EQ(unidade->itemText(0), QStringLiteral("UN — Unidade"));
    EXPECT_EQ(unidade->currentIndex(), 20);
    EXPECT_EQ(unidade->currentText(), QStringLiteral("RL — Unidade já cadastrada"));
    auto* estoque = campo(form, "estoqueProduto");
    EXPECT_TRUE(estoque->isReadOnly());
    EXPECT_EQ(estoque->text(), QStringLiteral("4"));
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("estoqueProdutoAjuda"))->text(),
              QStringLiteral("Alterado por compras, vendas e OS"));
    // The category field shows first; saving without one is refused under it.
    form->botaoSalvar()->click();
    // The product was inserted with a null category, and the company has none to offer yet.
    EXPECT_EQ(erro(form, "categoriaProduto"), QStringLiteral("Selecione a categoria"));
    vt::sqlAsSuperuser("insert into categorias_produto (empresa_id, nome) values ($1, 'FITAS')", {company.id});
    fechar(form);
    // The category was added with SQL, behind the page, so the page is loaded again before the
    // form is reopened.
    reload();

    form = formulario(linha(QStringLiteral("FITA")));
    ASSERT_TRUE(form);
    // FITAS, the company's one category, sits at index 1, not 0.
    campo<QComboBox>(form, "categoriaProduto")->setCurrentIndex(1);
    // The numbers read the Brazilian way; unreadable or negative ones are refused under their field.
    const struct
    {
        // The first three members are what is typed and the last three the error expected under
        // the same fields, an empty text meaning that field is accepted. In the last case "0,1234"
        // passes as a cost while "1.234" fails as a price, because a dot before three digits could
        // be a thousands mark or a decimal point. The hint uses a fixed example, not the number
        // typed.
        const char* custo;
        const char* preco;
        const char* minimo;
        const char* erroCusto;
        const char* erroPreco;
        const char* erroMinimo;
    } recusados[] = {
        {"", "", "", "Informe o custo", "Informe o preço", ""},
        {"abc", "-1", "", "Valor invalido", "Valor invalido", ""},
        {"1", "2", "-2", "", "", "Quantidade invalida"},
        {"1", "2", "2x", "", "", "Quantidade invalida"},
        {"1", "2", "1.500", "", "", "Use 1500 ou 1.500,5"},      // a quantity, refused as in every quantity field
        {"1.500", "2", "", "Use 1500 ou 1.500,00", "", ""},      // money, refused as in every money field
        {"0,1234", "1.234", "", "", "Use 1500 ou 1.500,00", ""}, // a cost to four decimals, as stored
    };
    for (const auto& c : recusados) {
        SCOPED_TRACE(c.custo + std::string("/") + c.preco + "/" + c.minimo);
        // Error texts left by the previous case are wiped first, so what is read after the click
        // was put there by this save.
        for (const char* n : {"custoProduto", "precoProduto", "estoqueMinimoProduto"})
            PageParts::setError(form->findChild<QLabel*>(QString::fromLatin1(n) + QStringLiteral("Erro")), QString());
        campo(form, "custoProduto")->setText(QString::fromUtf8(c.custo));
        campo(form, "precoProduto")->setText(QString::fromUtf8(c.preco));
        campo(form, "estoqueMinimoProduto")->setText(QString::fromUtf8(c.minimo));
        form->botaoSalvar()->click();
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(erro(form, "custoProduto"), QString::fromUtf8(c.erroCusto));
        EXPECT_EQ(erro(form, "precoProduto"), QString::fromUtf8(c.erroPreco));
        EXPECT_EQ(erro(form, "estoqueMinimoProduto"), QString::fromUtf8(c.erroMinimo));
    }
    // Three readings that must pass: "1.234,5" is 1234.5 with a thousands dot and a decimal comma,
    // "2000.75" is taken with its dot as the decimal point, and a blank minimum is stored as 0.
    campo(form, "custoProduto")->setText(QStringLiteral("1.234,5"));
    campo(form, "precoProduto")->setText(QStringLiteral("2000.75"));
    campo(form, "estoqueMinimoProduto")->clear();
    // The balance changes behind the open form; the edit leaves it to the stock operations.
    vt::sqlAsSuperuser("update produtos set estoque_atual = 9 where id = $1", {id});
    vt::screenshot(form, QStringLiteral("produto_edicao"));
    // The form was opened when the balance was 4, and the row now holds 9. A save that sent the
    // displayed balance would put the 4 back.
    salvarEEsperar(form);
    EXPECT_EQ(message(), QStringLiteral("Produto atualizado com sucesso."));
    const auto row = vt::sqlAsSuperuser("select unidade, custo::text, preco_venda::text, estoque_minimo::text, "
                                        "estoque_atual::text from produtos where id = $1",
                                        {id});
    EXPECT_EQ(row[0]["unidade"], "RL");
    EXPECT_EQ(std::stod(row[0]["custo"].get<std::string>()), 1234.5);
    EXPECT_EQ(std::stod(row[0]["preco_venda"].get<std::string>()), 2000.75);
    EXPECT_EQ(std::stod(row[0]["estoque_minimo"].get<std::string>()), 0);
    // Still the 9 set behind the form, so the save did not include the balance.
    EXPECT_EQ(std::stod(row[0]["estoque_atual"].get<std::string>()), 9);
}

// A new product's starting balance and minimum read as every quantity field: "1.500" refused under both with
// the hint, never stored as 1,5; what reads is stored as read.
TEST_F(ProdutosTela, ANewProductsStockFieldsReadAsEveryQuantityField)
{
    const auto cat = vt::sqlValue("insert into categorias_produto (empresa_id, nome) values ($1, 'CABOS') returning "
                                  "id::text",
                                  {company.id});
    abrirPagina();
    int salvos = 0;
    // The cases come from a shared table of typed quantities. An entry with a value must be stored
    // as that value, and one without must be refused.
    for (const vt::QuantidadeDigitada& c : vt::quantidadesDigitadas()) {
        SCOPED_TRACE(c.texto);
        auto form = formulario();
        ASSERT_TRUE(form);
        auto* categoria = campo<QComboBox>(form, "categoriaProduto");
        // Chosen by the category's id, so the test does not depend on its place in the list.
        categoria->setCurrentIndex(categoria->findData(q(cat)));
        // Numbered by the products saved so far. A refused case hands its name on to the next one,
        // which is fine because it stored nothing.
        const QString nome = QStringLiteral("ITEM %1").arg(salvos);
        campo(form, "nomeProduto")->setText(nome);
        campo(form, "custoProduto")->setText(QStringLiteral("1"));
        campo(form, "precoProduto")->setText(QStringLiteral("2"));
        // Balance and minimum get the same text, so a difference in how the two fields read it
        // shows up at once.
        campo(form, "estoqueProduto")->setText(c.digitado());
        campo(form, "estoqueMinimoProduto")->setText(c.digitado());
        if (!c.valor) {
            form->botaoSalvar()->click();
            EXPECT_TRUE(form->isVisible());
            // An empty motivo means the case has no hint of its own, and the general message is
            // expected.
            const QString motivo = *c.motivo ? QString::fromUtf8(c.motivo) : QStringLiteral("Quantidade invalida");
            EXPECT_EQ(erro(form, "estoqueProduto"), motivo);
            EXPECT_EQ(erro(form, "estoqueMinimoProduto"), motivo);
            fechar(form);
            continue;
        }
        salvarEEsperar(form);
        EXPECT_EQ(message(), QStringLiteral("Produto cadastrado com sucesso."));
        ++salvos;
        // The reload that ends salvarEEsperar() does not prove that the form is gone, and the next
        // round must not find the old one.
        EXPECT_TRUE(vt::waitUntil([&] { return page->findChild<CatalogoForm*>() == nullptr; }, "formulario fechado"));
        const auto row = vt::sqlAsSuperuser("select estoque_atual::text, estoque_minimo::text from produtos where "
                                            "empresa_id = $1 and nome = $2",
                                            {company.id, nome.toStdString()});
        ASSERT_EQ(row.size(), 1u);
        // The value read is compared as a number, so the way the database writes its decimals does
        // not matter.
        EXPECT_DOUBLE_EQ(std::stod(row[0]["estoque_atual"].get<std::string>()), *c.valor);
        EXPECT_DOUBLE_EQ(std::stod(row[0]["estoque_minimo"].get<std::string>()), *c.valor);
    }
    // Counts the whole company, so a refused case that had stored a product anyway would show up
    // here.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from produtos where empresa_id = $1", {company.id}),
              std::to_string(salvos));
}

// An edit of a product whose category was switched off keeps that category; a code cleared on the edit gets
// the company's next number, as a new product does, so the sale and stock searches still find it by code.
TEST_F(ProdutosTela, AnEditKeepsAnInactiveCategoryAndNumbersAClearedCode)
{
    const auto cat = vt::sqlValue("insert into categorias_produto (empresa_id, nome, ativo) values ($1, 'ANTIGA', "
                                  "false) returning id::text",
                                  {company.id});
    // This numeric code sets the company's last number. SENSOR's "S-9" is no plain number, so the
    // next one is 41 + 1 = 42, the code expected below.
    produto(company.id, "CABO", ", codigo_interno", ", '41'");
    const auto id = produto(company.id, "SENSOR", ", codigo_interno, categoria_produto_id, custo, preco_venda",
                            ", 'S-9', '" + cat + "', 1, 2");
    abrirPagina();
    auto form = formulario(linha(QStringLiteral("SENSOR")));
    ASSERT_TRUE(form);
    auto* categoria = campo<QComboBox>(form, "categoriaProduto");
    // The combo does not show the category's name, ANTIGA, but still holds its id, which is what
    // the save writes back.
    EXPECT_EQ(categoria->currentText(), QStringLiteral("Categoria inativa"));
    auto* codigo = campo(form, "codigoProduto");
    EXPECT_EQ(codigo->text(), QStringLiteral("S-9"));
    // An empty code on an edit is a request for a new number, not for a product without one.
    codigo->clear();
    salvarEEsperar(form);
    EXPECT_EQ(message(), QStringLiteral("Produto atualizado com sucesso."));
    // coalesce turns a missing code into "-", so a failure prints a readable difference instead of
    // a null.
    const auto row = vt::sqlAsSuperuser(
        "select coalesce(codigo_interno, '-') as codigo, categoria_produto_id::text as cat from produtos where id = $1",
        {id});
    EXPECT_EQ(row[0]["codigo"], "42");
    EXPECT_EQ(row[0]["cat"], cat);
    // A code typed on an edit is kept as typed.
    vt::sqlAsSuperuser("update produtos set codigo_interno = 'S-10' where id = $1", {id});
    EXPECT_EQ(vt::sqlValue("select codigo_interno from produtos where id = $1", {id}), "S-10");
}

TEST_F(ProdutosTela, RefusedSavesAreToldAndKeepTheForm)
{
    // No cost is given, so it reads as 0. The employee's refused edit is checked against that
    // further down.
    const auto id = produto(company.id, "SENSOR", ", codigo_interno", ", 'S-9'");
    vt::sqlAsSuperuser("insert into categorias_produto (empresa_id, nome) values ($1, 'SENSORES')", {company.id});
    abrirPagina();

    // A code already in use.
    auto form = formulario();
    ASSERT_TRUE(form);
    campo<QComboBox>(form, "categoriaProduto")->setCurrentIndex(1);
    campo(form, "nomeProduto")->setText(QStringLiteral("outro"));
    // Typed in small letters, it still collides with the stored "S-9".
    campo(form, "codigoProduto")->setText(QStringLiteral("s-9"));
    campo(form, "custoProduto")->setText(QStringLiteral("1"));
    campo(form, "precoProduto")->setText(QStringLiteral("2"));
    form->botaoSalvar()->click();
    // A refused save brings no reload to wait for, so the end of the save itself is awaited.
    EXPECT_TRUE(vt::waitUntil([&] { return !form->salvando(); }, "recusado"));
    EXPECT_EQ(message(), QStringLiteral("Já existe um produto com os mesmos dados únicos, como o código interno."));
    EXPECT_TRUE(form->isVisible());
    // The button works again after the refusal, so the user can correct the code and retry.
    EXPECT_TRUE(form->botaoSalvar()->isEnabled());
    // The name typed as "outro" is kept in the capitals the form gives it.
    EXPECT_EQ(campo(form, "nomeProduto")->text(), QStringLiteral("OUTRO"));
    fechar(form);

    // A name longer than the catalogue keeps: the database's own rule, told in Portuguese, the text kept.
    form = formulario();
    ASSERT_TRUE(form);
    // Already in capitals, so the form's own change of case leaves it alone and the text can be
    // compared as it stands.
    const QString longo(301, u'A');
    campo<QComboBox>(form, "categoriaProduto")->setCurrentIndex(1);
    campo(form, "nomeProduto")->setText(longo);
    campo(form, "custoProduto")->setText(QStringLiteral("1"));
    campo(form, "precoProduto")->setText(QStringLiteral("2"));
    form->botaoSalvar()->click();
    EXPECT_TRUE(vt::waitUntil([&] { return !form->salvando(); }, "recusado"));
    EXPECT_EQ(message(), QStringLiteral("Erro ao salvar produto: Valor não aceito em nome: vazio, longo demais ou "
                                        "fora do permitido."));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(campo(form, "nomeProduto")->text(), longo);
    fechar(form);

    // An employee without the products key: row-level security writes nothing, and the user is told.
    signIn(company.employees[0]);
    TutorialService::complete(QStringLiteral("cadastro_produtos"));
    // The page was loaded for the previous user, so it is loaded again for the employee.
    reload();
    // The employee can still read the product. Saving it is what gets refused.
    form = formulario(linha(QStringLiteral("SENSOR")));
    ASSERT_TRUE(form);
    campo<QComboBox>(form, "categoriaProduto")->setCurrentIndex(1);
    campo(form, "custoProduto")->setText(QStringLiteral("5"));
    campo(form, "precoProduto")->setText(QStringLiteral("8"));
    form->botaoSalvar()->click();
    EXPECT_TRUE(vt::waitUntil([&] { return !form->salvando(); }, "recusado"));
    EXPECT_TRUE(form->isVisible());
    // An update blocked by row-level security raises no database error, it just changes no rows.
    // The page has to notice that and report a failure.
    EXPECT_TRUE(message().startsWith(QStringLiteral("Erro ao salvar produto: ")));
    EXPECT_NE(message(), QStringLiteral("Produto atualizado com sucesso."));
    // The 5 typed as cost never reached the row.
    EXPECT_EQ(std::stod(vt::sqlValue("select custo::text from produtos where id = $1", {id})), 0);
    fechar(form);
    // A new product under the same refusal.
    form = formulario();
    ASSERT_TRUE(form);
    campo<QComboBox>(form, "categoriaProduto")->setCurrentIndex(1);
    campo(form, "nomeProduto")->setText(QStringLiteral("novo"));
    campo(form, "custoProduto")->setText(QStringLiteral("1"));
    campo(form, "precoProduto")->setText(QStringLiteral("2"));
    form->botaoSalvar()->click();
    EXPECT_TRUE(vt::waitUntil([&] { return !form->salvando(); }, "recusado"));
    // Creating is refused with a text of its own, unlike the edit above, which uses the general
    // "Erro ao salvar produto: " prefix.
    EXPECT_EQ(message(), QStringLiteral("Seu usuário não tem permissão para cadastrar produtos."));
    // SENSOR is the single product left, so none of the three refused new ones, with the used
    // code, the long name or the missing permission, was stored.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from produtos where empresa_id = $1", {company.id}), "1");
    fechar(form);
}

TEST_F(ProdutosTela, SearchesByEveryShownPart)
{
    const auto cat = vt::sqlValue("insert into categorias_produto (empresa_id, nome) values ($1, 'ILUMINAÇÃO') "
                                  "returning id::text",
                                  {company.id});
    // A category that is switched off. TOMADA points at it, and the list treats that product as
    // having no category.
    const auto velha = vt::sqlValue("insert into categorias_produto (empresa_id, nome, ativo) values ($1, 'VELHA', "
                                    "false) returning id::text",
                                    {company.id});
    produto(company.id, "LAMPADA", ", categoria_produto_id, preco_venda, codigo_interno",
            ", '" + cat + "', 12.5, 'L1'");
    // Without a category, inactive, and with a description, so it covers three cases of the search
    // at once.
    produto(company.id, "CABO", ", unidade, custo, descricao, ativo", ", 'M', 3, 'FLEXIVEL', false");
    produto(company.id, "TOMADA", ", estoque_atual, categoria_produto_id", ", 40, '" + velha + "'");
    abrirPagina();
    const struct
    {
        // Prices match as the plain number: "12.5" finds LAMPADA, while "12,5" finds nothing
        // although the row shows "R$ 12,50". "sem categoria" finds CABO, which has no category,
        // and TOMADA, whose category is inactive. "40" matches a balance.
        const char* busca;
        QStringList nomes;
    } casos[] = {
        {"", {"CABO", "LAMPADA", "TOMADA"}}, // name order, the inactive one too
        {"12.5", {"LAMPADA"}},
        {"12,5", {}},
        {"ilumina", {"LAMPADA"}},
        {"sem categoria", {"CABO", "TOMADA"}},
        {"flexivel", {"CABO"}},
        {"l1", {"LAMPADA"}},
        {"40", {"TOMADA"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.busca);
        page->campoBusca()->setText(QString::fromUtf8(c.busca));
        QStringList nomes;
        for (const QJsonObject& r : page->filtradas())
            nomes << r.value(QStringLiteral("nome")).toString();
        // The order counts as well: the rows stay sorted by name whatever the search.
        EXPECT_EQ(nomes, c.nomes);
    }
    page->campoBusca()->clear();
    // No balance was given for LAMPADA, so its row shows "Estoque: 0" instead of leaving the part
    // out.
    EXPECT_EQ(page->partesLinha(linha(QStringLiteral("LAMPADA"))),
              (QStringList{"Cód.: L1", "ILUMINAÇÃO", "Venda: R$ 12,50", "Estoque: 0"}));
    // The list says "Sem categoria" for an inactive category, whereas the edit form says
    // "Categoria inativa" and keeps it.
    EXPECT_EQ(page->nomeCategoria(linha(QStringLiteral("TOMADA"))), QStringLiteral("Sem categoria"));
    page->campoBusca()->setText(QStringLiteral("nada disso"));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("vazioProdutos"))->isVisible());
}

TEST_F(ProdutosTela, BelowSevenHundredPixelsThePageFolds)
{
    produto(company.id, "ROTEADOR", ", codigo_interno, preco_venda, estoque_atual", ", 'R-1', 199.9, 3");
    // 700 is the narrowest width that keeps the wide layout. One pixel less folds the page.
    abrirPagina(700);
    auto* busca = page->campoBusca();
    auto* novo = page->botaoNovo();
    auto* ajuda = page->findChild<QToolButton*>(QStringLiteral("tutorialProdutos"));
    auto* atualizar = page->findChild<QToolButton*>(QStringLiteral("atualizarProdutos"));
    // A copy from before the toggle, so it describes an active product until the end of the test.
    const QJsonObject r = linha(QStringLiteral("ROTEADOR"));
    // Gives a widget's rectangle in page coordinates. Widgets inside different containers can't be
    // compared by their own positions.
    const auto naPagina = [&](const QWidget* w) { return QRect(w->mapTo(page.get(), QPoint(0, 0)), w->size()); };
    // 700 px: one row of controls, five buttons per product.
    EXPECT_FALSE(page->compacta());
    EXPECT_FALSE(page->acoesEmMenu());
    EXPECT_TRUE(ajuda->isVisible());
    // Equal vertical centres mean the two share a row, even if their heights differ.
    EXPECT_EQ(naPagina(novo).center().y(), naPagina(busca).center().y());
    EXPECT_EQ(busca->placeholderText(), QStringLiteral("Buscar por nome, categoria, código, unidade ou estoque..."));
    QStringList textos;
    for (const auto& a : page->acoes(r))
        textos << a.texto;
    EXPECT_EQ(textos,
              (QStringList{"Fotos do produto", "Historico do estoque", "Editar", "Duplicar produto", "Desativar"}));
    // As a button the switch shows the product's present state, so an active product has
    // "toggle_on". In the menu the icon shows the result of the action instead, and the same
    // product gets "toggle_off".
    EXPECT_EQ(page->acoes(r).last().icone, QStringLiteral("toggle_on"));
    vt::screenshot(page.get(), QStringLiteral("produtos_700"));

    // 699 px: the search alone, "Novo produto" and refresh below it, the actions in one menu, taller rows.
    page->resize(699, 640);
    // Lets the pending layout work of the resize run before positions are read.
    QApplication::processEvents();
    EXPECT_TRUE(page->compacta());
    EXPECT_TRUE(page->acoesEmMenu());
    EXPECT_FALSE(ajuda->isVisible());
    // The button starts below the bottom edge of the search, so they are on separate rows and not
    // just slightly out of line.
    EXPECT_GT(naPagina(novo).top(), naPagina(busca).bottom());
    EXPECT_EQ(naPagina(novo).center().y(), naPagina(atualizar).center().y());
    EXPECT_GT(novo->width(), busca->width() / 2);
    EXPECT_EQ(busca->placeholderText(), QStringLiteral("Buscar produtos..."));
    EXPECT_GT(page->alturaLinha(), 90);
    textos.clear();
    for (const auto& a : page->acoes(r))
        textos << a.texto;
    // The menu has labels of its own, such as "Fotos" for "Fotos do produto", so both lists are
    // spelled out. A new action has to be added to each.
    EXPECT_EQ(textos, (QStringList{"Fotos", "Histórico do estoque", "Editar", "Duplicar", "Desativar"}));
    EXPECT_EQ(page->acoes(r).last().icone, QStringLiteral("toggle_off"));
    vt::screenshot(page.get(), QStringLiteral("produtos_699"));
    page->resize(600, 640);
    QApplication::processEvents();
    vt::screenshot(page.get(), QStringLiteral("produtos_600"));

    // Toggling makes the row inactive; the menu then offers "Ativar" with the switch turned on.
    vt::wait(page->alternarAtivo(r));
    EXPECT_EQ(vt::sqlValue("select ativo::text from produtos where empresa_id = $1", {company.id}), "false");
    // Fetched again because r still says the product is active.
    const QJsonObject inativo = linha(QStringLiteral("ROTEADOR"));
    EXPECT_EQ(page->acoes(inativo).last().texto, QStringLiteral("Ativar"));
    EXPECT_EQ(page->acoes(inativo).last().icone, QStringLiteral("toggle_on"));
}

TEST_F(ProdutosTela, TheHistoryShowsTheNewestHundredMovements)
{
    const auto vazio = produto(company.id, "PARADO");
    // Gets 101 movements, one more than the dialog shows. Movement g has quantity g and happened g
    // minutes ago, an entry for even g and an exit for odd g. The oldest, with quantity 101, is
    // the one that falls off.
    const auto giro = produto(company.id, "GIRO");
    vt::sqlAsSuperuser("insert into estoque_movimentos (empresa_id, produto_id, tipo, quantidade, estoque_anterior, "
                       "estoque_posterior, origem_tipo, created_at) select $1, $2, case when g % 2 = 0 then "
                       "'ENTRADA_COMPRA' else 'SAIDA_VENDA' end, g, 0, g, 'TESTE', now() - make_interval(mins => g) "
                       "from generate_series(1, 101) g",
                       {company.id, giro});
    abrirPagina();
    // The dialog is a window of its own, so it is searched for among the application's top-level
    // widgets, by object name and only when visible. The result is null if it doesn't appear in
    // time, which the callers assert on.
    const auto dialogo = [] {
        QDialog* achado = nullptr;
        vt::waitUntil(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String("movimentosProduto") && w->isVisible())
                        achado = qobject_cast<QDialog*>(w);
                return achado != nullptr;
            },
            "historico");
        return achado;
    };
    page->mostrarMovimentos(linha(QStringLiteral("PARADO")));
    QDialog* d = dialogo();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("semMovimentos"))->text(),
              QStringLiteral("Nenhuma movimentacao registrada."));
    // Turns null when the dialog is destroyed, which proves that closing it leaves nothing behind.
    // The plain pointer d can't tell that and must not be used again until it is reassigned.
    QPointer<QDialog> fechado(d);
    d->reject();
    EXPECT_TRUE(vt::waitUntil([&] { return !fechado; }, "fechado"));

    page->mostrarMovimentos(linha(QStringLiteral("GIRO")));
    d = dialogo();
    ASSERT_NE(d, nullptr);
    auto* lista = d->findChild<QListWidget*>(QStringLiteral("listaMovimentos"));
    ASSERT_NE(lista, nullptr);
    // 101 movements were stored, so the limit was applied.
    EXPECT_EQ(lista->count(), 100);
    // Newest first: the movement of one minute ago, an exit.
    const QStringList primeira = [&] {
        QStringList t;
        // The row's text sits in labels inside the item's widget, so those are gathered instead of
        // the item's own text.
        for (auto* l : lista->itemWidget(lista->item(0))->findChildren<QLabel*>())
            t << l->text();
        return t;
    }();
    // Movement 1 is the newest and, being odd, an exit. The label is looked for among the others
    // because their order is not part of the check.
    EXPECT_TRUE(primeira.contains(QStringLiteral("Saida de 1"))) << primeira.join('|').toStdString();
    vt::screenshot(d, QStringLiteral("produto_movimentos"));
    d->reject();

    // The photo gallery of the product; closing it reloads the list, so the avatar shows the newest photo.
    page->abrirFotosProduto(linha(QStringLiteral("GIRO")));
    // Found in the same way as the history dialog, under another object name.
    QDialog* fotos = nullptr;
    vt::waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("fotosProduto") && w->isVisible())
                    fotos = qobject_cast<QDialog*>(w);
            return fotos != nullptr;
        },
        "fotos");
    ASSERT_NE(fotos, nullptr);
    auto* galeria = fotos->findChild<FotosOperacaoWidget*>();
    ASSERT_NE(galeria, nullptr);
    // The list of photos could also be empty while still loading, so the check below means
    // something only after this wait.
    EXPECT_TRUE(vt::waitUntil([&] { return !galeria->isLoading(); }, "galeria"));
    EXPECT_TRUE(galeria->photos().isEmpty());
    vt::screenshot(fotos, QStringLiteral("produto_fotos"));
    // Attached after the earlier loads, so what it counts is the reload caused by closing the
    // gallery.
    QSignalSpy recarregou(page.get(), &CatalogoPage::carregamentoConcluido);
    fotos->reject();
    EXPECT_TRUE(vt::waitUntil([&] { return recarregou.count() > 0; }, "recarga"));
}

// Below a window 600 px wide the form stays inside it, with tighter margins and smaller corners.
TEST_F(ProdutosTela, BelowSixHundredPixelsTheFormTightens)
{
    produto(company.id, "CABO");
    // 600 is the last width with the roomy form, 599 the first with the tight one, and 420 a
    // clearly narrow window.
    for (const int largura : {600, 599, 420}) {
        SCOPED_TRACE(largura);
        abrirPagina(largura);
        auto form = formulario(linha(QStringLiteral("CABO")));
        ASSERT_TRUE(form);
        const bool estreita = largura < 600;
        EXPECT_EQ(form->estreita(), estreita);
        EXPECT_EQ(form->layout()->contentsMargins().left(), estreita ? 14 : 24);
        // raio() takes the normal corner radius and gives the one for the present width: 10 stays
        // 10, or becomes 6 in a narrow window.
        EXPECT_EQ(form->raio(10), estreita ? 6 : 10);
        EXPECT_TRUE(form->findChild<QFrame*>(QStringLiteral("fotosProdutoCard"))
                        ->styleSheet()
                        .contains(QStringLiteral("border-radius: %1px").arg(estreita ? 6 : 10)));
        if (estreita) {
            // Checked for narrow windows only, where the form has to give way to the width.
            EXPECT_LE(form->width(), largura);
        }
        vt::screenshot(form, QStringLiteral("produto_form_%1").arg(largura));
        fechar(form);
        // Destroys the page before the next round opens one at another width.
        page.reset();
    }
}

// A product whose photo was uploaded to storage shows it in its row's avatar; one without keeps the icon.
TEST_F(ProdutosTela, AnUploadedPhotoIsTheRowsAvatar)
{
    const auto comFoto = produto(company.id, "ANTENA");
    produto(company.id, "BATERIA");
    // One flat colour, saved as PNG, which loses nothing, so the pixels can later be compared for
    // the exact same red.
    QImage imagem(64, 64, QImage::Format_RGB32);
    imagem.fill(QColor(0xD0, 0x10, 0x10));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    imagem.save(&buffer, "PNG");
    // Uploaded before the page opens, so the first load already finds it. The product's id links
    // the photo to the row.
    vt::wait(FotosOperacaoService(q(company.id), QStringLiteral("PRODUTO"), q(comFoto))
                 .enviar(QStringLiteral("antena.png"), QStringLiteral("png"), png));
    // Stops here if the upload left no record, since the avatar could then never appear.
    ASSERT_EQ(vt::sqlValue("select count(*)::text from fotos_operacao where entidade_id = $1", {comFoto}), "1");

    abrirPagina();
    // The picture arrives separately from the rows, so it needs a wait of its own after the page
    // has opened.
    ASSERT_TRUE(vt::waitUntil([&] { return !page->avatar(q(comFoto)).isNull(); }, "avatar"));
    // Scaling a flat colour does not change it, so a pixel away from the edges must match exactly.
    EXPECT_EQ(page->avatar(q(comFoto)).toImage().pixelColor(32, 32), QColor(0xD0, 0x10, 0x10));

    // The rows as painted: the photo fills the first row's avatar circle, the second keeps its icon.
    page->lista()->viewport()->repaint();
    // On a scaled display the grabbed image can have more pixels than the widget has units. The
    // sampling below converts its coordinates for that reason.
    const QImage tela = page->lista()->viewport()->grab().toImage();
    // Counts the pure red pixels in a 40 by 40 square around the avatar: 16 to 55 from the row's
    // left edge, and 20 either way of its vertical centre. These offsets follow the row's painting
    // and have to move with it.
    const auto vermelhos = [&](int linha) {
        const QRect r = page->lista()->visualRect(page->lista()->model()->index(linha, 0));
        int n = 0;
        for (int y = r.center().y() - 20; y < r.center().y() + 20; ++y)
            for (int x = r.left() + 16; x < r.left() + 56; ++x)
                n += tela.pixelColor(x * tela.width() / page->lista()->viewport()->width(),
                                     y * tela.height() / page->lista()->viewport()->height()) ==
                     QColor(0xD0, 0x10, 0x10);
        return n;
    };
    // Row 0 is ANTENA and row 1 BATERIA, by name order. A circle 40 across covers about 3.14 × 20
    // × 20 = 1,256 pixels, and the limit of 800 leaves room for blended edge pixels that are not
    // the exact red.
    EXPECT_GT(vermelhos(0), 800) << "about the circle's 1,256 pixels";
    EXPECT_EQ(vermelhos(1), 0);
    vt::screenshot(page.get(), QStringLiteral("produtos_avatar_foto"));
}

} // namespace

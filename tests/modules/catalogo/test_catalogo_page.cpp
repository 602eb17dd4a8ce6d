// The suppliers and category pages against the test backend: a new supplier's form and what it stores, the
// second line of a row, a supplier kept by its purchases, a category saved, listed and switched off, and the
// services page's search row at a wide and a narrow width, and a category answered twice saved once.
#include "screen_test.h"

#include "catalogo_screen.h"
#include "dialog_look.h"
#include "duplo_aceite.h"
#include "erros_que_somem.h"

#include "catalogo/categorias_page.h"
#include "catalogo/fornecedores_page.h"
#include "catalogo/servicos_page.h"
#include "core/tutorial_service.h"
#include "platform_ui/dialogs.h"
#include "sql_value.h"
#include "widgets/catalogo_form.h"
#include "widgets/page_parts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>

#include <string>
#include <vector>

namespace {

// Opens a page at a fixed size and returns it once its first load is over, so callers can read
// filtradas() at once. Rows a test needs in that load must be inserted before this call. A timeout
// is recorded with EXPECT, since an ASSERT cannot be used in a function that returns a value, and
// the page is returned even then.
template <typename Page> std::unique_ptr<Page> abrir()
{
    auto p = std::make_unique<Page>();
    p->resize(900, 640);
    // The spy is connected before show(), so a load that finishes while the page is being shown is
    // still counted.
    QSignalSpy carregou(p.get(), &CatalogoPage::carregamentoConcluido);
    p->show();
    EXPECT_TRUE(vt::waitUntil([&] { return carregou.count() > 0; }, "primeira carga"));
    return p;
}

// The search goes through all descendants and does not look at visibility, so finding a text here
// proves that a label carries it, not that the user can see it.
QStringList rotulos(QWidget* w)
{
    QStringList out;
    for (auto* l : w->findChildren<QLabel*>())
        out << l->text();
    return out;
}

TEST(FornecedoresLinha, SecondLine)
{
    // Absent parts leave no separator behind: a state without a city is "PR", not "/PR", and an
    // empty row gets a sentence of its own. With everything present the order is document, phone,
    // place.
    const struct
    {
        QJsonObject row;
        QString linha;
    } casos[] = {
        {{}, "Sem informações complementares"},
        {{{"cidade", "CURITIBA"}, {"uf", "PR"}}, "CURITIBA/PR"},
        {{{"uf", "PR"}}, "PR"},
        {{{"cpf_cnpj", "12.345"}, {"telefone", "4199"}, {"cidade", "CURITIBA"}, {"uf", "PR"}},
         "12.345 • 4199 • CURITIBA/PR"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(FornecedoresPage::linhaSecundaria(c.row), c.linha);
}

class CatalogoPages : public vt::ScreenTest
{
protected:
    void SetUp() override
    {
        vt::ScreenTest::SetUp();
        // The three tutorials are marked as completed after the base set-up and before a test
        // opens its page.
        TutorialService::complete(QStringLiteral("cadastro_fornecedores"));
        TutorialService::complete(QStringLiteral("categorias_produto"));
        TutorialService::complete(QStringLiteral("cadastro_servicos"));
    }
};

TEST_F(CatalogoPages, ANewSupplierStoresWhatWasTyped)
{
    auto page = abrir<FornecedoresPage>();
    auto form = vt::abrirFormulario(page.get());
    ASSERT_TRUE(form);
    // Widgets are found by object name throughout these tests, so renaming one in a form means
    // changing it here too.
    auto* tipo = form->findChild<QComboBox*>(QStringLiteral("tipoPessoa"));
    EXPECT_EQ(tipo->currentText(), QStringLiteral("Jurídica"));
    EXPECT_TRUE(rotulos(form).contains(QStringLiteral("CNPJ")));
    EXPECT_TRUE(rotulos(form).contains(QStringLiteral("IE")));
    EXPECT_TRUE(form->findChild<QCheckBox*>(QStringLiteral("ativoFormulario"))->isChecked());
    // The number is typed before the person type changes, to show that the switch swaps the labels
    // from CNPJ and IE to CPF and RG but keeps what was already entered.
    form->findChild<QLineEdit*>(QStringLiteral("cpf_cnpj"))->setText(QStringLiteral("123"));
    // Index 0 is the natural person, which the row read back below stores as FISICA.
    tipo->setCurrentIndex(0);
    EXPECT_TRUE(rotulos(form).contains(QStringLiteral("CPF")));
    EXPECT_TRUE(rotulos(form).contains(QStringLiteral("RG")));
    EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("cpf_cnpj"))->text(), QStringLiteral("123"));

    // A blank name is refused under the field.
    form->botaoSalvar()->click();
    // The message is read straight after the click with no wait, so the form has to validate
    // before it starts any request.
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("nomeFornecedorErro"))->text(), QStringLiteral("Informe o nome"));

    form->findChild<QLineEdit*>(QStringLiteral("nomeFornecedor"))->setText(QStringLiteral("distribuidora sul"));
    // The stored address loses the outer spaces but keeps its capitals, unlike the name, which is
    // stored in upper case.
    form->findChild<QLineEdit*>(QStringLiteral("email"))->setText(QStringLiteral(" Vendas@Sul.com "));
    auto* uf = form->findChild<QLineEdit*>(QStringLiteral("uf"));
    // The field corrects itself as the text is set, before any save: "prx" is raised to capitals
    // and cut to two letters.
    uf->setText(QStringLiteral("prx"));
    EXPECT_EQ(uf->text(), QStringLiteral("PR"));
    vt::screenshot(form, QStringLiteral("fornecedor_formulario"));
    vt::salvarEEsperar(page.get(), form);
    EXPECT_EQ(message(), QStringLiteral("Fornecedor cadastrado com sucesso."));
    // The row is read from the database and not from the page, so these checks cover what was
    // really stored.
    const auto row = vt::sqlAsSuperuser("select nome, tipo_pessoa, email, uf, cpf_cnpj, telefone, cidade from "
                                        "fornecedores where empresa_id = $1",
                                        {company.id});
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0]["nome"], "DISTRIBUIDORA SUL");
    EXPECT_EQ(row[0]["tipo_pessoa"], "FISICA");
    EXPECT_EQ(row[0]["email"], "Vendas@Sul.com");
    EXPECT_EQ(row[0]["uf"], "PR");
    // Fields left blank are stored as NULL, not as empty strings.
    EXPECT_TRUE(row[0]["telefone"].is_null());
    EXPECT_TRUE(row[0]["cidade"].is_null());
    // The new supplier is already in the list, so the save also brought the page up to date.
    ASSERT_EQ(page->filtradas().size(), 1);
    vt::screenshot(page.get(), QStringLiteral("fornecedores_page"));

    // A search for fisica lists the persons.
    page->campoBusca()->setText(QStringLiteral("fisica"));
    // Neither the name nor the other stored values contain "fisica", so the match can only come
    // from the person type. The search for "juridica" then shows that the type does exclude rows.
    EXPECT_EQ(page->filtradas().size(), 1);
    page->campoBusca()->setText(QStringLiteral("juridica"));
    EXPECT_TRUE(page->filtradas().isEmpty());
}

TEST_F(CatalogoPages, ASupplierWithExpensesIsKept)
{
    // The supplier and its expense are inserted before the page opens, so its first load finds
    // them. The id is returned as text to be passed on as a parameter.
    const auto id = vt::sqlValue("insert into fornecedores (empresa_id, nome) values ($1, 'COM DESPESA') "
                                 "returning id::text",
                                 {company.id});
    vt::sqlAsSuperuser("insert into despesas (empresa_id, descricao, fornecedor_id) values ($1, 'X', $2)",
                       {company.id, id});
    auto page = abrir<FornecedoresPage>();
    ASSERT_EQ(page->filtradas().size(), 1);
    // The answer has to be queued before excluir() runs, because the confirmation is asked inside
    // that call. With it the deletion goes ahead and meets the refusal checked below.
    Dialogs::answerNext(1);
    vt::wait(page->excluir(page->filtradas().first()));
    EXPECT_EQ(message(), QStringLiteral("Erro ao excluir fornecedor: Fornecedor com compras ou despesas vinculadas "
                                        "nao pode ser excluido."));
    // The message alone would not prove that the row survived, so it is counted as well.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from fornecedores where id = $1", {id}), "1");
}

TEST_F(CatalogoPages, ACategoryIsSavedListedAndSwitchedOff)
{
    auto page = abrir<CategoriaProdutoPage>();
    auto form = vt::abrirFormulario(page.get());
    ASSERT_TRUE(form);
    form->botaoSalvar()->click();
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("nomeCategoriaErro"))->text(),
              QStringLiteral("Informe o nome da categoria"));
    form->findChild<QLineEdit*>(QStringLiteral("nomeCategoria"))->setText(QStringLiteral("câmeras"));
    // A description made only of spaces must be stored as NULL. The query below turns that into
    // the word NULO, because joining a plain NULL would make the whole result NULL.
    form->findChild<QPlainTextEdit*>(QStringLiteral("descricaoCategoria"))->setPlainText(QStringLiteral("   "));
    vt::screenshot(form, QStringLiteral("categoria_produto_formulario"));
    vt::salvarEEsperar(page.get(), form);
    EXPECT_EQ(message(), QStringLiteral("Categoria de produto cadastrada com sucesso."));
    EXPECT_EQ(vt::sqlValue("select nome || ' ' || coalesce(descricao, 'NULO') from categorias_produto where "
                           "empresa_id = $1",
                           {company.id}),
              "CÂMERAS NULO");
    ASSERT_EQ(page->filtradas().size(), 1);
    // This is a copy of the row as it was while active. After the switch the actions must be asked
    // for with a fresh row from filtradas(), as is done below, since this copy does not change.
    const QJsonObject row = page->filtradas().first();
    const auto acoes = page->acoes(row);
    ASSERT_EQ(acoes.size(), 2);
    // The second action is the switch, and its text follows the row's state: Desativar while
    // active, Ativar afterwards.
    EXPECT_EQ(acoes[1].texto, QStringLiteral("Desativar"));
    vt::screenshot(page.get(), QStringLiteral("categoria_produto_page"));
    vt::wait(page->alternarAtivo(row));
    EXPECT_EQ(vt::sqlValue("select ativo::text from categorias_produto where empresa_id = $1", {company.id}), "false");
    // Reading the first row again also shows that a category switched off stays in the list, where
    // it can be switched on again.
    EXPECT_EQ(page->acoes(page->filtradas().first())[1].texto, QStringLiteral("Ativar"));
    // Never deleted: no such action.
    for (const auto& a : page->acoes(page->filtradas().first()))
        EXPECT_NE(a.texto, QStringLiteral("Excluir"));

    auto servicos = abrir<CategoriaServicoPage>();
    // The product category saved above must not appear here: the two kinds of category are listed
    // apart.
    EXPECT_TRUE(servicos->filtradas().isEmpty());
    vt::screenshot(servicos.get(), QStringLiteral("categoria_servico_page"));
}

TEST_F(CatalogoPages, ACategoryAnsweredTwiceIsSavedOnce)
{
    auto page = abrir<CategoriaProdutoPage>();
    // One page serves all the gestures, so each round also starts from a page that has been
    // through the earlier saves.
    for (const vt::DuploAceite& gesto : vt::duplosAceites) {
        SCOPED_TRACE(gesto.nome);
        // Each gesture gets a name of its own, so its rows can be counted apart. It is in capitals
        // because names are stored that way and the query compares them exactly.
        const QString nome = QStringLiteral("CATEGORIA ") + QString::fromLatin1(gesto.nome).toUpper();
        // A new spy in each round starts from zero, so the reload of an earlier round cannot
        // satisfy the wait below.
        QSignalSpy carregou(page.get(), &CatalogoPage::carregamentoConcluido);
        // The QPointer turns null when the form is destroyed, which is what the wait below looks
        // for; a plain pointer would be left dangling.
        QPointer<CatalogoForm> form = vt::abrirFormulario(page.get());
        ASSERT_TRUE(form);
        auto* nomeEdit = form->findChild<QLineEdit*>(QStringLiteral("nomeCategoria"));
        nomeEdit->setText(nome);
        gesto.fazer(nomeEdit, form->botaoSalvar());
        // Both conditions are needed: the form must be gone and the list loaded again before the
        // rows are counted.
        EXPECT_TRUE(vt::waitUntil([&] { return !form && carregou.count() > 0; }, "salvo e recarregado"));
        EXPECT_EQ(vt::sqlValue("select count(*)::text from categorias_produto where empresa_id = $1 and nome = $2",
                               {company.id, nome.toStdString()}),
                  "1");
    }
}

// Wide, "new", help and refresh stand beside the search; narrow, the search keeps its line and they go below it,
// "new" taking the free width; the page never asks for more than the narrow width.
TEST_F(CatalogoPages, TheSearchRowFoldsBelowTheSearchOnANarrowPage)
{
    // The long name puts a wide row on the page, so the minimum width checked below takes in the
    // list's content and not just the search row.
    vt::sqlAsSuperuser("insert into servicos (empresa_id, nome, valor_padrao) values ($1, 'INSTALACAO DE AR "
                       "CONDICIONADO SPLIT', 450)",
                       {company.id});
    const vt::AppLookOn tema; // the widths and the screenshots as the application draws them
    // The page alone stands for the main screen's content, whose title row keeps the ribbon's corner.
    EnvironmentBanner::installFor(QStringLiteral("producao"), nullptr);
    auto page = abrir<ServicosPage>();
    ASSERT_EQ(page->filtradas().size(), 1);
    // Positions are mapped to the page, so widgets with different parents can be compared. A
    // missing widget is reported by its name and gives an empty rectangle, which lets the
    // remaining checks run.
    const auto naPagina = [&](const char* nome) {
        auto* w = page->findChild<QWidget*>(QLatin1String(nome));
        EXPECT_NE(w, nullptr) << nome;
        return w ? QRect(w->mapTo(page.get(), QPoint(0, 0)), w->size()) : QRect();
    };
    // The same page goes from wide to narrow, so the row has to fold on a resize and not only when
    // the page is built.
    for (const int largura : {1280, 420}) {
        SCOPED_TRACE(largura);
        page->resize(largura, 640);
        // Pending layout work is carried out here; without it the rectangles could still be those
        // of the earlier width.
        QApplication::processEvents();
        const QRect busca = naPagina("buscaServicos");
        const QRect novo = naPagina("novoServicos");
        const QRect ajuda = naPagina("tutorialServicos");
        const QRect atualizar = naPagina("atualizarServicos");
        // The 700 only tells the two test widths apart; it does not state the width at which the
        // page folds.
        if (largura > 700) {
            EXPECT_EQ(novo.center().y(), busca.center().y());
            EXPECT_GT(novo.left(), busca.right());
        } else {
            EXPECT_GT(novo.top(), busca.bottom());
            // More than half of the search's width is enough to show that the button stretched,
            // without tying the test to exact pixels.
            EXPECT_GT(novo.width(), busca.width() / 2);
        }
        // At both widths the three buttons share one line, with help to the right of "new" and
        // refresh ending inside the page.
        EXPECT_EQ(ajuda.center().y(), novo.center().y());
        EXPECT_EQ(atualizar.center().y(), novo.center().y());
        EXPECT_GT(ajuda.left(), novo.right());
        EXPECT_LE(atualizar.right(), page->width());
        EXPECT_LE(page->minimumSizeHint().width(), 420);
        vt::screenshot(page.get(), QStringLiteral("servicos_page_%1").arg(largura));
    }
}

// A service whose category was switched off since is edited: the stored category is offered, marked inactive,
// and kept by the save.
TEST_F(CatalogoPages, AServiceWhoseCategoryWasSwitchedOffKeepsIt)
{
    // One category is inactive and used by the service; the other is active and unused. The form
    // must offer both, though for different reasons.
    const auto cat = vt::sqlValue("insert into categorias_servico (empresa_id, nome, ativo) values ($1, 'ANTIGA', "
                                  "false) returning id::text",
                                  {company.id});
    vt::sqlAsSuperuser("insert into categorias_servico (empresa_id, nome) values ($1, 'NOVA')", {company.id});
    vt::sqlAsSuperuser("insert into servicos (empresa_id, nome, valor_padrao, categoria_servico_id) values ($1, "
                       "'REVISAO', 80, $2)",
                       {company.id, cat});
    auto page = abrir<ServicosPage>();
    ASSERT_EQ(page->filtradas().size(), 1);
    auto form = vt::abrirFormulario(page.get(), page->filtradas().first());
    ASSERT_TRUE(form);
    auto* categoria = form->findChild<QComboBox*>(QStringLiteral("categoriaServico"));
    // The entry shows a fixed text in place of the name ANTIGA, but its data is the real id, and
    // that is what the save needs.
    EXPECT_EQ(categoria->currentText(), QStringLiteral("Categoria inativa"));
    EXPECT_EQ(categoria->currentData().toString(), QString::fromStdString(cat));
    EXPECT_EQ(categoria->count(), 3); // empty, "NOVA", the stored one
    // Only the price is changed, so the category that reaches the database is the one the form
    // selected by itself on opening.
    form->findChild<QLineEdit*>(QStringLiteral("valorServico"))->setText(QStringLiteral("95"));
    vt::salvarEEsperar(page.get(), form);
    EXPECT_EQ(message(), QStringLiteral("Serviço atualizado com sucesso."));
    EXPECT_EQ(vt::sqlValue("select valor_padrao::text || ' ' || categoria_servico_id::text from servicos where "
                           "empresa_id = $1",
                           {company.id}),
              "95.00 " + cat);
}

// Each error of the service form goes as soon as its field is valid, not at the next save; the others stay.
TEST_F(CatalogoPages, AFieldsErrorGoesOnceTheFieldIsValid)
{
    const auto cat = vt::sqlValue("insert into categorias_servico (empresa_id, nome) values ($1, 'LIMPEZA') "
                                  "returning id::text",
                                  {company.id});
    auto page = abrir<ServicosPage>();
    // The first three errors appear on an untouched form, so they need no preparation.
    const auto nada = [](QWidget*) {};
    // Each entry gives the form, the error label, its message, the step that provokes the error
    // and the step that corrects it. The duration may be left empty, so its error has to be
    // provoked with "1,5" before "90" corrects it.
    const std::vector<vt::CampoComErro> tabela = {
        {"servico", "categoriaServicoErro", "Selecione a categoria", nada,
         vt::escolher("categoriaServico", [&] { return QString::fromStdString(cat); })},
        {"servico", "nomeServicoErro", "Informe o nome do serviço", nada, vt::digitar("nomeServico", "limpeza")},
        {"servico", "valorServicoErro", "Informe o valor", nada, vt::digitar("valorServico", "10")},
        {"servico", "duracaoServicoErro", "Informe os minutos em numero inteiro", vt::digitar("duracaoServico", "1,5"),
         vt::digitar("duracaoServico", "90")},
    };
    // The three functions tell the helper how to open a form, try to save it and close it. The
    // casts rely on the widget being the one the first function returned.
    vt::errosSomemAoCorrigir(
        tabela, [&](const std::string&) -> QWidget* { return vt::abrirFormulario(page.get()); },
        [](const std::string&, QWidget* w) { static_cast<CatalogoForm*>(w)->botaoSalvar()->click(); },
        [](const std::string&, QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    // No service may exist at the end: the saves were refused, and correcting a field does not
    // save by itself.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from servicos where empresa_id = $1", {company.id}), "0");
}

TEST_F(CatalogoPages, AServiceIsReadAsTypedAndCopied)
{
    const auto cat = vt::sqlValue("insert into categorias_servico (empresa_id, nome) values ($1, 'INSTALAÇÃO') "
                                  "returning id::text",
                                  {company.id});
    auto page = abrir<ServicosPage>();
    auto form = vt::abrirFormulario(page.get());
    ASSERT_TRUE(form);
    auto* categoria = form->findChild<QComboBox*>(QStringLiteral("categoriaServico"));
    auto* valor = form->findChild<QLineEdit*>(QStringLiteral("valorServico"));
    auto* duracao = form->findChild<QLineEdit*>(QStringLiteral("duracaoServico"));
    form->findChild<QLineEdit*>(QStringLiteral("nomeServico"))->setText(QStringLiteral("limpeza"));
    // Each entry holds the value, the duration and the error expected under each. An empty error
    // means that label must stay blank, so a bad value may not mark the duration, nor the reverse.
    const struct
    {
        const char* valor;
        const char* duracao;
        const char* erroValor;
        const char* erroDuracao;
    } recusados[] = {
        {"", "", "Informe o valor", ""},
        {"abc", "", "Valor invalido", ""},
        {"-1", "", "Valor invalido", ""},
        {"10", "1,5", "", "Informe os minutos em numero inteiro"},
    };
    // The name and the category are valid before the loop starts, so only the value and the
    // duration can hold the save back.
    categoria->setCurrentIndex(categoria->findData(QString::fromStdString(cat)));
    for (const auto& c : recusados) {
        SCOPED_TRACE(c.valor);
        valor->setText(QString::fromUtf8(c.valor));
        duracao->setText(QString::fromUtf8(c.duracao));
        form->botaoSalvar()->click();
        // The form is reused for all the entries, so a refused save has to leave it open.
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("valorServicoErro"))->text(), QString::fromUtf8(c.erroValor));
        EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("duracaoServicoErro"))->text(),
                  QString::fromUtf8(c.erroDuracao));
        // The errors are cleared by hand between entries. "abc" and "-1" expect the same message,
        // and one left over from the first would let the second pass without being checked.
        PageParts::setError(form->findChild<QLabel*>(QStringLiteral("valorServicoErro")), QString());
        PageParts::setError(form->findChild<QLabel*>(QStringLiteral("duracaoServicoErro")), QString());
    }
    valor->setText(QStringLiteral("1.234,56"));
    // The last refused entry left "1,5" in the duration, which would block this save. Emptied, it
    // is stored as NULL and reads NULO in the query.
    duracao->clear();
    vt::screenshot(form, QStringLiteral("servico_formulario"));
    vt::salvarEEsperar(page.get(), form);
    EXPECT_EQ(message(), QStringLiteral("Serviço cadastrado com sucesso."));
    EXPECT_EQ(vt::sqlValue("select nome || ' ' || valor_padrao || ' ' || coalesce(duracao_estimada_min::text, 'NULO') "
                           "from servicos where empresa_id = $1",
                           {company.id}),
              "LIMPEZA 1234.56 NULO");
    ASSERT_EQ(page->filtradas().size(), 1);
    vt::screenshot(page.get(), QStringLiteral("servicos_page"));

    // The copy: "COPIA DE", the same category, a new row pointing at its source.
    const QJsonObject original = page->filtradas().first();
    // The second argument asks for a copy: the form opens filled from the row, but it will create
    // a new service.
    page->abrirFormulario(original, true);
    QPointer<CatalogoForm> copia;
    // The form is looked up again on each try, and it counts only once it is visible.
    vt::waitUntil(
        [&] {
            copia = page->findChild<CatalogoForm*>();
            return copia && copia->isVisible();
        },
        "copia aberta");
    ASSERT_TRUE(copia);
    // The title is that of a new service, not of an edit, so the original must stay as it is.
    EXPECT_EQ(copia->title(), QStringLiteral("Novo serviço"));
    EXPECT_EQ(copia->findChild<QLineEdit*>(QStringLiteral("nomeServico"))->text(), QStringLiteral("COPIA DE LIMPEZA"));
    vt::salvarEEsperar(page.get(), copia);
    // The count is 1 only if a row both points at the original and has its category; the original
    // itself does not match.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from servicos where empresa_id = $1 and duplicado_de_id = $2 and "
                           "categoria_servico_id = $3",
                           {company.id, original.value("id").toString().toStdString(), cat}),
              "1");
    // Neither LIMPEZA nor COPIA DE LIMPEZA contains "instala", so both rows are found through the
    // name of their category, INSTALAÇÃO.
    page->campoBusca()->setText(QStringLiteral("instala"));
    EXPECT_EQ(page->filtradas().size(), 2);
}

} // namespace

// The catalogue-page scaffold against the test backend, over the suppliers table: rows in name order with the
// search narrowing them, the empty text, a toggle that flips one row, a delete asked first, and a delete the
// backend refuses shown with the page's own text.
#include "screen_test.h"

#include "core/tutorial_service.h"
#include "platform_ui/dialogs.h"
#include "widgets/catalogo_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {

// Builds the supplier set-up the test runs with. The texts are compared word for word further
// down, so a change here has to be carried into the expectations.
CatalogoPage::Config config()
{
    CatalogoPage::Config c;
    c.nome = QStringLiteral("fornecedores");
    c.tabela = QStringLiteral("fornecedores");
    c.textoVazio = QStringLiteral("Nenhum fornecedor encontrado.");
    c.erroCarregar = QStringLiteral("Erro ao carregar fornecedores: ");
    c.rotuloNovo = QStringLiteral("Novo fornecedor");
    c.iconeLinha = QStringLiteral("local_shipping");
    c.subtitulo = [](const QJsonObject& r) { return CatalogoTexto::coluna(r, QStringLiteral("cidade")); };
    // Gets a row and the search text, and looks in two columns. "curi" therefore finds BETA PECAS
    // through its city, CURITIBA, although the name does not hold it.
    c.corresponde = [](const QJsonObject& r, const QString& b) {
        return CatalogoTexto::algumaContem(r, {QStringLiteral("nome"), QStringLiteral("cidade")}, b);
    };
    // The third text reports success. The fourth is put before the fifth when the backend refuses
    // because the row is referenced: "Erro ao excluir fornecedor: EM USO".
    c.exclusao =
        CatalogoPage::Exclusao{QStringLiteral("Excluir fornecedor"), QStringLiteral("Deseja realmente excluir "),
                               QStringLiteral("Fornecedor excluído com sucesso."),
                               QStringLiteral("Erro ao excluir fornecedor: "), QStringLiteral("EM USO")};
    return c;
}

class CatalogoScaffold : public vt::ScreenTest
{
protected:
    // The spy is attached before show(), so a first load that ends early is still counted. A
    // timeout marks the test failed but the page is returned all the same.
    std::unique_ptr<CatalogoPage> abrir()
    {
        auto p = std::make_unique<CatalogoPage>(config());
        p->resize(900, 600);
        QSignalSpy carregou(p.get(), &CatalogoPage::carregamentoConcluido);
        p->show();
        EXPECT_TRUE(vt::waitUntil([&] { return carregou.count() > 0; }, "primeira carga"));
        return p;
    }
    // Rows written with SQL are not on the page until it loads again, so the test calls this after
    // inserting.
    void recarregar(CatalogoPage* p) { vt::wait(p->carregar()); }
    std::string fornecedor(const std::string& nome, const std::string& cidade)
    {
        return vt::sqlAsSuperuser("insert into fornecedores (empresa_id, nome, cidade) values ($1, $2, $3) "
                                  "returning id::text",
                                  {company.id, nome, cidade})[0]["id"]
            .get<std::string>();
    }
    // Keeps the order of the rows, so comparing the result checks the sorting as well as which
    // rows are there.
    static QStringList nomes(const QList<QJsonObject>& rows)
    {
        QStringList out;
        for (const auto& r : rows)
            out << r.value("nome").toString();
        return out;
    }
};

TEST_F(CatalogoScaffold, ListsSearchesTogglesAndDeletes)
{
    auto page = abrir();
    EXPECT_TRUE(page->linhas().isEmpty());
    EXPECT_EQ(page->findChild<QStackedWidget*>()->currentWidget()->objectName(), QStringLiteral("vazioFornecedores"));
    EXPECT_TRUE(page->botaoNovo()->isEnabled());

    // BETA goes in before ALFA, so the expected ALFA, BETA order can't come from the order of
    // insertion.
    const auto beta = fornecedor("BETA PECAS", "CURITIBA");
    fornecedor("ALFA CABOS", "LONDRINA");
    recarregar(page.get());
    EXPECT_EQ(nomes(page->filtradas()), (QStringList{"ALFA CABOS", "BETA PECAS"}));
    vt::screenshot(page.get(), QStringLiteral("catalogo_scaffold"));
    // The field turns what is typed into capitals. This search stays set to the end of the test,
    // which is why first() below keeps meaning BETA PECAS.
    page->campoBusca()->setText(QStringLiteral("curi"));
    EXPECT_EQ(page->campoBusca()->text(), QStringLiteral("CURI"));
    EXPECT_EQ(nomes(page->filtradas()), (QStringList{"BETA PECAS"}));

    const QJsonObject row = page->filtradas().first();
    vt::wait(page->alternarAtivo(row));
    EXPECT_EQ(vt::sqlAsSuperuser("select ativo::text from fornecedores where id = $1", {beta})[0]["ativo"], "false");
    EXPECT_FALSE(page->filtradas().first().value("ativo").toBool());

    // Refused by a purchase-like reference: the page's own text, the row stays.
    vt::sqlAsSuperuser("insert into despesas (empresa_id, descricao, valor_total, fornecedor_id) "
                       "values ($1, 'X', 1, $2)",
                       {company.id, beta});
    // The answer is queued before excluir() asks its question. 1 confirms and 0 declines, as the
    // row counts below show.
    Dialogs::answerNext(1);
    vt::wait(page->excluir(page->filtradas().first()));
    EXPECT_EQ(message(), QStringLiteral("Erro ao excluir fornecedor: EM USO"));
    vt::sqlAsSuperuser("delete from despesas where fornecedor_id = $1", {beta});

    Dialogs::answerNext(0);
    vt::wait(page->excluir(page->filtradas().first()));
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from fornecedores where id = $1", {beta})[0]["n"], "1");

    Dialogs::answerNext(1);
    vt::wait(page->excluir(page->filtradas().first()));
    EXPECT_EQ(message(), QStringLiteral("Fornecedor excluído com sucesso."));
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from fornecedores where id = $1", {beta})[0]["n"], "0");
    // ALFA CABOS is still in the table, but the search "CURI" hides it, so the empty panel shows
    // for a search without results too.
    EXPECT_TRUE(page->filtradas().isEmpty());
    EXPECT_EQ(page->findChild<QStackedWidget*>()->currentWidget()->objectName(), QStringLiteral("vazioFornecedores"));
}

} // namespace

/*
 * Sets up two catalogue pages, for product and for service categories, which share their behaviour
 * and differ in texts, icons and table. produto() and servico() each fill a Textos, and config()
 * turns it into the configuration CatalogoPage is built with. From then on the work is done by the
 * callbacks in it: subtitle, search, row actions and the form. The form callback waits for its
 * dialog and returns the success message, or nothing when the form did not go through.
 */
#include "categorias_page.h"

#include "widgets/catalogo_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

namespace {

// What tells the two pages apart.
struct Textos
{
    // Filled by position in produto() and servico(). The fields are all QString, so a value out of
    // place still compiles; a field added or moved here has to be matched in both functions.
    QString nome, tabela, erroCarregar, vazio, icone, tituloNova, tituloEditar, sucessoNova, sucessoEditar, erroSalvar,
        chave, tituloTutorial, passo1, icone1, passo2;
};

// The page is still under construction when this runs, because the result feeds its base class
// constructor. The pointer may be stored in a callback, as acoes does, but not used here.
CatalogoPage::Config config(const Textos& t, CatalogoPage* page)
{
    CatalogoPage::Config c;
    c.nome = t.nome;
    c.tabela = t.tabela;
    c.dicaBusca = QStringLiteral("Buscar por nome ou descrição...");
    c.rotuloNovo = QStringLiteral("Nova categoria");
    c.dicaTutorial = QStringLiteral("Tutorial de categorias");
    c.textoVazio = t.vazio;
    c.erroCarregar = t.erroCarregar;
    c.iconeLinha = t.icone;
    c.subtitulo = [](const QJsonObject& r) {
        // A missing or null description reads as an empty text, so it gets the same fallback as a
        // blank one.
        const QString d = r.value(QStringLiteral("descricao")).toString();
        return d.isEmpty() ? QStringLiteral("Sem descrição") : d;
    };
    c.corresponde = [](const QJsonObject& r, const QString& busca) {
        return CatalogoTexto::algumaContem(r, {QStringLiteral("nome"), QStringLiteral("descricao")}, busca);
    };
    // Built anew for each row asked about, since the second action depends on the row's own data.
    c.acoes = [page](const QJsonObject& r) {
        return QList<CatalogoPage::Acao>{page->acaoEditar(), page->acaoAlternar(r)};
    };
    c.passosTutorial = {
        {QStringLiteral("Para que serve"), t.passo1, t.icone1, {}},
        {QStringLiteral("Nome e salvar"), t.passo2, QStringLiteral("save"), {}},
    };
    c.tituloTutorial = t.tituloTutorial;
    c.chaveTutorial = t.chave;
    // Serves both creating and editing. Without a row, r is an empty object, so the text fields
    // start blank and the check box falls back to true; with a row, the same lines load the stored
    // values.
    c.formulario = [t](QWidget* parent, QString empresaId, std::optional<QJsonObject> row,
                       bool) -> QCoro::Task<std::optional<QString>> {
        const QJsonObject r = row.value_or(QJsonObject());
        auto* form =
            new CatalogoForm(row ? t.tituloEditar : t.tituloNova, QStringLiteral("categoriaForm"), 650, parent);
        // campo() fills this pointer through its last argument, so validar, which copies it, has
        // to be set after that call.
        QLabel* erroNome = nullptr;
        QLineEdit* nome = form->campo(QStringLiteral("Nome *"), QStringLiteral("nomeCategoria"),
                                      r.value(QStringLiteral("nome")).toString(), true, 0, 0, 1, &erroNome);
        QPlainTextEdit* descricao = form->texto(QStringLiteral("Descrição"), QStringLiteral("descricaoCategoria"),
                                                r.value(QStringLiteral("descricao")).toString(), 3, 1, 0);
        QCheckBox* ativo = form->ativo(r.value(QStringLiteral("ativo")).toBool(true), 2);
        form->resize(600, 420);
        form->erroSalvar = t.erroSalvar;
        form->validar = [=] {
            return CatalogoForm::nomeValido(nome, erroNome, QStringLiteral("Informe o nome da categoria"), empresaId);
        };
        const std::optional<QString> id = CatalogoEscrita::idEdicao(row);
        // The widgets are read when this runs, not when it is assigned, so it writes what the
        // fields hold at that time. linha() is given only the company, name and description, which
        // is why the check box is added here.
        form->escrever = [=]() -> QCoro::Task<void> {
            QJsonObject o = CatalogoEscrita::linha(empresaId, nome, descricao);
            o.insert(QStringLiteral("ativo"), ativo->isChecked());
            co_await CatalogoEscrita::gravar(t.tabela, o, id);
        };
        if (!co_await CatalogoForm::executar(form))
            co_return std::nullopt;
        // t belongs to the lambda object and is not copied into the coroutine, so the
        // configuration holding this callback has to live until the form has ended.
        co_return row ? t.sucessoEditar : t.sucessoNova;
    };
    return c;
}

Textos produto()
{
    // "categorias_produto" appears twice for different uses: the second value is the table, the
    // eleventh the tutorial key.
    return {QStringLiteral("categoriasProduto"),
            QStringLiteral("categorias_produto"),
            QStringLiteral("Erro ao carregar categorias de produto: "),
            QStringLiteral("Nenhuma categoria de produto encontrada."),
            QStringLiteral("category"),
            QStringLiteral("Nova Categoria de Produto"),
            QStringLiteral("Editar Categoria de Produto"),
            QStringLiteral("Categoria de produto cadastrada com sucesso."),
            QStringLiteral("Categoria de produto atualizada com sucesso."),
            QStringLiteral("Erro ao salvar categoria de produto: "),
            QStringLiteral("categorias_produto"),
            QStringLiteral("Como cadastrar uma categoria de produto"),
            QStringLiteral("As categorias agrupam seus produtos (ex.: Câmeras, Cabos, Fontes). Elas aparecem no "
                           "cadastro de produto, nos filtros e nos relatórios."),
            QStringLiteral("category"),
            QStringLiteral("Dê um nome curto e claro, deixe ativa e toque em Salvar. Categorias inativas somem das "
                           "listas mas os produtos continuam.")};
}

Textos servico()
{
    // The list icon and the icon of the first tutorial step differ here, design_services and
    // handyman, while produto() uses category for both.
    return {QStringLiteral("categoriasServico"),
            QStringLiteral("categorias_servico"),
            QStringLiteral("Erro ao carregar categorias de serviço: "),
            QStringLiteral("Nenhuma categoria de serviço encontrada."),
            QStringLiteral("design_services"),
            QStringLiteral("Nova Categoria de Serviço"),
            QStringLiteral("Editar Categoria de Serviço"),
            QStringLiteral("Categoria de serviço cadastrada com sucesso."),
            QStringLiteral("Categoria de serviço atualizada com sucesso."),
            QStringLiteral("Erro ao salvar categoria de serviço: "),
            QStringLiteral("categorias_servico"),
            QStringLiteral("Como cadastrar uma categoria de serviço"),
            QStringLiteral("As categorias agrupam seus serviços (ex.: Instalação, Manutenção, Visita técnica). "
                           "Aparecem no cadastro de serviço, nos filtros e nos relatórios."),
            QStringLiteral("handyman"),
            QStringLiteral("Dê um nome curto e claro, deixe ativa e toque em Salvar. Categorias inativas somem das "
                           "listas mas os serviços continuam.")};
}

} // namespace

// The Textos is a temporary that ends with this initializer, so the form callback in config()
// captures it by copy, not by reference.
CategoriaProdutoPage::CategoriaProdutoPage(QWidget* parent) : CatalogoPage(config(produto(), this), parent) {}

CategoriaServicoPage::CategoriaServicoPage(QWidget* parent) : CatalogoPage(config(servico(), this), parent) {}

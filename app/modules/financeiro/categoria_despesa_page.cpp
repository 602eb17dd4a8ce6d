/*
 * Sets up the shared catalogue page for the categorias_despesa table and supplies the dialog that
 * creates or edits a row. The constructor hands CatalogoPage a Config with the texts, the row
 * callbacks and the form function. That function fills a CatalogoForm, gives it a check and a
 * write step, and waits for it to end.
 */
#include "categoria_despesa_page.h"

#include "widgets/catalogo_form.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

QList<AppTutorialStep> passosCategorias()
{
    return {
        {QStringLiteral("Para que serve"),
         QStringLiteral(
             "As categorias classificam suas despesas (ex.: Aluguel, Combustível, Impostos, Fornecedores). É "
             "o que permite ver para onde o dinheiro está indo nos relatórios."),
         QStringLiteral("local_offer"),
         {}},
        {QStringLiteral("Nome e salvar"),
         QStringLiteral(
             "Dê um nome curto e claro, deixe ativa e toque em Salvar. Ela passa a aparecer no lançamento de "
             "despesas."),
         QStringLiteral("save"),
         {}},
    };
}

// With a row the form opens filled for editing, without one it opens empty for a new category. The
// result is the success message for the caller, or nullopt when executar gives false. The last
// flag is not used here.
QCoro::Task<std::optional<QString>> formularioCategoria(QWidget* parent, QString empresaId,
                                                        std::optional<QJsonObject> row, bool)
{
    const QJsonObject r = row.value_or(QJsonObject());
    auto* form = new CatalogoForm(row ? QStringLiteral("Editar Categoria de Despesa")
                                      : QStringLiteral("Nova Categoria de Despesa"),
                                  QStringLiteral("categoriaDespesaForm"), 650, parent);
    QLabel* erroNome = nullptr;
    QLineEdit* nome = form->campo(QStringLiteral("Nome *"), QStringLiteral("nomeCategoria"),
                                  r.value(QStringLiteral("nome")).toString(), true, 0, 0, 1, &erroNome);
    QPlainTextEdit* descricao = form->texto(QStringLiteral("Descricao"), QStringLiteral("descricaoCategoria"),
                                            r.value(QStringLiteral("descricao")).toString(), 3, 1, 0);
    // A row without `ativo` counts as active here, so a new category starts switched on.
    QCheckBox* ativo = form->ativo(r.value(QStringLiteral("ativo")).toBool(true), 2);
    form->resize(600, 420);
    form->erroSalvar = QStringLiteral("Erro ao salvar categoria de despesa: ");
    // The lambda copies the pointers, so it has to be made after campo has filled erroNome; made
    // earlier it would keep a null label.
    form->validar = [=] {
        return CatalogoForm::nomeValido(nome, erroNome, QStringLiteral("Informe o nome da categoria"), empresaId);
    };
    const std::optional<QString> id = CatalogoEscrita::idEdicao(row);
    form->escrever = [=]() -> QCoro::Task<void> {
        // linha gets only the company, the name and the description, so `ativo` is added to its
        // object before writing.
        QJsonObject o = CatalogoEscrita::linha(empresaId, nome, descricao);
        o.insert(QStringLiteral("ativo"), ativo->isChecked());
        co_await CatalogoEscrita::gravar(QStringLiteral("categorias_despesa"), o, id);
    };
    if (!co_await CatalogoForm::executar(form))
        co_return std::nullopt;
    co_return row ? QStringLiteral("Categoria de despesa atualizada com sucesso.")
                  : QStringLiteral("Categoria de despesa cadastrada com sucesso.");
}

} // namespace

CategoriaDespesaPage::CategoriaDespesaPage(QWidget* parent)
    : CatalogoPage(
          [this] {
              // The base needs its Config before it is constructed, so a lambda called on the spot
              // builds it. The page does not exist yet at that point: `this` is only stored for
              // the acoes callback, and no member may be used while the Config is being filled.
              Config c;
              c.nome = QStringLiteral("categoriasDespesa");
              c.tabela = QStringLiteral("categorias_despesa");
              c.dicaBusca = QStringLiteral("Buscar por nome ou descricao...");
              c.rotuloNovo = QStringLiteral("Nova categoria");
              c.dicaTutorial = QStringLiteral("Tutorial de categorias");
              c.textoVazio = QStringLiteral("Nenhuma categoria de despesa encontrada.");
              c.erroCarregar = QStringLiteral("Erro ao carregar categorias de despesa: ");
              c.semEmpresa = QStringLiteral("Empresa do usuario nao encontrada.");
              c.iconeLinha = QStringLiteral("local_offer");
              c.corLinha = [](const QJsonObject& r) {
                  return r.value(QStringLiteral("ativo")).toBool() ? Theme::error : Theme::mutedText;
              };
              // A missing or null description shows the fallback text; an empty string is shown as
              // it is.
              c.subtitulo = [](const QJsonObject& r) {
                  const QJsonValue d = r.value(QStringLiteral("descricao"));
                  return d.isString() ? d.toString() : QStringLiteral("Sem descricao");
              };
              c.corresponde = [](const QJsonObject& r, const QString& busca) {
                  return CatalogoTexto::algumaContem(r, {QStringLiteral("nome"), QStringLiteral("descricao")}, busca);
              };
              // The row offers just editing and switching on or off; leaving the delete action out
              // is what keeps categories from being deleted here.
              c.acoes = [this](const QJsonObject& r) { return QList<Acao>{acaoEditar(), acaoAlternar(r)}; };
              c.passosTutorial = passosCategorias();
              c.tituloTutorial = QStringLiteral("Como cadastrar uma categoria de despesa");
              c.chaveTutorial = QStringLiteral("categorias_despesa");
              c.formulario = formularioCategoria;
              return c;
          }(),
          parent)
{
}

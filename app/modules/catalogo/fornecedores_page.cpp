/*
 * Builds the supplier catalogue from a configuration handed to the CatalogoPage base and a form
 * that creates or edits one row of "fornecedores". config() gives the base its callbacks for the
 * row's second line, the search, the row actions and the form. When the form is asked for,
 * formulario() builds its fields from the kCampos table, fills them from the row, waits in
 * CatalogoForm::executar() and returns a success message or nothing. The same column names serve
 * to read the row, find the fields and build the saved object.
 */
#include "fornecedores_page.h"

#include "widgets/catalogo_form.h"
#include "widgets/page_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// One text column of the form. `coluna` is at once the key read from the row, the key in
// formulario()'s map and the key written back, so it must match the stored column name exactly.
struct Campo
{
    const char* coluna;
    const char* rotulo;
    bool maiusculas;
    // Grid row, first column and column span: 1, 0, 2 puts "Nome fantasia" across both columns of
    // row 1. Rows 0 (type and name), 9 (note) and 10 (active box) are placed by hand in
    // formulario(), so a new table entry at row 9 would land on the note.
    int linha, coluna_, colunas;
};

// The optional text columns in the form's order (the document labels follow the person type).
const Campo kCampos[] = {
    {"nome_fantasia", "Nome fantasia", true, 1, 0, 2},
    {"cpf_cnpj", "CNPJ", true, 2, 0, 1},
    {"rg_ie", "IE", true, 2, 1, 1},
    {"telefone", "Telefone", true, 3, 0, 1},
    {"telefone2", "Telefone 2", true, 3, 1, 1},
    {"email", "E-mail", false, 4, 0, 1},
    {"cep", "CEP", false, 4, 1, 1},
    {"logradouro", "Logradouro", true, 5, 0, 1},
    {"numero", "Número", true, 5, 1, 1},
    {"bairro", "Bairro", true, 6, 0, 1},
    {"cidade", "Cidade", true, 6, 1, 1},
    {"uf", "UF", true, 7, 0, 1},
    {"complemento", "Complemento", true, 7, 1, 1},
    {"referencia", "Referência", true, 8, 0, 2},
};

QList<AppTutorialStep> passosFornecedores()
{
    return {
        {QStringLiteral("Tipo e nome"),
         QStringLiteral("Escolha pessoa física ou jurídica e informe o nome/razão social do fornecedor."),
         QStringLiteral("local_shipping"), QStringLiteral("Só o nome é obrigatório para cadastrar rapidamente.")},
        {QStringLiteral("Documento e contato"),
         QStringLiteral("Preencha CPF/CNPJ, telefone e e-mail para facilitar pedidos e o controle de contas a pagar."),
         QStringLiteral("contact_phone"),
         {}},
        {QStringLiteral("Observações e salvar"),
         QStringLiteral("Use o campo de observação para condições de pagamento, prazo de entrega ou o vendedor de "
                        "contato. Depois toque em Salvar."),
         QStringLiteral("save"),
         {}},
    };
}

// No row means a new supplier, a row means an edit. As a coroutine it takes the id and the row by
// value, so they live in its frame while the form is open. The unnamed flag is ignored and is
// there to fit Config::formulario.
QCoro::Task<std::optional<QString>> formulario(QWidget* parent, QString empresaId, std::optional<QJsonObject> row, bool)
{
    const QJsonObject r = row.value_or(QJsonObject());
    auto* form = new CatalogoForm(row ? QStringLiteral("Editar Fornecedor") : QStringLiteral("Novo Fornecedor"),
                                  QStringLiteral("fornecedorForm"), 980, parent);
    auto* tipo = new QComboBox(form);
    tipo->setObjectName(QStringLiteral("tipoPessoa"));
    tipo->addItem(QStringLiteral("Física"), QStringLiteral("FISICA"));
    tipo->addItem(QStringLiteral("Jurídica"), QStringLiteral("JURIDICA"));
    // The indexes follow the order of the two addItem calls. A new supplier, or a row holding
    // anything but "FISICA", starts as Jurídica.
    tipo->setCurrentIndex(r.value(QStringLiteral("tipo_pessoa")).toString() == QLatin1String("FISICA") ? 0 : 1);
    form->widget(QStringLiteral("Tipo pessoa *"), tipo, 0, 0);
    QLabel* erroNome = nullptr;
    // campo() fills erroNome, so this call must come before `validar` below copies the pointer;
    // captured earlier, it would still be null.
    QLineEdit* nome = form->campo(QStringLiteral("Nome *"), QStringLiteral("nomeFornecedor"),
                                  r.value(QStringLiteral("nome")).toString(), true, 0, 1, 1, &erroNome);
    QMap<QString, QLineEdit*> campos;
    for (const Campo& c : kCampos) {
        const QString col = QString::fromLatin1(c.coluna);
        campos[col] = form->campo(QString::fromUtf8(c.rotulo), col, CatalogoTexto::coluna(r, col), c.maiusculas,
                                  c.linha, c.coluna_, c.colunas);
    }
    // Needs "uf" in kCampos: without it operator[] would insert a null pointer and this call would
    // dereference it.
    campos[QStringLiteral("uf")]->setMaxLength(2);
    QPlainTextEdit* obs = form->texto(QStringLiteral("Observação"), QStringLiteral("observacao"),
                                      r.value(QStringLiteral("observacao")).toString(), 3, 9, 0, 2);
    QCheckBox* ativo = form->ativo(r.value(QStringLiteral("ativo")).toBool(true), 10);
    // The document fields' labels follow the person type; what they hold stays.
    const auto rotular = [form, campos, tipo] {
        const bool fisica = tipo->currentData().toString() == QLatin1String("FISICA");
        for (auto* l : form->findChildren<QLabel*>()) {
            // The document label is found by its buddy or its present text, the other one by text
            // alone, so their labels in kCampos must stay within CPF/CNPJ and RG/IE. "cpf_cnpj"
            // must stay in the table too: a missing key gives null here, which equals the buddy of
            // a label that has none.
            if (l->buddy() == campos[QStringLiteral("cpf_cnpj")] || l->text() == QLatin1String("CPF") ||
                l->text() == QLatin1String("CNPJ"))
                l->setText(fisica ? QStringLiteral("CPF") : QStringLiteral("CNPJ"));
            else if (l->text() == QLatin1String("RG") || l->text() == QLatin1String("IE"))
                l->setText(fisica ? QStringLiteral("RG") : QStringLiteral("IE"));
        }
    };
    // kCampos carries the labels of a company, so a supplier loaded as Física needs this first
    // pass; the signal below covers later changes.
    rotular();
    QObject::connect(tipo, &QComboBox::currentIndexChanged, form, rotular);
    form->resize(900, 640);
    form->erroSalvar = QStringLiteral("Erro ao salvar fornecedor: ");
    form->validar = [=] {
        if (nome->text().trimmed().isEmpty()) {
            PageParts::setError(erroNome, QStringLiteral("Informe o nome"));
            return false;
        }
        return !empresaId.isEmpty();
    };
    const std::optional<QString> id =
        row ? std::optional<QString>(CatalogoTexto::coluna(r, QStringLiteral("id"))) : std::nullopt;
    // Reads the fields when the save runs, not when the form is built, and sends the whole row on
    // an edit as on an insert.
    form->escrever = [=]() -> QCoro::Task<void> {
        QJsonObject o;
        o.insert(QStringLiteral("empresa_id"), empresaId);
        o.insert(QStringLiteral("tipo_pessoa"), tipo->currentData().toString());
        o.insert(QStringLiteral("nome"), nome->text().trimmed());
        // The state is upper-cased here, so "sp" goes out as "SP"; the other fields are passed on
        // as their text stands.
        for (auto it = campos.cbegin(); it != campos.cend(); ++it)
            o.insert(it.key(), CatalogoTexto::ouNulo(it.key() == QLatin1String("uf") ? it.value()->text().toUpper()
                                                                                     : it.value()->text()));
        o.insert(QStringLiteral("observacao"), CatalogoTexto::ouNulo(obs->toPlainText()));
        o.insert(QStringLiteral("ativo"), ativo->isChecked());
        co_await CatalogoEscrita::gravar(QStringLiteral("fornecedores"), o, id);
    };
    if (!co_await CatalogoForm::executar(form))
        co_return std::nullopt;
    co_return row ? QStringLiteral("Fornecedor atualizado com sucesso.")
                  : QStringLiteral("Fornecedor cadastrado com sucesso.");
}

// Runs while the page is still being constructed, as an argument to its base constructor. It may
// store the pointer in lambdas for later but must not call anything on it here.
CatalogoPage::Config config(FornecedoresPage* page)
{
    CatalogoPage::Config c;
    c.nome = QStringLiteral("fornecedores");
    c.tabela = QStringLiteral("fornecedores");
    c.dicaBusca = QStringLiteral("Buscar por nome, fantasia, CPF/CNPJ, telefone, e-mail, cidade...");
    c.rotuloNovo = QStringLiteral("Novo fornecedor");
    c.dicaTutorial = QStringLiteral("Tutorial de fornecedores");
    c.textoVazio = QStringLiteral("Nenhum fornecedor encontrado.");
    c.erroCarregar = QStringLiteral("Erro ao carregar fornecedores: ");
    c.iconeLinha = QStringLiteral("local_shipping");
    c.subtitulo = &FornecedoresPage::linhaSecundaria;
    // Matches on these nine columns. A term found solely in rg_ie, the address fields or the note
    // does not bring the supplier up.
    c.corresponde = [](const QJsonObject& r, const QString& busca) {
        return CatalogoTexto::algumaContem(r,
                                           {QStringLiteral("tipo_pessoa"), QStringLiteral("nome"),
                                            QStringLiteral("nome_fantasia"), QStringLiteral("cpf_cnpj"),
                                            QStringLiteral("telefone"), QStringLiteral("telefone2"),
                                            QStringLiteral("email"), QStringLiteral("cidade"), QStringLiteral("uf")},
                                           busca);
    };
    c.acoesEmMenu = true;
    c.acoes = [page](const QJsonObject& r) {
        return QList<CatalogoPage::Acao>{page->acaoEditar(), page->acaoAlternar(r), page->acaoExcluir()};
    };
    c.aoTocar = [page](const QJsonObject& r) { page->abrirFormulario(r); };
    c.passosTutorial = passosFornecedores();
    c.tituloTutorial = QStringLiteral("Como cadastrar um fornecedor");
    c.chaveTutorial = QStringLiteral("cadastro_fornecedores");
    c.formulario = formulario;
    // The texts are positional: title, question, success, failure, and the refusal for linked
    // purchases or expenses. Their order must follow Exclusao's.
    c.exclusao = CatalogoPage::Exclusao{
        QStringLiteral("Excluir fornecedor"), QStringLiteral("Deseja realmente excluir "),
        QStringLiteral("Fornecedor excluído com sucesso."), QStringLiteral("Erro ao excluir fornecedor: "),
        QStringLiteral("Fornecedor com compras ou despesas vinculadas nao pode ser excluido.")};
    return c;
}

} // namespace

FornecedoresPage::FornecedoresPage(QWidget* parent) : CatalogoPage(config(this), parent) {}

// Empty parts are skipped, so no stray separator appears. With no document or phone, "Recife" and
// "PE" give "Recife/PE", and "PE" alone gives "PE"; with all four empty the fixed text is shown.
QString FornecedoresPage::linhaSecundaria(const QJsonObject& row)
{
    const QString doc = CatalogoTexto::coluna(row, QStringLiteral("cpf_cnpj"));
    const QString tel = CatalogoTexto::coluna(row, QStringLiteral("telefone"));
    const QString cidade = CatalogoTexto::coluna(row, QStringLiteral("cidade"));
    const QString uf = CatalogoTexto::coluna(row, QStringLiteral("uf"));
    QStringList partes;
    if (!doc.isEmpty())
        partes << doc;
    if (!tel.isEmpty())
        partes << tel;
    if (!cidade.isEmpty() || !uf.isEmpty())
        partes << cidade + ((!cidade.isEmpty() && !uf.isEmpty()) ? QStringLiteral("/") : QString()) + uf;
    return partes.isEmpty() ? QStringLiteral("Sem informações complementares") : partes.join(QStringLiteral(" • "));
}

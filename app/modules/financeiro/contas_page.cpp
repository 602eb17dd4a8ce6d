/*
 * Sets up the shared catalogue page for the contas table, with a form for the name, description,
 * type and active flag of an account. The constructor passes CatalogoPage a Config whose callbacks
 * draw, search and act on the rows, and formularioConta builds the dialog and writes its result.
 * The form's type list and the label under each row both come from kTipos, so a type added there
 * reaches both.
 */
#include "contas_page.h"

#include "widgets/catalogo_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// Each pair is the stored code, then the label shown. The form lists them in this order.
const char* const kTipos[][2] = {{"CAIXA", "Caixa"}, {"BANCO", "Banco"}, {"CARTEIRA_DIGITAL", "Carteira digital"}};

QList<AppTutorialStep> passosContas()
{
    return {
        {QStringLiteral("Para que serve"),
         QStringLiteral("Contas são \"caixas\" de dinheiro da empresa: Caixa, Banco, Conta PJ, Cofre. Todo recebimento "
                        "e pagamento pode ser vinculado a uma delas."),
         QStringLiteral("account_balance_wallet"),
         {}},
        {QStringLiteral("Nome e saldo inicial"),
         QStringLiteral(
             "Dê um nome à conta e informe o saldo inicial (quanto tem hoje). A partir daí o app acompanha as "
             "entradas e saídas."),
         QStringLiteral("edit"),
         {}},
        {QStringLiteral("Salvar"),
         QStringLiteral("Depois de salvar, a conta fica disponível nas telas de recebimento, despesas e no resumo "
                        "financeiro."),
         QStringLiteral("save"),
         {}},
    };
}

// Fills the form from the row, or leaves it empty for a new account, and suspends until executar
// ends. The caller gets the success message, which differs for a new and an edited account, or
// nullopt when executar gives false. The last flag is not used here.
QCoro::Task<std::optional<QString>> formularioConta(QWidget* parent, QString empresaId, std::optional<QJsonObject> row,
                                                    bool)
{
    const QJsonObject r = row.value_or(QJsonObject());
    auto* form = new CatalogoForm(row ? QStringLiteral("Editar Conta") : QStringLiteral("Nova Conta"),
                                  QStringLiteral("contaForm"), 720, parent);
    QLabel* erroNome = nullptr;
    QLineEdit* nome = form->campo(QStringLiteral("Nome *"), QStringLiteral("nomeConta"),
                                  r.value(QStringLiteral("nome")).toString(), true, 0, 0, 1, &erroNome);
    QPlainTextEdit* descricao = form->texto(QStringLiteral("Descrição"), QStringLiteral("descricaoConta"),
                                            r.value(QStringLiteral("descricao")).toString(), 2, 1, 0);
    auto* tipo = new QComboBox(form);
    tipo->setObjectName(QStringLiteral("tipoConta"));
    tipo->setMinimumHeight(36);
    for (const auto& t : kTipos)
        tipo->addItem(QString::fromUtf8(t[1]), QString::fromUtf8(t[0]));
    // A new account and a row with a missing or empty type both start as BANCO.
    const QString atual = r.value(QStringLiteral("tipo")).toString().isEmpty()
                              ? QStringLiteral("BANCO")
                              : r.value(QStringLiteral("tipo")).toString();
    // A code the list does not know stays as it is, shown as stored.
    if (tipo->findData(atual) < 0)
        tipo->addItem(atual, atual);
    // With a stored "COFRE", findData first gives -1, the code is added at index 3 after the three
    // known types, and this line selects it. Saving then writes "COFRE" back instead of changing
    // the type unasked.
    tipo->setCurrentIndex(tipo->findData(atual));
    form->widget(QStringLiteral("Tipo *"), tipo, 2, 0);
    QCheckBox* ativo = form->ativo(r.value(QStringLiteral("ativo")).toBool(true), 3);
    form->resize(600, 440);
    form->erroSalvar = QStringLiteral("Erro ao salvar conta: ");
    // Made after campo has filled erroNome, because the lambda keeps a copy of the pointer.
    form->validar = [=] {
        return CatalogoForm::nomeValido(nome, erroNome, QStringLiteral("Informe o nome da conta"), empresaId);
    };
    const std::optional<QString> id = CatalogoEscrita::idEdicao(row);
    // Balances are never sent: a new account starts at 0 and an edit cannot put back an older balance.
    form->escrever = [=]() -> QCoro::Task<void> {
        QJsonObject o = CatalogoEscrita::linha(empresaId, nome, descricao);
        // The item's data is written, which is the code; the visible text is just its label.
        o.insert(QStringLiteral("tipo"), tipo->currentData().toString());
        o.insert(QStringLiteral("ativo"), ativo->isChecked());
        co_await CatalogoEscrita::gravar(QStringLiteral("contas"), o, id);
    };
    if (!co_await CatalogoForm::executar(form))
        co_return std::nullopt;
    co_return row ? QStringLiteral("Conta atualizada com sucesso.") : QStringLiteral("Conta cadastrada com sucesso.");
}

} // namespace

ContasPage::ContasPage(QWidget* parent)
    : CatalogoPage(
          [this] {
              // Built by a lambda called on the spot, before the base exists. `this` may be stored
              // for later callbacks, as acoes does, but no member may be used here.
              Config c;
              c.nome = QStringLiteral("contas");
              c.tabela = QStringLiteral("contas");
              c.dicaBusca = QStringLiteral("Buscar por nome, descrição ou tipo...");
              c.rotuloNovo = QStringLiteral("Nova conta");
              c.dicaTutorial = QStringLiteral("Tutorial de contas");
              c.textoVazio = QStringLiteral("Nenhuma conta encontrada.");
              c.erroCarregar = QStringLiteral("Erro ao carregar contas: ");
              c.iconeLinha = QStringLiteral("account_balance_wallet");
              // A static method, so it can be handed over as a plain pointer before the page is
              // constructed.
              c.subtitulo = &ContasPage::linhaSecundaria;
              // The type is searched by its stored code, not by the label the row shows.
              c.corresponde = [](const QJsonObject& r, const QString& busca) {
                  return CatalogoTexto::algumaContem(
                      r, {QStringLiteral("nome"), QStringLiteral("descricao"), QStringLiteral("tipo")}, busca);
              };
              c.acoes = [this](const QJsonObject& r) {
                  return QList<Acao>{acaoEditar(), acaoExcluir(), acaoAlternar(r)};
              };
              c.passosTutorial = passosContas();
              c.tituloTutorial = QStringLiteral("Como cadastrar uma conta");
              c.chaveTutorial = QStringLiteral("cadastro_contas");
              c.formulario = formularioConta;
              // Filled by position, so the order of the texts matters: title, question, success,
              // error prefix and the advice for an account in use.
              c.exclusao =
                  Exclusao{QStringLiteral("Excluir conta"), QStringLiteral("Deseja realmente excluir a conta "),
                           QStringLiteral("Conta excluída com sucesso."), QStringLiteral("Erro ao excluir conta: "),
                           QStringLiteral("Conta em uso; desative-a.")};
              return c;
          }(),
          parent)
{
}

// Compares the code exactly, capitals included: "BANCO" gives "Banco", while "banco" matches no
// pair and comes back unchanged.
QString ContasPage::labelTipo(const QString& tipo)
{
    for (const auto& t : kTipos)
        if (tipo == QLatin1String(t[0]))
            return QString::fromUtf8(t[1]);
    return tipo;
}

// Type BANCO with the description "  Loja centro " gives "Banco • Loja centro". A description made
// of spaces alone is empty after trimming and adds no separator.
QString ContasPage::linhaSecundaria(const QJsonObject& row)
{
    QString s = labelTipo(row.value(QStringLiteral("tipo")).toString());
    const QString descricao = row.value(QStringLiteral("descricao")).toString().trimmed();
    if (!descricao.isEmpty())
        s += QStringLiteral(" • ") + descricao;
    return s;
}

/*
 * Dialog that registers a customer from the order form. The constructor builds a scrollable
 * two-column form in which `m_campos` decides the optional fields, while the name is always there.
 * Text fields are kept in `m_textos` under their column name, and linha() later looks them up by
 * that same name to build the row. salvar() checks the name and the company, sends the row, keeps
 * the stored one in `m_salvo` and accepts the dialog; on failure the form stays open for another
 * try.
 */
#include "novo_cliente_dialog.h"

#include "ordens/core/ordens_service.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// The call order matters. montarCorpo() creates `m_corpo` and `m_grid`, which colocar() needs for
// every field; the field groups then fill the grid in reading order, and montarObservacoes() goes
// last because it sets the stretch below the final row. `parent` must not be null, as its window
// gives the size.
NovoClienteDialog::NovoClienteDialog(QWidget* parent, const QJsonObject& campos, QString empresaId)
    : QDialog(parent), m_campos(campos), m_empresaId(std::move(empresaId))
{
    setObjectName(QStringLiteral("novoClienteDialog"));
    setWindowTitle(QStringLiteral("Novo Cliente"));
    setMaximumSize(800, 700);
    // Leaves 32 pixels of the parent's window free in each direction: a window 700 wide gives a
    // dialog 668 wide, one 1200 wide gives 800.
    resize(qMin(800, parent->window()->width() - 32), qMin(700, parent->window()->height() - 32));
    auto* layout = ThemedDialog::outerLayout(this);
    layout->addWidget(ThemedDialog::titleBar(QStringLiteral("Novo Cliente"), this,
                                             MaterialIcon::icon(QStringLiteral("close")), &m_fechar));
    montarCorpo(layout);
    montarDados();
    montarContato();
    montarEndereco();
    montarObservacoes();
    montarBotoes(layout);
}

void NovoClienteDialog::montarCorpo(QVBoxLayout* layout)
{
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_corpo = new QWidget(scroll);
    m_grid = new QGridLayout(m_corpo);
    // Aligned with the title and the buttons; room on the right for the scroll bar.
    m_grid->setContentsMargins(0, 0, 12, 0);
    m_grid->setHorizontalSpacing(12);
    scroll->setWidget(m_corpo);
    layout->addWidget(scroll, 1);
}

void NovoClienteDialog::montarDados()
{
    if (mostra("tipoPessoa")) {
        m_tipo = new QComboBox;
        m_tipo->setObjectName(QStringLiteral("cliente_tipo_pessoa"));
        m_tipo->addItem(QStringLiteral("Física"), QStringLiteral("FISICA"));
        m_tipo->addItem(QStringLiteral("Jurídica"), QStringLiteral("JURIDICA"));
        colocar(QStringLiteral("Tipo pessoa"), m_tipo);
    }
    // The label is made before its field because texto() places it beneath the input. The validity
    // test trims as salvar() does, so spaces alone do not count as a name in either place. This
    // field depends on no setting, since salvar() reads it without checking that it exists.
    m_erroNome = PageParts::errorLabel(nullptr, QStringLiteral("erroNomeCliente"));
    PageParts::limparErroQuandoValido(texto("nome", QStringLiteral("Nome *"), true, m_erroNome), m_erroNome,
                                      [](const QString& t) { return !t.trimmed().isEmpty(); });
    if (mostra("nomeFantasia"))
        texto("nome_fantasia", QStringLiteral("Nome fantasia"), true);
    if (mostra("cpfCnpj"))
        texto("cpf_cnpj", QStringLiteral("CPF / CNPJ"), true);
    if (mostra("rgIe"))
        texto("rg_ie", QStringLiteral("RG / IE"), true);
}

void NovoClienteDialog::montarContato()
{
    if (mostra("telefone"))
        texto("telefone", QStringLiteral("Telefone"), true);
    if (mostra("telefone2"))
        texto("telefone2", QStringLiteral("Telefone 2"), true);
    if (mostra("email"))
        texto("email", QStringLiteral("E-mail"), false);
}

void NovoClienteDialog::montarEndereco()
{
    // One setting covers six fields; the complement and the reference have their own.
    if (mostra("endereco")) {
        texto("cep", QStringLiteral("CEP"), false);
        texto("logradouro", QStringLiteral("Logradouro"), true);
        texto("numero", QStringLiteral("Número"), true);
        texto("bairro", QStringLiteral("Bairro"), true);
        texto("cidade", QStringLiteral("Cidade"), true);
        texto("uf", QStringLiteral("UF"), true)->setMaxLength(2);
    }
    if (mostra("complemento"))
        texto("complemento", QStringLiteral("Complemento"), true);
    if (mostra("referencia"))
        texto("referencia", QStringLiteral("Referência"), true);
}

void NovoClienteDialog::montarObservacoes()
{
    if (mostra("observacao")) {
        m_observacao = new QPlainTextEdit;
        m_observacao->setObjectName(QStringLiteral("cliente_observacao"));
        m_observacao->setFixedHeight(72);
        colocar(QStringLiteral("Observacao"), m_observacao);
    }
    if (mostra("ativo")) {
        m_ativo = new QCheckBox(QStringLiteral("Ativo"));
        m_ativo->setChecked(true);
        colocar(QString(), m_ativo);
    }
    // Gives the spare height to a row below all fields so that they stay at the top. With five
    // fields the rows are 0 to 2 and row 3 stretches; with four they are 0 and 1, and row 3
    // stretches as well.
    m_grid->setRowStretch(m_n / 2 + 1, 1);
}

void NovoClienteDialog::montarBotoes(QVBoxLayout* layout)
{
    auto* botoes = ThemedDialog::makeButtonRow();
    m_cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    Theme::markOutlined(m_cancelar);
    m_salvar = new BusyButton(QStringLiteral("Salvar"), this);
    m_salvar->setObjectName(QStringLiteral("salvarCliente"));
    Theme::markPrimary(m_salvar);
    botoes->addWidget(m_cancelar);
    botoes->addWidget(m_salvar);
    layout->addLayout(botoes);
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
}

// A key that is missing or not a boolean counts as false, so the field stays hidden.
bool NovoClienteDialog::mostra(const char* chave) const
{
    return m_campos.value(QLatin1String(chave)).toBool(false);
}

// Puts label, input and error in one box so that they share a grid cell, and gives the box
// ownership of the input and the error label. `m_n` counts the placed fields: the fifth arrives
// with `m_n` 4 and goes to row 2, column 0. Hidden fields never get here, so they leave no gap.
void NovoClienteDialog::colocar(const QString& rotulo, QWidget* w, QLabel* erro)
{
    auto* box = new QWidget(m_corpo);
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(2);
    if (!rotulo.isEmpty())
        bl->addWidget(new QLabel(rotulo, box));
    w->setParent(box);
    bl->addWidget(w);
    if (erro) {
        erro->setParent(box);
        bl->addWidget(erro);
    }
    m_grid->addWidget(box, m_n / 2, m_n % 2);
    ++m_n;
}

QLineEdit* NovoClienteDialog::texto(const char* coluna, const QString& rotulo, bool maiuscula, QLabel* erro)
{
    auto* e = new QLineEdit;
    e->setObjectName(QStringLiteral("cliente_") + QLatin1String(coluna));
    if (maiuscula)
        new UpperCaseTextEditingController(e);
    // `coluna` must match the name linha() looks up; under any other spelling the typed text would
    // be saved as null.
    m_textos.insert(QLatin1String(coluna), e);
    colocar(rotulo, e, erro);
    return e;
}

// Builds the row with every column present whichever fields are shown. Hidden or blank text
// becomes null rather than an empty string.
QJsonObject NovoClienteDialog::linha(const QString& nome) const
{
    auto valor = [&](const char* c) -> QJsonValue {
        QString t;
        // The lookup gives a null pointer for a field that was not built, leaving the text empty.
        if (QLineEdit* e = m_textos.value(QLatin1String(c)))
            t = e->text().trimmed();
        if (qstrcmp(c, "uf") == 0)
            t = t.toUpper();
        return t.isEmpty() ? QJsonValue() : QJsonValue(t);
    };
    QJsonObject row;
    row.insert(QStringLiteral("empresa_id"), m_empresaId);
    // Without the selector the customer is stored as FISICA, and without the checkbox further down
    // as active.
    row.insert(QStringLiteral("tipo_pessoa"), m_tipo ? m_tipo->currentData().toString() : QStringLiteral("FISICA"));
    row.insert(QStringLiteral("nome"), nome);
    for (const char* c : {"nome_fantasia", "cpf_cnpj", "rg_ie", "telefone", "telefone2", "email", "cep", "logradouro",
                          "numero", "bairro", "cidade", "uf", "complemento", "referencia"})
        row.insert(QLatin1String(c), valor(c));
    const QString obs = m_observacao ? m_observacao->toPlainText().trimmed() : QString();
    row.insert(QStringLiteral("observacao"), obs.isEmpty() ? QJsonValue() : QJsonValue(obs));
    row.insert(QStringLiteral("ativo"), m_ativo ? m_ativo->isChecked() : true);
    return row;
}

// Runs as a coroutine on the dialog, which may be destroyed while the request is pending. After
// the await, members are touched only if `self` is still set.
QCoro::Task<void> NovoClienteDialog::salvar()
{
    QPointer<NovoClienteDialog> self(this);
    const QString nome = m_textos.value(QStringLiteral("nome"))->text().trimmed();
    PageParts::setError(m_erroNome, nome.isEmpty() ? QStringLiteral("Informe o nome") : QString());
    if (nome.isEmpty())
        co_return;
    // Stops here because the row would otherwise carry an empty `empresa_id`.
    if (m_empresaId.isEmpty()) {
        MessageBar::show(QStringLiteral("Empresa nao identificada."));
        co_return;
    }
    setOcupado(true);
    try {
        const QJsonObject salvo = co_await OrdensService::cadastrarCliente(linha(nome));
        if (self) {
            // The stored row is kept before accept() ends the dialog, so it is in place when the
            // caller sees the result.
            m_salvo = salvo;
            accept();
        }
    } catch (const std::exception& e) {
        // The message does not depend on the dialog, so the user learns of the failure even if it
        // is gone; only the buttons need it alive.
        MessageBar::show(QStringLiteral("Erro ao cadastrar cliente: ") + PageParts::errorText(e));
        if (self)
            setOcupado(false);
    }
}

// Cancel and the title bar's close button are passed along so that they follow the busy state of
// the save button.
void NovoClienteDialog::setOcupado(bool on)
{
    m_salvar->setBusy(on, {}, {m_cancelar, m_fechar});
}

/*
 * Builds the form for one client, lays its fields out in sections and stores the result in the
 * "clientes" table. The static abrir runs the whole visit: tutorial, field settings, dialog,
 * message and reload of the page. Fields are created for every column, shown or not, and collected
 * by column name, so saving reads them all in one pass. The street field also drives an address
 * search that waits for a pause in the typing, lists suggestions and fills the other address
 * fields from the one picked. While a save runs, m_congelado keeps late search answers from
 * changing the fields.
 */
#include "cliente_form_dialog.h"

#include "backend/supabase_client.h"
#include "clientes/core/cliente_dados.h"
#include "clientes/core/cliente_endereco.h"
#include "clientes_page.h"
#include "core/address_autocomplete_service.h"
#include "core/form_config_service.h"
#include "core/texto_json.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/message_bar.h"
#include "widgets/app_tutorial.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/primeiro_erro.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QValidator>

using ClienteDados::texto;

namespace {

// Fields side by side, as many per line as fit at their minimum width, wrapping to the next line.
class CamposFluxo final : public QWidget
{
public:
    // Starts with a single column, because the width is not known until the first resize. Putting
    // the fields into the grid makes them children of this widget, which then owns them.
    CamposFluxo(QList<QWidget*> campos, QWidget* parent, int minimo = 220)
        : QWidget(parent), m_campos(std::move(campos)), m_minimo(minimo), m_grade(new QGridLayout(this))
    {
        m_grade->setContentsMargins(0, 0, 0, 0);
        m_grade->setHorizontalSpacing(12);
        m_grade->setVerticalSpacing(8);
        dispor(1);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // A line of n fields needs n times the minimum plus n - 1 gaps of 12, so adding one gap to
        // the width makes a plain division work. With a minimum of 220, a width of 684 gives 696 /
        // 232 = 3 columns, while 683 gives 2. The result is held between 1 and 3.
        const int colunas = qBound(1, (width() + 12) / (m_minimo + 12), 3);
        // Dragging the window edge sends many resizes; the grid is rebuilt only for those that
        // change the number of columns.
        if (colunas != m_colunas)
            dispor(colunas);
    }

private:
    // Takes the fields out of the grid and puts them back in order. removeWidget only detaches
    // them, so their contents and their owner stay as they are.
    void dispor(int colunas)
    {
        m_colunas = colunas;
        for (QWidget* w : m_campos)
            m_grade->removeWidget(w);
        int linha = 0;
        int coluna = 0;
        for (QWidget* w : m_campos) {
            // A field marked "linhaInteira" starts on a fresh line and spans it. With three
            // columns and all the address fields shown, CEP stands alone on the first line, the
            // street fills the second, and number, district and city share the third.
            const bool inteiro = w->property("linhaInteira").toBool();
            if (inteiro && coluna > 0) {
                ++linha;
                coluna = 0;
            }
            m_grade->addWidget(w, linha, coluna, 1, inteiro ? colunas : 1, Qt::AlignTop);
            coluna += inteiro ? colunas : 1;
            if (coluna >= colunas) {
                ++linha;
                coluna = 0;
            }
        }
        // All three columns are set each time: after a change from three columns to one, the
        // unused two would otherwise keep their stretch and go on taking a share of the width.
        for (int c = 0; c < 3; ++c)
            m_grade->setColumnStretch(c, c < colunas ? 1 : 0);
    }

    QList<QWidget*> m_campos;
    int m_minimo;
    int m_colunas = 0;
    QGridLayout* m_grade;
};

// Keeps a multi-line field in capitals, as the one-line fields' controller does.
void maiusculasTexto(QPlainTextEdit* edit)
{
    // setPlainText emits textChanged again and moves the cursor to the start. The blocker prevents
    // the handler from calling itself, and the cursor is put back by hand. Its position is cut to
    // the new length, since changing case can change the number of characters.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit] {
        const QString atual = edit->toPlainText();
        const QString maiusculo = UpperCaseTextEditingController::upper(atual);
        if (maiusculo == atual)
            return;
        QTextCursor c = edit->textCursor();
        const int pos = qMin(c.position(), int(maiusculo.size()));
        const QSignalBlocker bloqueio(edit);
        edit->setPlainText(maiusculo);
        c = edit->textCursor();
        c.setPosition(pos);
        edit->setTextCursor(c);
    });
}

// Judges the length alone: an empty text or digits pass, and a third character is refused.
class DuasLetras final : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override { return input.size() <= 2 ? Acceptable : Invalid; }
};

// The form's one-line fields: the field settings' key that shows them, the column, the label.
constexpr ClienteFormDialog::CampoLinha kPrincipais[] = {{"nomeFantasia", "nome_fantasia", "Nome fantasia"},
                                                         {"cpfCnpj", "cpf_cnpj", "CPF / CNPJ"},
                                                         {"rgIe", "rg_ie", "RG / IE"}};
constexpr ClienteFormDialog::CampoLinha kContatos[] = {
    {"telefone", "telefone", "Telefone"}, {"telefone2", "telefone2", "Telefone 2"}, {"email", "email", "E-mail"}};
// Six of these columns hang on the one setting "endereco", so they are shown or hidden together;
// the last two have settings of their own. The order here is the order on the screen.
constexpr ClienteFormDialog::CampoLinha kEndereco[] = {{"endereco", "cep", "CEP"},
                                                       {"endereco", "logradouro", "Logradouro"},
                                                       {"endereco", "numero", "Número"},
                                                       {"endereco", "bairro", "Bairro"},
                                                       {"endereco", "cidade", "Cidade"},
                                                       {"endereco", "uf", "UF"},
                                                       {"complemento", "complemento", "Complemento"},
                                                       {"referencia", "referencia", "Referência"}};

// A setting that is missing or not a boolean hides the field.
bool mostrado(const QJsonObject& campos, const char* chave)
{
    return campos.value(QLatin1String(chave)).toBool(false);
}

} // namespace

// Ends without a message when the form is cancelled or the page disappears. The page can go during
// any of the waits, so it is tested after each one before it is used.
QCoro::Task<void> ClienteFormDialog::abrir(ClientesPage* pagina, std::optional<QJsonObject> cliente)
{
    QPointer<ClientesPage> page(pagina);
    const bool novo = !cliente;
    if (novo) {
        co_await showAppTutorial(pagina, ClientesPage::tutorial(), ClientesPage::tituloTutorial(),
                                 ClientesPage::chaveTutorial());
        if (!page)
            co_return;
    }
    const QJsonObject campos = co_await FormConfigService::load(QStringLiteral("clientes"));
    if (!page)
        co_return;
    // The form is a child of the page and goes with it, hence the QPointer. Without a client it
    // gets an empty object, which the constructor takes as a new one.
    QPointer<ClienteFormDialog> form = new ClienteFormDialog(page, cliente.value_or(QJsonObject()), campos);
    form->open();
    emit page->formularioAberto(form);
    // A shared copy taken before the wait, so that the session can be reset afterwards even if the
    // page is gone.
    const std::shared_ptr<AddressAutocompleteService> enderecos = page->servicoEndereco();
    // Stays Rejected if the form is destroyed before the wait begins, so that case is treated as a
    // cancel.
    int resultado = QDialog::Rejected;
    if (form)
        resultado = co_await DialogWait::finished(form.data());
    if (form)
        form->deleteLater(); // not deleted on close: the wait above must hear its result first
    // The form's pending search went with it; the next address starts a new session.
    enderecos->resetSession();
    if (resultado != QDialog::Accepted || !page)
        co_return;
    // The pause goes through the event loop, where the page may be closed; that is why it is
    // tested once more before the message and the reload.
    co_await QCoro::sleepFor(std::chrono::milliseconds(250));
    if (!page)
        co_return;
    MessageBar::show(novo ? QStringLiteral("Cliente cadastrado com sucesso.")
                          : QStringLiteral("Cliente atualizado com sucesso."));
    co_await page->carregarClientes();
}

// The client's id decides between new and edit, in the title and in m_editando alike. The page
// must not be null, as its address service is fetched here.
ClienteFormDialog::ClienteFormDialog(ClientesPage* page, const QJsonObject& cliente, const QJsonObject& campos)
    : ThemedDialog(texto(cliente, "id").isEmpty() ? QStringLiteral("Novo cliente") : QStringLiteral("Editar cliente"),
                   page),
      m_page(page), m_campos(campos), m_enderecos(page->servicoEndereco())
{
    setObjectName(QStringLiteral("clienteForm"));
    m_id = texto(cliente, "id");
    m_editando = !m_id.isEmpty();
    if (!m_editando)
        m_id = QUuid::createUuid().toString(QUuid::WithoutBraces); // fixed now: a retried insert finds its own row
    montar(cliente);
}

// Each editor is filed in m_linhas under its column name, and linha() sends whatever is filed
// there. A field built another way would be shown but not collected for saving.
QLineEdit* ClienteFormDialog::novaLinha(const QString& coluna, const QJsonObject& cliente, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QStringLiteral("campo_") + coluna);
    e->setMinimumHeight(34);
    // Columns that keep their case receive the text as it is; the others leave the initial text
    // and the later typing to the capitals controller.
    if (ClienteDados::mantemCaixa(coluna))
        e->setText(textoDe(cliente.value(coluna)));
    else
        new UpperCaseTextEditingController(e, textoDe(cliente.value(coluna)));
    m_linhas.insert(coluna, e);
    return e;
}

// The order matters: montarCorpo creates the containers in which the sections place their fields,
// and conectar needs the buttons and the name field to exist.
void ClienteFormDialog::montar(const QJsonObject& cliente)
{
    dimensionar();
    montarCabecalho();
    montarCorpo();
    montarDadosPrincipais(cliente);
    montarContato(cliente);
    montarEndereco(cliente);
    montarObservacoes(cliente);
    montarBotoes();
    conectar();
}

// The height is the window's less 24, held between 280 and 700: a window 600 high gives 576. The
// width is the window's less 32, but at least 300 and at most kLarguraMaxima, so a window 310 wide
// gives 300.
void ClienteFormDialog::dimensionar()
{
    const QWidget* janela = m_page ? m_page->window() : nullptr;
    const int larguraJanela = janela ? janela->width() : kLarguraMaxima;
    const int alturaJanela = janela ? janela->height() : 700;
    const int largura = qMin(kLarguraMaxima, qMax(300, larguraJanela - 32));
    allowWide();
    setMaximumWidth(kLarguraMaxima);
    setMinimumWidth(qMin(minimumWidth(), largura)); // a narrow window still holds the form
    resize(largura, qBound(280, alturaJanela - 24, 700));
}

void ClienteFormDialog::montarCabecalho()
{
    // The icon before the title, and the line under it, left of the ribbon's corner.
    auto* icone = new QLabel(this);
    icone->setPixmap(MaterialIcon::icon(QStringLiteral("person_add_alt"), QColor(0x0F, 0x76, 0x6E), 28).pixmap(28, 28));
    auto* titulos = new QVBoxLayout;
    // The title has to leave the header's own layout before it can stand in a column above the
    // subtitle. Only its place changes; the label itself lives on.
    header()->removeWidget(titleLabel());
    titulos->addWidget(titleLabel());
    auto* sub = new QLabel(QStringLiteral("Centralize os dados e o endereço do cliente"), this);
    sub->setStyleSheet(QStringLiteral("color: #64748B;"));
    sub->setWordWrap(true);
    titulos->addWidget(sub);
    titulos->addStretch(1);
    header()->addWidget(icone, 0, Qt::AlignTop);
    header()->addLayout(titulos, 1);
    m_ajuda = new QToolButton(this);
    m_ajuda->setObjectName(QStringLiteral("ajudaForm"));
    m_ajuda->setIcon(MaterialIcon::icon(QStringLiteral("help_outline")));
    m_ajuda->setToolTip(QStringLiteral("Ajuda sobre este formulário"));
    m_ajuda->setAutoRaise(true);
    header()->addWidget(m_ajuda, 0, Qt::AlignTop);
    m_fechar = addCloseButton(MaterialIcon::icon(QStringLiteral("close")), QStringLiteral("Fechar"));
    m_fechar->setObjectName(QStringLiteral("fecharForm"));
}

void ClienteFormDialog::montarCorpo()
{
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_corpo = new QWidget(scroll);
    m_corpoLayout = new QVBoxLayout(m_corpo);
    m_corpoLayout->setContentsMargins(0, 0, 8, 0);
    m_corpoLayout->setSpacing(8);
    scroll->setWidget(m_corpo);
    body()->addWidget(scroll, 1);

    // Every field exists: a hidden one keeps its start value and is saved with it.
    m_guarda = new QWidget(this);
    m_guarda->hide();
}

// Shown fields wait in m_camposSecao for fecharSecao. A hidden one is moved under m_guarda, which
// is itself hidden, so the field is not seen but still has an owner and can be read when saving.
void ClienteFormDialog::incluir(bool visivel, QWidget* campo)
{
    if (visivel)
        m_camposSecao.append(campo);
    else
        campo->setParent(m_guarda);
}

// Hands the waiting fields to one flow widget and empties the list, without which the next section
// would claim the same fields again. Each section therefore ends with this call, after its last
// incluir.
void ClienteFormDialog::fecharSecao()
{
    m_corpoLayout->addWidget(new CamposFluxo(m_camposSecao, m_corpo));
    m_camposSecao.clear();
}

// Both ways of making the editor go through novaLinha, so the street is filed in m_linhas like the
// other columns, although its widget also holds the suggestions.
void ClienteFormDialog::incluirLinha(const CampoLinha& c, const QJsonObject& cliente)
{
    const QString coluna = QLatin1String(c.coluna);
    QWidget* editor = coluna == QLatin1String("logradouro") ? montarLogradouro(cliente, m_corpo)
                                                            : novaLinha(coluna, cliente, m_corpo);
    QWidget* campo = PageParts::labeledField(QString::fromUtf8(c.rotulo), editor, nullptr, m_corpo);
    // The street takes the whole line, so its suggestions can be read.
    campo->setProperty("linhaInteira", coluna == QLatin1String("logradouro"));
    incluir(mostrado(m_campos, c.chave), campo);
}

void ClienteFormDialog::montarDadosPrincipais(const QJsonObject& cliente)
{
    m_corpoLayout->addWidget(
        PageParts::sectionHeader(QStringLiteral("badge_outlined"), QStringLiteral("Dados principais"),
                                 QStringLiteral("Informe o nome e os documentos do cliente"), m_corpo));
    m_tipo = new QComboBox(m_corpo);
    m_tipo->setObjectName(QStringLiteral("campo_tipo_pessoa"));
    m_tipo->setMinimumHeight(34);
    m_tipo->addItem(QStringLiteral("Física"), QStringLiteral("FISICA"));
    m_tipo->addItem(QStringLiteral("Jurídica"), QStringLiteral("JURIDICA"));
    const QString tipo = texto(cliente, "tipo_pessoa");
    // Looks the stored code up among the items' data, not their labels. A client without a type,
    // such as a new one, starts as FISICA.
    const int idxTipo = m_tipo->findData(tipo.isEmpty() ? QStringLiteral("FISICA") : tipo);
    if (idxTipo >= 0) {
        m_tipo->setCurrentIndex(idxTipo);
    } else {
        m_tipo->addItem(tipo, tipo); // a value the form does not offer is kept, not changed behind the user
        m_tipo->setCurrentIndex(m_tipo->count() - 1);
    }
    incluir(mostrado(m_campos, "tipoPessoa"),
            PageParts::labeledField(QStringLiteral("Tipo pessoa"), m_tipo, nullptr, m_corpo));
    m_erroNome = new QLabel(m_corpo);
    m_erroNome->setObjectName(QStringLiteral("erroNome"));
    m_erroNome->setStyleSheet(QStringLiteral("color: #DC2626; font-size: 9pt;"));
    m_erroNome->hide();
    // Included whatever the settings say: salvar refuses a blank name, so the user must be able to
    // reach this field and its error label.
    incluir(true, PageParts::labeledField(QStringLiteral("Nome *"), novaLinha(QStringLiteral("nome"), cliente, m_corpo),
                                          m_erroNome, m_corpo));
    for (const CampoLinha& c : kPrincipais)
        incluirLinha(c, cliente);
    fecharSecao();
}

void ClienteFormDialog::montarContato(const QJsonObject& cliente)
{
    m_corpoLayout->addWidget(
        PageParts::sectionHeader(QStringLiteral("contact_phone_outlined"), QStringLiteral("Contato"),
                                 QStringLiteral("Adicione telefones e e-mail para comunicação"), m_corpo));
    for (const CampoLinha& c : kContatos)
        incluirLinha(c, cliente);
    fecharSecao();
}

void ClienteFormDialog::montarEndereco(const QJsonObject& cliente)
{
    // The heading appears when at least one of the three settings shows something under it. The
    // fields are created either way, so that their stored values are saved again.
    const bool secaoEndereco =
        mostrado(m_campos, "endereco") || mostrado(m_campos, "complemento") || mostrado(m_campos, "referencia");
    if (secaoEndereco)
        m_corpoLayout->addWidget(
            PageParts::sectionHeader(QStringLiteral("location_on_outlined"), QStringLiteral("Endereço"),
                                     QStringLiteral("Busque o logradouro e complete os dados do local"), m_corpo));
    for (const CampoLinha& c : kEndereco)
        incluirLinha(c, cliente);
    fecharSecao();
    // "UF" takes two typed characters; a longer state filled by the program stays whole (a validator refuses
    // only edits that turn a valid text invalid, and text set by the program is never cut).
    m_linhas.value(QStringLiteral("uf"))->setValidator(new DuasLetras(this));
}

void ClienteFormDialog::montarObservacoes(const QJsonObject& cliente)
{
    const bool secaoObs = mostrado(m_campos, "observacao") || mostrado(m_campos, "ativo");
    if (secaoObs)
        m_corpoLayout->addWidget(
            PageParts::sectionHeader(QStringLiteral("notes"), QStringLiteral("Observações e disponibilidade"),
                                     QStringLiteral("Registre detalhes adicionais e controle o cadastro"), m_corpo));
    m_observacao = new QPlainTextEdit(m_corpo);
    m_observacao->setObjectName(QStringLiteral("campo_observacao"));
    // The stored text is set before the capitals handler is connected, and the handler reacts only
    // to later changes. That is why the text is raised explicitly two lines below.
    m_observacao->setPlainText(texto(cliente, "observacao"));
    maiusculasTexto(m_observacao);
    m_observacao->setPlainText(UpperCaseTextEditingController::upper(m_observacao->toPlainText()));
    // Room for three lines in the current font, plus 16 for the frame and margins; longer notes
    // scroll inside the field.
    m_observacao->setFixedHeight(3 * m_observacao->fontMetrics().lineSpacing() + 16);
    QWidget* obs = PageParts::labeledField(QStringLiteral("Observação"), m_observacao, nullptr, m_corpo);
    obs->setProperty("linhaInteira", true);
    incluir(mostrado(m_campos, "observacao"), obs);
    m_ativo = new QCheckBox(QStringLiteral("Ativo"), m_corpo);
    m_ativo->setObjectName(QStringLiteral("campo_ativo"));
    // A missing or non-boolean value counts as active, so a new client starts ticked.
    const QJsonValue ativo = cliente.value(QStringLiteral("ativo"));
    m_ativo->setChecked(ativo.isBool() ? ativo.toBool() : true);
    incluir(mostrado(m_campos, "ativo"), PageParts::labeledField(QStringLiteral("Status"), m_ativo, nullptr, m_corpo));
    fecharSecao();
    // Takes up the height left over, which keeps the sections together at the top of a tall form.
    m_corpoLayout->addStretch(1);
}

void ClienteFormDialog::montarBotoes()
{
    m_cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary);
    m_cancelar->setObjectName(QStringLiteral("cancelarForm"));
    // A click on this button only starts salvar. The dialog is closed from there, once the client
    // is stored, so a failed save leaves the form open with what was typed.
    m_salvar = new BusyButton(QStringLiteral("Salvar cliente"), this);
    m_salvar->setObjectName(QStringLiteral("salvarCliente"));
    m_salvar->setIcon(MaterialIcon::icon(QStringLiteral("check"), Qt::white));
    Theme::markPrimary(m_salvar);
    m_salvar->setMinimumHeight(36);
    buttonRow()->addWidget(m_salvar);
}

void ClienteFormDialog::conectar()
{
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
    connect(m_ajuda, &QToolButton::clicked, this, [this] {
        showAppTutorial(this, ClientesPage::tutorial(), ClientesPage::tituloTutorial(), ClientesPage::chaveTutorial(),
                        true);
    });
    // textEdited comes from the user's typing alone. Any edit hides the error, even one that
    // leaves the name blank, as salvar checks it again.
    connect(m_linhas.value(QStringLiteral("nome")), &QLineEdit::textEdited, this, [this] { m_erroNome->hide(); });
}

// Collects the fields as they stand at this moment, hidden ones included, and leaves the shaping
// of the row to ClienteDados. The notes are added by hand because they live in a multi-line
// editor, outside m_linhas.
QJsonObject ClienteFormDialog::linha() const
{
    ClienteDados::Formulario f;
    f.id = m_id;
    f.empresaId = m_page ? m_page->empresaId() : QString();
    f.tipoPessoa = m_tipo->currentData().toString();
    f.ativo = m_ativo->isChecked();
    for (auto it = m_linhas.cbegin(); it != m_linhas.cend(); ++it)
        f.textos.insert(it.key(), it.value()->text());
    f.textos.insert(QStringLiteral("observacao"), m_observacao->toPlainText());
    return ClienteDados::montarLinha(f);
}

// The flag and the button change together: the flag turns away a second salvar(), while the button
// shows the progress and is told which other buttons belong to it.
void ClienteFormDialog::setSalvando(bool on)
{
    m_salvando = on;
    m_salvar->setBusy(on, QStringLiteral("Salvando..."), {m_cancelar, m_fechar, m_ajuda});
}

// Checks the name and the company first, then freezes the form, writes, and closes the dialog only
// on success. Those early returns come before the freeze, so they have nothing to undo.
QCoro::Task<void> ClienteFormDialog::salvar()
{
    QPointer<ClienteFormDialog> self(this);
    if (m_salvando)
        co_return;
    // The name is trimmed for the test, so one made of spaces counts as missing.
    if (m_linhas.value(QStringLiteral("nome"))->text().trimmed().isEmpty()) {
        m_erroNome->setText(QStringLiteral("Informe o nome"));
        m_erroNome->show();
        mostrarPrimeiroErro(this);
        co_return;
    }
    m_erroNome->hide();
    if (!m_page || m_page->empresaId().isEmpty()) {
        MessageBar::show(QStringLiteral("Erro ao salvar cliente: Exception: Empresa do usuário não encontrada."));
        co_return;
    }
    // From here on the address search and a picked suggestion leave the fields alone: both look at
    // this flag again after their waits. Stopping the timer also drops a search that was still to
    // start.
    m_congelado = true;
    m_espera->stop();
    m_enderecos->resetSession();
    if (QWidget* foco = focusWidget())
        foco->clearFocus();
    setSalvando(true);
    setBuscando(false);
    setSugestoes({});
    co_await QCoro::sleepFor(std::chrono::milliseconds(120));
    // The form may have been closed during the pause, and then nothing is written. self has to be
    // tested first, since isVisible() needs a living object.
    if (!self || !isVisible())
        co_return;
    // Row, id and mode are copied into locals because the write can outlast the form; during the
    // write no member is read.
    QJsonObject row = linha();
    const QString id = m_id;
    const bool editando = m_editando;
    try {
        auto& sb = sb::SupabaseClient::instance();
        if (editando) {
            // The id selects the row to change and is not itself among the columns to update.
            row.remove(QStringLiteral("id"));
            // An update that matches no row is not an error for the server. Asking for the ids of
            // the changed rows makes that case visible: an empty answer means the client is gone
            // or may not be changed by this user.
            const QJsonArray alterados = co_await sb.from(QStringLiteral("clientes"))
                                             .update(row)
                                             .eq(QStringLiteral("id"), id)
                                             .select(QStringLiteral("id"))
                                             .execute();
            if (alterados.isEmpty())
                throw std::runtime_error("Exception: Cliente não encontrado ou sem permissão para alterá-lo.");
        } else {
            bool repetido = false;
            try {
                co_await sb.from(QStringLiteral("clientes")).insert(row).execute();
            } catch (const sb::PostgrestException& e) {
                // 23505 is PostgreSQL's code for a violated unique constraint; other errors go on
                // to the outer handler. The flag carries the case out of the handler, because
                // co_await is not allowed inside a catch block.
                if (e.code != QLatin1String("23505"))
                    throw;
                repetido = true;
            }
            // The key of this form's own id: an earlier press stored it and its answer was lost.
            if (repetido) {
                // The code does not say which unique value clashed, so the form's own id is looked
                // up. If the row is there, the earlier insert had succeeded and the save counts as
                // done; if not, something else clashed and the user sees an error.
                const auto salvo = co_await sb.from(QStringLiteral("clientes"))
                                       .select(QStringLiteral("id"))
                                       .eq(QStringLiteral("id"), id)
                                       .maybeSingle();
                if (!salvo)
                    throw std::runtime_error("Exception: Não foi possível confirmar o cadastro do cliente.");
            }
        }
        if (self)
            done(QDialog::Accepted);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // Unfreezes the form so that the user can correct it and press again. m_id stays the same,
        // which is what lets a repeated insert be recognised. After a success the freeze is left
        // on, as the dialog is closing.
        MessageBar::show(QStringLiteral("Erro ao salvar cliente: ") + PageParts::errorText(e));
        m_congelado = false;
        setSalvando(false);
    }
}

// Stacks the street editor over its list of suggestions. The pin and the spinner share the place
// beside the editor and take turns in setBuscando.
QWidget* ClienteFormDialog::montarLogradouro(const QJsonObject& cliente, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    auto* linha = new QHBoxLayout;
    linha->setSpacing(6);
    QLineEdit* edit = novaLinha(QStringLiteral("logradouro"), cliente, box);
    linha->addWidget(edit, 1);
    m_pino = new QLabel(box);
    m_pino->setPixmap(
        MaterialIcon::icon(QStringLiteral("location_on_outlined"), QColor(0x0F, 0x76, 0x6E), 20).pixmap(20, 20));
    linha->addWidget(m_pino);
    m_indicador = new Spinner(box, 18);
    m_indicador->setObjectName(QStringLiteral("buscandoEndereco"));
    m_indicador->hide();
    linha->addWidget(m_indicador);
    v->addLayout(linha);
    m_sugestoes = new QListWidget(box);
    m_sugestoes->setObjectName(QStringLiteral("sugestoesEndereco"));
    m_sugestoes->setMaximumHeight(220);
    m_sugestoes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sugestoes->setTextElideMode(Qt::ElideRight);
    m_sugestoes->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid #CBD5E1; border-radius: 8px; }"
                                              "QListWidget::item { border-bottom: 1px solid #E2E8F0; padding: 6px; }"));
    m_sugestoes->hide();
    v->addWidget(m_sugestoes);

    // Each edit restarts this timer, so a search begins only after 400 ms without typing: five
    // quick letters lead to one search, with the text of the last edit. That text travels in the
    // timer's "texto" property.
    m_espera = new QTimer(this);
    m_espera->setSingleShot(true);
    m_espera->setInterval(400);
    connect(m_espera, &QTimer::timeout, this, [this] { executarBusca(m_espera->property("texto").toString()); });
    // Only the user's edits search: text the program sets (a pick, the record) does not.
    connect(edit, &QLineEdit::textEdited, this, [this, edit] { buscarEndereco(edit->text()); });
    // The clicked row is used as an index into m_listaSugestoes, which works because setSugestoes
    // fills both in the same order.
    connect(m_sugestoes, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int i = m_sugestoes->row(item);
        if (i >= 0 && i < m_listaSugestoes.size())
            aplicarSugestao(m_listaSugestoes.at(i));
    });
    return box;
}

void ClienteFormDialog::setBuscando(bool on)
{
    m_buscando = on;
    m_indicador->setVisible(on);
    m_pino->setVisible(!on);
}

// Replaces the stored suggestions and the visible list together, so that their indexes agree. An
// empty list hides the box.
void ClienteFormDialog::setSugestoes(const QList<AddressSuggestion>& lista)
{
    m_listaSugestoes = lista;
    m_sugestoes->clear();
    const QIcon pino = MaterialIcon::icon(QStringLiteral("location_on_outlined"), QColor(0x47, 0x55, 0x69), 18);
    for (const AddressSuggestion& s : lista) {
        auto* item = new QListWidgetItem(pino, s.description);
        item->setToolTip(s.description);
        m_sugestoes->addItem(item);
    }
    m_sugestoes->setVisible(!lista.isEmpty());
    // The height follows the number of rows up to 220: with rows of 30, three suggestions take 96,
    // while ten would need 306 and so scroll within 220.
    if (!lista.isEmpty())
        m_sugestoes->setFixedHeight(qMin(220, m_sugestoes->sizeHintForRow(0) * int(lista.size()) + 6));
}

void ClienteFormDialog::buscarEndereco(const QString& texto)
{
    if (m_congelado)
        return;
    // Starting a running timer begins the interval again, and the newer text takes the place of
    // the one that was waiting.
    m_espera->setProperty("texto", texto);
    m_espera->start();
}

QCoro::Task<void> ClienteFormDialog::executarBusca(QString texto)
{
    QPointer<ClienteFormDialog> self(this);
    if (m_congelado)
        co_return;
    // Fewer than three characters, spaces at the ends not counted, clear the list without asking
    // the service.
    if (texto.trimmed().size() < 3) {
        setSugestoes({});
        setBuscando(false);
        co_return;
    }
    // The local shared pointer keeps the service alive during the search, even if the form and its
    // own copy are destroyed meanwhile.
    const std::shared_ptr<AddressAutocompleteService> servico = m_enderecos;
    setBuscando(true);
    QList<AddressSuggestion> lista;
    try {
        lista = co_await servico->search(texto);
    } catch (const std::exception&) {
        lista.clear(); // no provider, no connection: the fields stay free to type and save
    }
    // Overlapping searches: the last answer sets the list.
    if (!self || m_congelado)
        co_return;
    // Also reached after a failed search, with an empty list, which hides the box and brings the
    // pin back.
    setSugestoes(lista);
    setBuscando(false);
}

namespace {

// The values are matched by position, so their order must follow the members of EnderecoCampos:
// street, number, district, city, state, postal code. aplicarSugestao builds its current values in
// the same order.
EnderecoCampos camposDe(const AddressDetails& d)
{
    return {d.street, d.number, d.neighborhood, d.city, d.state, d.postalCode};
}

} // namespace

// The suggestion is taken by value: it comes from m_listaSugestoes, which setSugestoes({}) empties
// a few lines below, while its description is still needed after the wait.
QCoro::Task<void> ClienteFormDialog::aplicarSugestao(AddressSuggestion sugestao)
{
    QPointer<ClienteFormDialog> self(this);
    if (m_congelado)
        co_return;
    const std::shared_ptr<AddressAutocompleteService> servico = m_enderecos;
    // Without this, a search still waiting from the last keystroke could open the list again after
    // the pick.
    m_espera->stop();
    setBuscando(true);
    setSugestoes({});
    std::optional<EnderecoCampos> detalhes;
    try {
        if (const auto d = co_await servico->details(sugestao))
            detalhes = camposDe(*d);
    } catch (const std::exception&) {
        detalhes.reset(); // the suggestion's own text fills the fields
    }
    // Read from the description in every case, so preencher has it to work with whether or not the
    // service returned details.
    const EnderecoCampos lido = camposDe(EnderecoSugestao::enderecoPeloTextoDaSugestao(sugestao.description));
    // Not an early return, because the session below is to be reset even when the form has gone or
    // a save has begun.
    if (self && !m_congelado) {
        auto texto = [this](const char* c) { return m_linhas.value(QLatin1String(c))->text(); };
        // The fields are read after the wait, so what the user typed in the meantime is what
        // preencher gets as the current values.
        const EnderecoCampos atuais{texto("logradouro"), texto("numero"), texto("bairro"),
                                    texto("cidade"),     texto("uf"),     texto("cep")};
        const EnderecoCampos novos = ClienteEndereco::preencher(atuais, detalhes, lido);
        m_linhas.value(QStringLiteral("logradouro"))->setText(novos.logradouro);
        m_linhas.value(QStringLiteral("numero"))->setText(novos.numero);
        m_linhas.value(QStringLiteral("bairro"))->setText(novos.bairro);
        m_linhas.value(QStringLiteral("cidade"))->setText(novos.cidade);
        m_linhas.value(QStringLiteral("uf"))->setText(novos.uf);
        m_linhas.value(QStringLiteral("cep"))->setText(novos.cep);
        setBuscando(false);
    }
    // A pick ends the search session, and the next typed address starts another. The local pointer
    // is used, as the form may no longer exist.
    servico->resetSession();
}

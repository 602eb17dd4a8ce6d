/*
 * Registers a customer without leaving the quote being edited, then selects it there. The editor's
 * coroutine loads the form configuration, opens the dialog and waits for it to finish; the dialog
 * builds just the configured fields, can fill the address from a search service, and inserts the
 * row in the backend. Its result, id and name, is read by the editor after acceptance. Widgets may
 * be destroyed while a coroutine is suspended, so QPointer guards are checked after the waits
 * before members are used again.
 */
#include "orcamento_cliente_rapido.h"

#include "backend/supabase_client.h"
#include "core/address_autocomplete_service.h"
#include "core/form_config_service.h"
#include "core/offline_service.h"
#include "core/texto_json.h"
#include "orcamento_editor.h"
#include "orcamentos_page.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/theme_buttons.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Strict on purpose of the type: a missing key, or a value such as "true" or 1, hides the field.
bool visivel(const QJsonObject& campos, const char* chave)
{
    const QJsonValue v = campos.value(QLatin1String(chave));
    return v.isBool() && v.toBool();
}

QLabel* erro(QWidget* parent, const QString& nome)
{
    auto* l = new QLabel(parent);
    l->setObjectName(nome);
    l->setStyleSheet(QStringLiteral("color: #DC2626; font-size: 9pt;"));
    l->hide();
    return l;
}

// An empty text hides the label, so one call both sets and clears an error.
void mostrarErro(QLabel* l, const QString& t)
{
    l->setText(t);
    l->setVisible(!t.isEmpty());
}

} // namespace

// The customer's id is made here, once per dialog, and not per attempt. That lets cadastrar look
// for the row of an earlier attempt by the same id.
ClienteRapidoDialog::ClienteRapidoDialog(const QJsonObject& campos, QString empresaId,
                                         AddressAutocompleteService* enderecos, QWidget* parent)
    : ThemedDialog(QStringLiteral("Novo cliente"), parent), m_empresaId(std::move(empresaId)), m_enderecos(enderecos),
      m_id(OfflineService::createLocalUuid())
{
    setObjectName(QStringLiteral("clienteRapidoDialog"));
    allowWide();
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* corpo = new QWidget(scroll);
    corpo->setFixedWidth(520);
    auto* l = new QVBoxLayout(corpo);
    l->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(corpo);
    body()->addWidget(scroll);

    if (visivel(campos, "tipoPessoa")) {
        m_tipo = new QComboBox(corpo);
        m_tipo->setObjectName(QStringLiteral("cliente_tipo"));
        m_tipo->addItem(QStringLiteral("Fisica"), QStringLiteral("FISICA"));
        m_tipo->addItem(QStringLiteral("Juridica"), QStringLiteral("JURIDICA"));
        l->addWidget(PageParts::labeledField(QStringLiteral("Tipo de pessoa"), m_tipo, nullptr, corpo));
    }
    // The name is built whatever the configuration says, because cadastrar requires it.
    m_erroNome = erro(corpo, QStringLiteral("erroNomeCliente"));
    l->addWidget(PageParts::labeledField(QStringLiteral("Nome *"), linha(corpo, QStringLiteral("nome"), true),
                                         m_erroNome, corpo));
    if (visivel(campos, "cpfCnpj"))
        l->addWidget(PageParts::labeledField(QStringLiteral("CPF / CNPJ"),
                                             linha(corpo, QStringLiteral("cpf_cnpj"), false), nullptr, corpo));
    if (visivel(campos, "telefone"))
        l->addWidget(PageParts::labeledField(QStringLiteral("Telefone"),
                                             linha(corpo, QStringLiteral("telefone"), false), nullptr, corpo));
    if (visivel(campos, "email")) {
        m_erroEmail = erro(corpo, QStringLiteral("erroEmailCliente"));
        l->addWidget(PageParts::labeledField(QStringLiteral("E-mail"), linha(corpo, QStringLiteral("email"), false),
                                             m_erroEmail, corpo));
    }
    if (visivel(campos, "endereco"))
        montarEndereco(corpo, l);
    if (visivel(campos, "complemento"))
        l->addWidget(PageParts::labeledField(QStringLiteral("Complemento"),
                                             linha(corpo, QStringLiteral("complemento"), true), nullptr, corpo));
    scroll->setMinimumWidth(540);
    // Grows with the configured fields up to a cap: content 300 high gives 308, content 700 high
    // gives 460 and scrolls.
    scroll->setMinimumHeight(qMin(460, corpo->sizeHint().height() + 8));

    m_cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary);
    m_cancelar->setObjectName(QStringLiteral("cancelarCliente"));
    // The theme's primary button with a spinner while the insert runs.
    m_cadastrar = new BusyButton(QStringLiteral("Cadastrar"), this);
    m_cadastrar->setObjectName(QStringLiteral("cadastrarCliente"));
    Theme::markPrimary(m_cadastrar);
    buttonRow()->addWidget(m_cadastrar);
    connect(m_cadastrar, &QPushButton::clicked, this, [this] { cadastrar(); });
    campo(QStringLiteral("nome"))->setFocus();
}

// Creates a field and registers it in m_campos under its column name, by which the address filling
// and the saving find it. The same name forms the object name, so "cep" becomes "cliente_cep".
QLineEdit* ClienteRapidoDialog::linha(QWidget* corpo, const QString& nome, bool maiusculas)
{
    auto* e = new QLineEdit(corpo);
    e->setObjectName(QStringLiteral("cliente_") + nome);
    e->setMinimumHeight(34);
    m_campos.insert(nome, e);
    if (maiusculas)
        m_maiusculas.insert(nome, new UpperCaseTextEditingController(e));
    return e;
}

// Builds the address block. The search box is kept out of m_campos because its text is not a
// column: the street is held in m_logradouro, and the remaining parts are ordinary fields.
void ClienteRapidoDialog::montarEndereco(QWidget* corpo, QVBoxLayout* l)
{
    l->addWidget(PageParts::label(QStringLiteral("Endereco"), 11, QFont::Bold, QColor(), corpo));
    auto* r1 = new QHBoxLayout;
    m_busca = new QLineEdit(corpo);
    m_busca->setObjectName(QStringLiteral("buscarEndereco"));
    m_busca->setMinimumHeight(34);
    m_busca->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    r1->addWidget(PageParts::labeledField(QStringLiteral("Buscar endereco"), m_busca, nullptr, corpo), 2);
    r1->addWidget(
        PageParts::labeledField(QStringLiteral("CEP"), linha(corpo, QStringLiteral("cep"), false), nullptr, corpo), 1);
    l->addLayout(r1);
    m_sugestoes = new QListWidget(corpo);
    m_sugestoes->setObjectName(QStringLiteral("sugestoesEndereco"));
    m_sugestoes->setMaximumHeight(240);
    // Hidden until a search brings results, so an empty list takes no room in the form.
    m_sugestoes->hide();
    l->addWidget(m_sugestoes);
    auto* r2 = new QHBoxLayout;
    r2->addWidget(
        PageParts::labeledField(QStringLiteral("Bairro"), linha(corpo, QStringLiteral("bairro"), true), nullptr, corpo),
        2);
    r2->addWidget(PageParts::labeledField(QStringLiteral("Numero"), linha(corpo, QStringLiteral("numero"), false),
                                          nullptr, corpo),
                  1);
    l->addLayout(r2);
    auto* r3 = new QHBoxLayout;
    r3->addWidget(
        PageParts::labeledField(QStringLiteral("Cidade"), linha(corpo, QStringLiteral("cidade"), true), nullptr, corpo),
        3);
    QLineEdit* uf = linha(corpo, QStringLiteral("uf"), true);
    // QLineEdit applies the limit to setText too, so a longer state from the address details is
    // cut to two characters.
    uf->setMaxLength(2);
    r3->addWidget(PageParts::labeledField(QStringLiteral("UF"), uf, nullptr, corpo), 1);
    l->addLayout(r3);
    // Typed text counts as the street straight away, so an address the search does not know can
    // still be saved.
    connect(m_busca, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_logradouro = t.toUpper();
        buscarEndereco(t);
    });
    // With no current row, -1 becomes 0; if there are no suggestions either, escolherSugestao
    // finds row 0 out of range and does nothing.
    connect(m_busca, &QLineEdit::returnPressed, this, [this] { escolherSugestao(qMax(0, m_sugestoes->currentRow())); });
    connect(m_sugestoes, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* it) { escolherSugestao(m_sugestoes->row(it)); });
}

QString ClienteRapidoDialog::logradouro() const
{
    return m_logradouro;
}

// Escape also arrives here. Closing is refused while the insert runs, since the customer could be
// stored without the quote learning of it.
void ClienteRapidoDialog::reject()
{
    if (!m_salvando)
        ThemedDialog::reject();
}

// Takes the text by value: the coroutine outlives the signal that started it, and a reference
// would dangle after the wait. The copy is also what tells an outdated answer from the current
// one.
QCoro::Task<void> ClienteRapidoDialog::buscarEndereco(QString texto)
{
    QPointer<ClienteRapidoDialog> self(this);
    // Under three characters nothing is asked, and suggestions from a longer text are removed.
    if (texto.trimmed().size() < 3) {
        m_lista.clear();
        m_sugestoes->clear();
        m_sugestoes->hide();
        co_return;
    }
    QList<AddressSuggestion> lista;
    try {
        lista = co_await m_enderecos->search(texto);
    } catch (const std::exception&) {
        lista.clear(); // silent: no suggestions
    }
    // Answers may arrive out of order. If "rua a" answers after the box already reads "rua aug",
    // its list is dropped. The self test comes first because m_busca is a member.
    if (!self || m_busca->text() != texto)
        co_return; // a newer text asks its own
    // m_lista and the widget are filled in the same order, so a row number in one is an index into
    // the other.
    m_lista = lista;
    m_sugestoes->clear();
    for (const AddressSuggestion& s : lista)
        new QListWidgetItem(MaterialIcon::icon(QStringLiteral("location_on")), s.description, m_sugestoes);
    // The first row is preselected, so Return takes it without using the arrows.
    m_sugestoes->setCurrentRow(lista.isEmpty() ? -1 : 0);
    m_sugestoes->setVisible(!lista.isEmpty());
}

// Fills the address in two steps: the suggestion's description at once, then the separate parts
// when the details arrive.
QCoro::Task<void> ClienteRapidoDialog::escolherSugestao(int linha)
{
    QPointer<ClienteRapidoDialog> self(this);
    if (linha < 0 || linha >= m_lista.size())
        co_return;
    // Copied, because m_lista is cleared below while the suggestion is still needed for the
    // details request.
    const AddressSuggestion s = m_lista.at(linha);
    {
        // Writing the description with signals on would start a new search for it.
        const QSignalBlocker b(m_busca);
        m_busca->setText(s.description);
    }
    // The blocked signal would have set this, so it is done by hand. It remains the street if the
    // details fail.
    m_logradouro = s.description.toUpper();
    m_lista.clear();
    m_sugestoes->clear();
    m_sugestoes->hide();
    std::optional<AddressDetails> d;
    try {
        d = co_await m_enderecos->details(s);
    } catch (const std::exception&) {
        d.reset();
    }
    m_enderecos->resetSession();
    if (!self || !d)
        co_return;
    m_logradouro = d->street.toUpper();
    // A number typed by the user survives details that bring none; the fields below are
    // overwritten even by empty values.
    if (!d->number.isEmpty())
        campo(QStringLiteral("numero"))->setText(d->number);
    campo(QStringLiteral("bairro"))->setText(d->neighborhood);
    campo(QStringLiteral("cidade"))->setText(d->city);
    campo(QStringLiteral("uf"))->setText(d->state);
    campo(QStringLiteral("cep"))->setText(d->postalCode);
}

// Validates, builds the row, inserts it and accepts the dialog with the stored id and name. On
// failure the dialog stays open with its fields intact, so the user can try again.
QCoro::Task<void> ClienteRapidoDialog::cadastrar()
{
    if (m_salvando)
        co_return;
    QPointer<ClienteRapidoDialog> self(this);
    const QString nome = campo(QStringLiteral("nome"))->text().trimmed();
    // Set on both outcomes, so a corrected name also clears the old message. The e-mail is checked
    // too before returning, showing both errors together.
    mostrarErro(m_erroNome, nome.isEmpty() ? QStringLiteral("Informe o nome do cliente") : QString());
    bool ok = !nome.isEmpty();
    // Null when the configuration hides the e-mail, in which case there is nothing to check.
    if (QLineEdit* email = campo(QStringLiteral("email"))) {
        static const QRegularExpression formato(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
        const QString t = email->text().trimmed();
        const bool ruim = !t.isEmpty() && !formato.match(t).hasMatch();
        mostrarErro(m_erroEmail, ruim ? QStringLiteral("Informe um e-mail valido") : QString());
        ok = ok && !ruim;
    }
    if (!ok)
        co_return;
    // A hidden field and a blank one both yield null, so the row keeps the column without storing
    // an empty string.
    auto texto = [this](const char* c, bool maiusculas) -> QJsonValue {
        QLineEdit* e = campo(QLatin1String(c));
        const QString t = e ? e->text().trimmed() : QString();
        if (t.isEmpty())
            return QJsonValue();
        return maiusculas ? t.toUpper() : t;
    };
    QJsonObject row;
    row.insert(QStringLiteral("id"), m_id);
    row.insert(QStringLiteral("empresa_id"), m_empresaId);
    const QString tipo = m_tipo ? m_tipo->currentData().toString() : QString();
    // Without the type field the customer is registered as FISICA.
    row.insert(QStringLiteral("tipo_pessoa"), tipo.isEmpty() ? QStringLiteral("FISICA") : tipo);
    row.insert(QStringLiteral("nome"), nome.toUpper());
    row.insert(QStringLiteral("cpf_cnpj"), texto("cpf_cnpj", false));
    row.insert(QStringLiteral("telefone"), texto("telefone", false));
    row.insert(QStringLiteral("cep"), texto("cep", false));
    const QJsonValue email = texto("email", false);
    // Null is passed through as it is: toString() would turn it into an empty string.
    row.insert(QStringLiteral("email"), email.isNull() ? email : QJsonValue(email.toString().toLower()));
    // No search box means the address block was not built, and the street is stored as null.
    const QString rua = m_busca ? m_logradouro.trimmed().toUpper() : QString();
    row.insert(QStringLiteral("logradouro"), rua.isEmpty() ? QJsonValue() : QJsonValue(rua));
    for (const char* c : {"numero", "bairro", "cidade", "uf", "complemento"})
        row.insert(QLatin1String(c), texto(c, true));
    row.insert(QStringLiteral("ativo"), true);

    // Set before the first wait, so a second click returns at the top and reject refuses to close.
    m_salvando = true;
    m_cadastrar->setBusy(true, {}, {m_cancelar, m_tipo});
    auto& sb = sb::SupabaseClient::instance();
    std::optional<QJsonObject> salvo;
    QString falha;
    try {
        // A retry may follow an insert whose answer was lost: the stored row is the answer.
        if (m_tentativas++ > 0)
            salvo = co_await sb.from(QStringLiteral("clientes"))
                        .select(QStringLiteral("id, nome"))
                        .eq(QStringLiteral("id"), m_id)
                        .maybeSingle();
        // Reached on the first attempt, or when the lookup found no row. If the lookup itself
        // throws, the insert is skipped and the error shown.
        if (!salvo)
            salvo =
                co_await sb.from(QStringLiteral("clientes")).insert(row).select(QStringLiteral("id, nome")).single();
    } catch (const std::exception& e) {
        falha = PageParts::errorText(e);
    }
    // The dialog may have been destroyed with its parent during the wait; members are touched
    // again after this test.
    if (!self)
        co_return;
    m_salvando = false;
    m_cadastrar->setBusy(false, {}, {m_cancelar, m_tipo});
    if (!falha.isEmpty() || !salvo) {
        OrcamentosPage::mensagem(QStringLiteral("Nao foi possivel cadastrar o cliente: ") + falha, true);
        co_return;
    }
    QJsonObject resposta;
    resposta.insert(QStringLiteral("id"), salvo->value(QStringLiteral("id")));
    resposta.insert(QStringLiteral("nome"), salvo->value(QStringLiteral("nome")));
    // Stored before accept(), because the waiting editor reads salvo() as soon as the dialog
    // finishes.
    m_salvo = resposta;
    accept();
}

// Runs the whole exchange from the editor's side: configuration, dialog, then the new customer
// added to the page's list and selected. Leaving at any step before acceptance keeps the quote's
// customer as it was.
QCoro::Task<void> OrcamentoEditor::cadastrarClienteRapido()
{
    QPointer<OrcamentoEditor> self(this);
    QPointer<OrcamentosPage> page(m_page);
    if (!page || m_salvando)
        co_return;
    const QJsonObject campos = co_await FormConfigService::load(QStringLiteral("clientes"));
    // Loading takes time: the editor may have been closed, hidden or started saving meanwhile, and
    // then no dialog should appear over it.
    if (!self || !page || !isVisible() || m_salvando)
        co_return;
    QPointer<ClienteRapidoDialog> dialog = new ClienteRapidoDialog(campos, page->empresaId(), &page->enderecos(), this);
    // Runs on whichever way the coroutine ends. The QPointer is null if the editor, the dialog's
    // parent, has already destroyed it.
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    // open() returns at once, unlike exec(), so the wait happens in the coroutine without a nested
    // event loop.
    dialog->open();
    const int r = co_await DialogWait::finished(dialog.data());
    if (!self || !page || !dialog || r != QDialog::Accepted || !dialog->salvo())
        co_return;
    const QJsonObject novo = *dialog->salvo();
    // Added to the page's list before selecting, so the id being selected already has its customer
    // there.
    page->dados().adicionarCliente(novo);
    selecionarCliente(OrcamentosRegras::idTexto(novo.value(QStringLiteral("id"))));
    OrcamentosPage::mensagem(QStringLiteral("Cliente cadastrado e selecionado no orcamento."));
}

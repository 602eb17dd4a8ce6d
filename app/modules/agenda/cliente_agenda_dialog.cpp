/*
 * Builds one form for creating or editing a customer and writes the result to the `clientes`
 * table. The constructor lays the inputs out in a two-column grid and registers each column's line
 * edit in m_campos, the map that address filling and saving later read by column name. A picked
 * address suggestion goes through aplicarSugestao, which waits for its details and then fills the
 * inputs. salvar checks the form, builds the row, inserts or updates it, and accepts the dialog
 * only once a stored row is in m_salvo. Both coroutines can outlive the dialog, so they hold
 * guarded pointers and test them after waiting.
 */
#include "cliente_agenda_dialog.h"

#include "agenda/core/agenda_regras.h"
#include "agenda_page.h"
#include "backend/supabase_client.h"
#include "busca_endereco.h"
#include "core/endereco_sugestao.h"
#include "core/escrita_confirmada.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include <cstdio>

using AgendaRegras::texto;

namespace {

// Blank input becomes JSON null, so a cleared field is stored as null and not as an empty string.
// For example "  " gives null and " ANA " gives "ANA".
QJsonValue valorOuNulo(const QString& s)
{
    const QString t = s.trimmed();
    return t.isEmpty() ? QJsonValue() : QJsonValue(t);
}

} // namespace

ClienteAgendaDialog::ClienteAgendaDialog(AgendaPage* page, Modo modo, const QJsonObject& cliente,
                                         const QJsonObject& visiveis, QWidget* parent)
    : ThemedDialog(modo == Modo::Novo ? QStringLiteral("Novo Cliente") : QStringLiteral("Dados do cliente"), parent),
      m_page(page), m_modo(modo), m_original(cliente)
{
    const bool novo = modo == Modo::Novo;
    setObjectName(novo ? QStringLiteral("novoCliente") : QStringLiteral("dadosCliente"));
    // The new row's id is fixed now: a retry after a lost answer finds the row already stored.
    m_id = novo ? QUuid::createUuid().toString(QUuid::WithoutBraces) : texto(cliente, "id");
    allowWide();
    resize(760, 640);
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* corpo = new QWidget(area);
    auto* grade = new QGridLayout(corpo);
    grade->setContentsMargins(0, 0, 4, 0);
    grade->setHorizontalSpacing(12);
    int n = 0;
    // The person type can be chosen only while creating; an edit neither shows it nor writes
    // tipo_pessoa.
    if (novo && mostrar(visiveis, "tipoPessoa"))
        linhaCheia(montarTipoPessoa(corpo), grade, n);
    // The fields must exist before the next step, which looks the address input up in m_campos.
    // When the company hides the address, that lookup gives null, no search is built and m_busca
    // stays null.
    montarCampos(visiveis, corpo, grade, n);
    if (QLineEdit* end = m_campos.value(QStringLiteral("logradouro")))
        montarBuscaEndereco(end, corpo, grade, n);
    if (mostrar(visiveis, "observacao"))
        linhaCheia(montarObservacao(texto(cliente, "observacao"), corpo), grade, n);
    // Row 100 lies below the rows in use and takes all the spare height, which keeps the fields
    // packed at the top.
    grade->setRowStretch(100, 1);
    area->setWidget(corpo);
    body()->addWidget(area, 1);
    m_cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary);
    m_cancelar->setObjectName(QStringLiteral("cancelarCliente"));
    m_salvar = new BusyButton(QStringLiteral("Salvar"), this);
    m_salvar->setObjectName(QStringLiteral("salvarCliente"));
    Theme::markPrimary(m_salvar);
    buttonRow()->addWidget(m_salvar);
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
    // finished fires for both accept and reject, so the search stops however the dialog ends. The
    // page may already be gone by then, hence the m_page test. Only the quick dialog resets the
    // page's address session here.
    connect(this, &QDialog::finished, this, [this] {
        if (m_busca)
            m_busca->parar();
        if (m_page && m_modo == Modo::Novo)
            m_page->addressService().resetSession();
    });
}

// The quick dialog shows the fields the company keeps visible; the edit dialog shows every one.
bool ClienteAgendaDialog::mostrar(const QJsonObject& visiveis, const char* chave) const
{
    // A key that is missing from visiveis reads as false, so in the quick dialog a field stays
    // hidden unless its flag is explicitly true.
    return m_modo != Modo::Novo || visiveis.value(QLatin1String(chave)).toBool();
}

// Two fields a row; some take a whole row.
void ClienteAgendaDialog::linhaCheia(QWidget* w, QGridLayout* grade, int& n)
{
    // n counts grid cells, two to a row. Rounding up skips a half-filled row: with n = 3 the
    // widget goes to row 2, leaving the second cell of row 1 empty, and n becomes 6, the first
    // cell of row 3. With n = 4 it also takes row 2, with no gap.
    const int linha = (n + 1) / 2;
    grade->addWidget(w, linha, 0, 1, 2);
    n = (linha + 1) * 2;
}

// The button ids carry the choice to salvar, which reads id 1 as JURIDICA and anything else as
// FISICA. If this row is hidden, m_tipo stays null and the customer is stored as FISICA.
QWidget* ClienteAgendaDialog::montarTipoPessoa(QWidget* corpo)
{
    auto* caixa = new QWidget(corpo);
    auto* hl = new QHBoxLayout(caixa);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(new QLabel(QStringLiteral("Tipo pessoa"), caixa));
    m_tipo = new QButtonGroup(this);
    auto* fisica = new QRadioButton(QStringLiteral("Física"), caixa);
    auto* juridica = new QRadioButton(QStringLiteral("Jurídica"), caixa);
    fisica->setChecked(true);
    m_tipo->addButton(fisica, 0);
    m_tipo->addButton(juridica, 1);
    hl->addWidget(fisica);
    hl->addWidget(juridica);
    hl->addStretch(1);
    return caixa;
}

void ClienteAgendaDialog::montarCampos(const QJsonObject& visiveis, QWidget* corpo, QGridLayout* grade, int& n)
{
    const bool novo = m_modo == Modo::Novo;
    const auto mostra = [&](const char* chave) { return mostrar(visiveis, chave); };
    // Created before the "nome" field because adicionarCampo places this label under that input.
    m_erroNome = new QLabel(corpo);
    m_erroNome->setObjectName(QStringLiteral("erroNome"));
    m_erroNome->setStyleSheet(QStringLiteral("color: #B3261E;"));
    m_erroNome->hide();
    adicionarCampo(QStringLiteral("nome"), QStringLiteral("Nome *"), true, grade, n);
    if (mostra("telefone"))
        adicionarCampo(QStringLiteral("telefone"), QStringLiteral("Telefone"), true, grade, n);
    if (mostra("telefone2"))
        adicionarCampo(QStringLiteral("telefone2"), QStringLiteral("Telefone 2"), true, grade, n);
    // The two modes differ in order and in columns. Creating offers city and street together under
    // the single "endereco" flag, with the street last so that the suggestion list lands right
    // below it. Editing adds number, postal code, district, state and complement, and ignores the
    // flags.
    if (novo) {
        if (mostra("email"))
            adicionarCampo(QStringLiteral("email"), QStringLiteral("E-mail"), false, grade, n);
        if (mostra("cpfCnpj"))
            adicionarCampo(QStringLiteral("cpf_cnpj"), QStringLiteral("CPF / CNPJ"), false, grade, n);
        if (mostra("endereco")) {
            adicionarCampo(QStringLiteral("cidade"), QStringLiteral("Cidade"), true, grade, n);
            adicionarCampo(QStringLiteral("logradouro"), QStringLiteral("Endereço"), true, grade, n);
        }
    } else {
        adicionarCampo(QStringLiteral("cpf_cnpj"), QStringLiteral("CPF/CNPJ"), true, grade, n);
        adicionarCampo(QStringLiteral("email"), QStringLiteral("E-mail"), false, grade, n);
        adicionarCampo(QStringLiteral("logradouro"), QStringLiteral("Endereço"), true, grade, n);
        for (const auto& [col, rot, mai] :
             {std::tuple{"numero", "Número", true}, std::tuple{"cep", "CEP", false},
              std::tuple{"bairro", "Bairro", true}, std::tuple{"cidade", "Cidade", true}, std::tuple{"uf", "UF", true},
              std::tuple{"complemento", "Complemento", true}})
            adicionarCampo(QLatin1String(col), QString::fromUtf8(rot), mai, grade, n);
        // Typing is limited to two letters; aplicarSugestao raises the limit when a suggestion
        // brings a longer value.
        m_campos.value(QStringLiteral("uf"))->setMaxLength(2);
    }
}

// Attaches the suggestion search to the street input. The indicator and the hint go into the box
// adicionarCampo made around the input, while the list takes a full row of its own after the
// fields already placed. Needs a live m_page, whose address service the search uses.
void ClienteAgendaDialog::montarBuscaEndereco(QLineEdit* end, QWidget* corpo, QGridLayout* grade, int& n)
{
    const bool novo = m_modo == Modo::Novo;
    if (novo)
        end->setPlaceholderText(QStringLiteral("Comece a digitar rua e número"));
    m_busca = new BuscaEndereco(&m_page->addressService(), end, corpo);
    end->parentWidget()->layout()->addWidget(m_busca->indicador());
    if (novo) {
        auto* dica = new QLabel(QStringLiteral("Selecione uma sugestão para preencher a cidade"), corpo);
        dica->setStyleSheet(QStringLiteral("color: #64748B; font-size: 8pt;"));
        end->parentWidget()->layout()->addWidget(dica);
    }
    linhaCheia(m_busca->lista(), grade, n);
    connect(m_busca, &BuscaEndereco::escolhida, this, [this](const AddressSuggestion& s) { escolherEndereco(s); });
    connect(m_busca, &BuscaEndereco::falhou, this, [this](const QString& erro) {
        // The quick dialog warns once; the edit dialog stays silent.
        if (m_modo != Modo::Novo || m_avisado || !m_page)
            return;
        // Set before the message is shown, so later failed lookups in the same dialog stay quiet
        // instead of repeating it for each search.
        m_avisado = true;
        m_page->mostrarMensagem(
            QStringLiteral("Não foi possível consultar endereços. Verifique a chave e a API Places do Google."));
        std::fprintf(stderr, "Erro no autocomplete de endereço: %s\n", erro.toUtf8().constData());
    });
}

QWidget* ClienteAgendaDialog::montarObservacao(const QString& observacao, QWidget* corpo)
{
    auto* caixa = new QWidget(corpo);
    auto* vl = new QVBoxLayout(caixa);
    vl->setContentsMargins(0, 0, 0, 0);
    vl->addWidget(new QLabel(QStringLiteral("Observação"), caixa));
    m_observacao = new QPlainTextEdit(caixa);
    m_observacao->setObjectName(QStringLiteral("observacao"));
    m_observacao->setFixedHeight(72);
    // This box has no upper-casing controller: the stored text is converted here, and what the
    // user types is converted when salvar builds the row.
    m_observacao->setPlainText(UpperCaseTextEditingController::upper(observacao));
    vl->addWidget(m_observacao);
    return caixa;
}

ClienteAgendaDialog::~ClienteAgendaDialog() = default;

// The column name serves as the key in m_original, the object name and the key in m_campos, so it
// has to match the column in `clientes`. A column absent from m_original, as in a new customer,
// starts from whatever texto gives for a missing key.
QLineEdit* ClienteAgendaDialog::adicionarCampo(const QString& coluna, const QString& rotulo, bool maiusculas,
                                               QGridLayout* grade, int& n)
{
    auto* caixa = new QWidget(grade->parentWidget());
    auto* vl = new QVBoxLayout(caixa);
    vl->setContentsMargins(0, 0, 0, 0);
    vl->setSpacing(2);
    vl->addWidget(new QLabel(rotulo, caixa));
    auto* e = new QLineEdit(caixa);
    e->setObjectName(coluna);
    e->setMinimumHeight(32);
    vl->addWidget(e);
    const QString inicial = texto(m_original, coluna.toUtf8().constData());
    if (maiusculas)
        new UpperCaseTextEditingController(e, inicial);
    else
        e->setText(inicial);
    if (coluna == QLatin1String("nome"))
        vl->addWidget(m_erroNome);
    // Cells fill left to right: n = 4 goes to row 2, column 0 and n = 5 to row 2, column 1.
    grade->addWidget(caixa, n / 2, n % 2);
    ++n;
    m_campos.insert(coluna, e);
    return e;
}

// isVisible is also false while the dialog itself is not shown, so the message is reported only
// when it is on screen.
QString ClienteAgendaDialog::erroNome() const
{
    return m_erroNome->isVisible() ? m_erroNome->text() : QString();
}

QCoro::Task<void> ClienteAgendaDialog::escolherEndereco(AddressSuggestion sugestao)
{
    return aplicarSugestao(sugestao.placeId, sugestao.description);
}

// Fills the form from a picked suggestion. The strings are taken by value because they must
// survive the wait in the coroutine's frame. m_busca is used without a test, so this may run only
// when the address field was built.
QCoro::Task<void> ClienteAgendaDialog::aplicarSugestao(QString placeId, QString descricao)
{
    QPointer<ClienteAgendaDialog> self(this);
    QPointer<AgendaPage> page = m_page;
    if (!page)
        co_return;
    // The suggestion list is cleared before the wait, so the old suggestions are not on offer
    // while the details load.
    m_busca->setBuscando(true);
    m_busca->limpar();
    std::optional<AddressDetails> det;
    bool falhou = false;
    try {
        // Named first: GCC 12 destroys a braced argument written inside a co_await twice.
        const AddressSuggestion escolhida{placeId, descricao};
        det = co_await page->addressService().details(escolhida);
    } catch (const std::exception&) {
        falhou = true; // filled from the suggestion's text alone
    }
    // The user may have closed or destroyed the dialog during the wait. self is tested first
    // because isVisible is a member call on this object.
    if (self && isVisible()) {
        // Parsed from the suggestion's own text as a second source. When the details failed or are
        // absent, d is empty and each value falls back to this text.
        const AddressDetails lido = EnderecoSugestao::enderecoPeloTextoDaSugestao(descricao);
        const AddressDetails d = falhou || !det ? AddressDetails{} : *det;
        if (m_modo == Modo::Novo) {
            // The quick form has no separate number or district fields, so the full formatted
            // address goes into the street input, or the suggestion's description if that is
            // blank. The city is overwritten only when one was found.
            const QString end = !d.formattedAddress.trimmed().isEmpty() ? d.formattedAddress : descricao;
            const QString cidade =
                !d.city.trimmed().isEmpty() ? d.city.trimmed() : EnderecoSugestao::cidadeDaDescricao(descricao);
            m_busca->preencher(end);
            if (QLineEdit* c = m_campos.value(QStringLiteral("cidade")); c && !cidade.isEmpty())
                c->setText(cidade);
        } else {
            const std::pair<const char*, std::pair<QString, QString>> partes[] = {
                {"logradouro", {d.street, lido.street}},
                {"numero", {d.number, lido.number}},
                {"bairro", {d.neighborhood, lido.neighborhood}},
                {"cidade", {d.city, lido.city}},
                {"uf", {d.state, lido.state}},
                {"cep", {d.postalCode, lido.postalCode}}};
            for (const auto& [coluna, par] : partes) {
                // Details win over the parsed text, part by part: with an empty d.number and a
                // lido.number of "120", the number field receives "120".
                const QString v = EnderecoSugestao::primeiroPreenchido({par.first, par.second});
                QLineEdit* campo = m_campos.value(QLatin1String(coluna));
                if (!campo || v.isEmpty())
                    continue; // a pick never empties a field
                if (QLatin1String(coluna) == QLatin1String("logradouro"))
                    m_busca->preencher(v);
                else if (QLatin1String(coluna) == QLatin1String("uf")) {
                    // QLineEdit cuts text at its maximum length, so the limit grows first. "SP"
                    // keeps it at 2, while a nine-letter state name raises it to 9.
                    campo->setMaxLength(std::max(2, static_cast<int>(v.size())));
                    campo->setText(v);
                } else
                    campo->setText(v);
            }
        }
        m_busca->setBuscando(false);
    }
    // Runs even if the dialog is gone, since the session belongs to the page's service and this
    // pick has ended it.
    if (page)
        page->addressService().resetSession();
}

// Validates, writes and closes. m_salvando turns away a second call while a write is running,
// which matters because the method is public and not reachable from the button alone. It is set
// only after the checks pass, so an early return leaves the form usable.
QCoro::Task<void> ClienteAgendaDialog::salvar()
{
    QPointer<ClienteAgendaDialog> self(this);
    if (m_salvando || !m_page)
        co_return;
    const QString nome = m_campos.value(QStringLiteral("nome"))->text().trimmed();
    if (nome.isEmpty()) {
        m_erroNome->setText(QStringLiteral("Informe o nome"));
        m_erroNome->show();
        co_return;
    }
    m_erroNome->hide();
    const bool novo = m_modo == Modo::Novo;
    if (novo && m_page->empresaId().isEmpty()) {
        m_page->mostrarMensagem(QStringLiteral("Empresa não identificada."));
        co_return;
    }
    // The search is cancelled before the write starts, so that no pending lookup goes on working
    // on a form being saved.
    if (m_busca) {
        m_busca->cancelar();
        if (novo)
            m_page->addressService().resetSession();
    }
    m_salvando = true;
    m_salvar->setBusy(true, {}, {m_cancelar});
    // A column without an input gives null. That happens only when creating with hidden fields;
    // the edit form builds every input written below, so an update does not blank a column just
    // because it was not shown.
    auto valor = [this](const char* c) {
        QLineEdit* e = m_campos.value(QLatin1String(c));
        return e ? valorOuNulo(e->text()) : QJsonValue();
    };
    QJsonObject row;
    row.insert(QStringLiteral("nome"), nome);
    const char* colunas[] = {"telefone", "telefone2", "email", "cpf_cnpj", "cidade", "logradouro"};
    for (const char* c : colunas)
        row.insert(QLatin1String(c), valor(c));
    row.insert(QStringLiteral("observacao"),
               m_observacao ? valorOuNulo(m_observacao->toPlainText().toUpper()) : QJsonValue());
    auto& sb = sb::SupabaseClient::instance();
    QString falha;
    std::optional<QJsonObject> salvo;
    try {
        if (novo) {
            // The id comes from the dialog and not the database, so every attempt sends the same
            // one and a repeated save can look for it.
            row.insert(QStringLiteral("id"), m_id);
            row.insert(QStringLiteral("empresa_id"), m_page->empresaId());
            row.insert(QStringLiteral("tipo_pessoa"),
                       m_tipo && m_tipo->checkedId() == 1 ? QStringLiteral("JURIDICA") : QStringLiteral("FISICA"));
            row.insert(QStringLiteral("ativo"), true);
            // A retry may follow an insert whose answer was lost: the stored row is the answer.
            if (m_tentativas++ > 0)
                salvo =
                    co_await sb.from(QStringLiteral("clientes")).select().eq(QStringLiteral("id"), m_id).maybeSingle();
            if (!salvo)
                salvo = co_await sb.from(QStringLiteral("clientes")).insert(row).select().single();
        } else {
            // Only the edit form has inputs for these columns, so the insert leaves them out.
            for (const char* c : {"numero", "cep", "bairro", "complemento"})
                row.insert(QLatin1String(c), valor(c));
            const QJsonValue uf = valor("uf");
            row.insert(QStringLiteral("uf"), uf.isNull() ? uf : QJsonValue(uf.toString().toUpper()));
            const QJsonArray alterados = co_await EscritaConfirmada::executar(
                sb.from(QStringLiteral("clientes")).update(row).eq(QStringLiteral("id"), m_id),
                QStringLiteral("Cliente não encontrado ou sem permissão para alterá-lo."), QStringLiteral("*"));
            salvo = alterados.at(0).toObject();
        }
    } catch (const std::exception& e) {
        falha = PageParts::errorText(e);
    }
    // Everything past this point touches members, which no longer exist if the dialog was
    // destroyed during the write. A dialog that was merely closed stops here too, without filling
    // m_salvo or showing an error.
    if (!self || !isVisible())
        co_return;
    m_salvando = false;
    m_salvar->setBusy(false, {}, {m_cancelar});
    // On failure the buttons are released and the dialog stays open with the typed data, ready for
    // another attempt. For a new customer, m_tentativas is above zero by then, so that attempt
    // looks for the row first.
    if (!falha.isEmpty() || !salvo) {
        if (m_page)
            m_page->mostrarMensagem(
                (novo ? QStringLiteral("Erro ao cadastrar cliente: ") : QStringLiteral("Erro ao salvar cliente: ")) +
                falha);
        co_return;
    }
    m_salvo = salvo;
    accept();
}

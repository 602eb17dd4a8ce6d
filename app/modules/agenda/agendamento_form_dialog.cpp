/*
 * Builds the form that creates or edits one appointment and saves it through the
 * salvar_agendamento remote call. Construction assembles the sections, which register their inputs
 * and error labels in maps under shared field names; preencher then loads the values,
 * ligarControles connects the signals and atualizarEstado derives what is enabled or visible. A
 * save runs validar, freezes the payload with parametrosSalvar, sends it, updates the local
 * reminder and closes with an accepted result. The slow actions are coroutines that can outlive
 * the form, so they hold guarded pointers and test them, with m_aberto, after a wait before using
 * members. m_salvando marks a running operation: it disables the inputs and keeps reject from
 * closing the form.
 */
#include "agendamento_form_dialog.h"

#include "agenda/core/agenda_regras.h"
#include "agenda_page.h"
#include "backend/supabase_client.h"
#include "busca_endereco.h"
#include "cliente_agenda_dialog.h"
#include "cliente_busca_dialog.h"
#include "core/data_br.h"
#include "core/form_config_service.h"
#include "core/fuso_empresa.h"
#include "core/notification_service.h"
#include "core/texto_json.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/campo_data.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/primeiro_erro.h"
#include "widgets/seletor_data.h"
#include "widgets/seletor_hora.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUuid>

#include <chrono>

using AgendaRegras::texto;
using namespace std::chrono_literals;

namespace {

// Keeps a multi-line field in capitals as the user types.
void maiusculasNoTexto(QPlainTextEdit* edit)
{
    // The edit is also the context object, so the connection ends together with the widget and the
    // captured pointer cannot be used after it is gone.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit] {
        const QString t = edit->toPlainText();
        const QString u = UpperCaseTextEditingController::upper(t);
        // Text that is already in capitals is left alone. Without this exit every keystroke would
        // replace the whole document, and setPlainText also discards the undo history.
        if (u == t)
            return;
        QTextCursor c = edit->textCursor();
        const int pos = c.position();
        // Keeps the setPlainText below from emitting textChanged and entering this handler again.
        // Other listeners of the edit do not see that replacement either.
        const QSignalBlocker b(edit);
        edit->setPlainText(u);
        c = edit->textCursor();
        // setPlainText puts the cursor back at the start, so the old offset is restored. It is
        // limited to the new length because QTextCursor rejects a position past the end, which
        // matters if the converted text is shorter.
        c.setPosition(std::min(pos, static_cast<int>(u.size())));
        edit->setTextCursor(c);
    });
}

// Each pair is a label and its number of minutes. The minutes become the combo's item data, which
// preencher searches with findData and parametrosSalvar sends as antecedencia_minutos, so changing
// a number here changes both what is saved and which stored values are recognised.
const QList<std::pair<QString, int>>& antecedencias()
{
    static const QList<std::pair<QString, int>> a = {
        {QStringLiteral("15 minutos antes"), 15}, {QStringLiteral("30 minutos antes"), 30},
        {QStringLiteral("1 hora antes"), 60},     {QStringLiteral("2 horas antes"), 120},
        {QStringLiteral("1 dia antes"), 1440},    {QStringLiteral("2 dias antes"), 2880},
        {QStringLiteral("1 semana antes"), 10080}};
    return a;
}

// Each pair is the label shown and the code that is stored. The order matters: preencher falls
// back to index 0 when a stored status matches no code, so the first entry is the fallback, here
// ABERTO.
const QList<std::pair<QString, QString>>& statusOpcoes()
{
    static const QList<std::pair<QString, QString>> s = {
        {QStringLiteral("Aberto"), QStringLiteral("ABERTO")},
        {QStringLiteral("Concluído"), QStringLiteral("CONCLUIDO")},
        {QStringLiteral("Cancelado"), QStringLiteral("CANCELADO")},
        {QStringLiteral("Falta pagamento"), QStringLiteral("FALTA_PAGAMENTO")}};
    return s;
}

QPushButton* botao(const QString& icone, const QString& texto, const QString& nome, QWidget* parent)
{
    auto* b = new QPushButton(MaterialIcon::icon(icone), texto, parent);
    b->setObjectName(nome);
    b->setMinimumHeight(34);
    return b;
}

// A default QJsonValue is JSON null, so a blank optional field is sent as null instead of an empty
// string. Text with content loses its outer spaces: "  " becomes null and " A " becomes "A".
QJsonValue nuloSeVazio(const QString& s)
{
    const QString t = s.trimmed();
    return t.isEmpty() ? QJsonValue() : QJsonValue(t);
}

// The keys are read as Latin-1, so they should be plain ASCII literals. A key given twice keeps
// its last value, since insert replaces.
QJsonObject umaLinha(std::initializer_list<std::pair<const char*, QJsonValue>> pares)
{
    QJsonObject o;
    for (const auto& [k, v] : pares)
        o.insert(QLatin1String(k), v);
    return o;
}

} // namespace

// The page must not be null, because the constructor and the build steps read it directly. It is
// also the dialog's parent. The initial day and hour are used for a new appointment alone; an
// existing one takes both from its record.
AgendamentoFormDialog::AgendamentoFormDialog(AgendaPage* page, std::optional<QJsonObject> agendamento,
                                             QDateTime diaInicial, std::optional<int> horaInicial)
    : QDialog(page), m_page(page), m_agendamento(std::move(agendamento))
{
    setObjectName(QStringLiteral("formAgendamento"));
    setWindowTitle(novo() ? QStringLiteral("Novo agendamento") : QStringLiteral("Editar agendamento"));
    // A new appointment gets its id now: the save is an upsert by it.
    m_id = novo() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : texto(*m_agendamento, "id");
    // Both conditions are needed because this mode forces the user's own id into the technician
    // field, which requires an id to force. When set, caixaTecnico locks the combo and preencher
    // overrides the technician.
    m_somenteProprio = !page->verTodos() && !page->usuarioEmpresaId().isEmpty();
    montar(diaInicial, horaInicial);
}

AgendamentoFormDialog::~AgendamentoFormDialog() = default;

QWidget* AgendamentoFormDialog::secao(const QString& titulo, const QString& subtitulo, const QString& icone)
{
    auto* w = new QWidget(this);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 10, 0, 2);
    auto* ic = new QLabel(w);
    ic->setPixmap(MaterialIcon::icon(icone, QColor(0x25, 0x63, 0xEB)).pixmap(22, 22));
    l->addWidget(ic);
    // The label is rich text, so both strings are escaped before they go into the markup. The
    // two-argument arg call substitutes in a single pass, so a "%2" inside the title would stay as
    // it is.
    auto* t = new QLabel(QStringLiteral("<b style='font-size:12pt'>%1</b><br><span style='color:#64748B'>%2</span>")
                             .arg(titulo.toHtmlEscaped(), subtitulo.toHtmlEscaped()),
                         w);
    l->addWidget(t, 1);
    return w;
}

// Builds a label, an input and a hidden error line as one block, and registers the input and its
// error label under the same name. That shared key is how campo(), validar and the signal wiring
// find them, so a name must be used once: a second insert would replace the first. The error
// label's object name adds a suffix, such as dataErro for data. The out parameter may be null when
// the caller needs no pointer.
QWidget* AgendamentoFormDialog::campoComErro(const QString& nome, const QString& rotulo, QLineEdit** edit)
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(new QLabel(rotulo, w));
    auto* e = new QLineEdit(w);
    e->setObjectName(nome);
    e->setMinimumHeight(34);
    l->addWidget(e);
    auto* erro = new QLabel(w);
    erro->setObjectName(nome + QStringLiteral("Erro"));
    erro->setStyleSheet(QStringLiteral("color: #B3261E; font-size: 8pt;"));
    erro->setWordWrap(true);
    erro->hide();
    l->addWidget(erro);
    m_campos.insert(nome, e);
    m_erros.insert(nome, erro);
    if (edit)
        *edit = e;
    return w;
}

void AgendamentoFormDialog::montar(const QDateTime& diaInicial, std::optional<int> horaInicial)
{
    // The size follows the application window within limits. A window of 1000 by 700 gives 820 by
    // 660: the width 928 is capped at 820, and the height 660 is under 760. A window 400 wide
    // would leave 328, so the width is raised to 360.
    resize(std::min(820, std::max(360, m_page->window()->width() - 72)),
           std::min(760, m_page->window()->height() - 40));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 12);
    root->addWidget(montarCabecalho());

    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // The body must exist before the section builders run, because they use it as the parent of
    // their widgets. atualizarEstado later disables this one widget to shut all the fields during
    // a save.
    m_corpo = new QWidget(area);
    auto* v = new QVBoxLayout(m_corpo);
    v->setContentsMargins(0, 0, 8, 0);
    montarCliente(v);
    montarAtendimento(v);
    montarLembrete(v);
    montarLocal(v);
    v->addStretch(1);
    area->setWidget(m_corpo);
    root->addWidget(area, 1);
    root->addWidget(montarAcoes());

    // The values are loaded before the signals are connected so that loading does not look like
    // user input. Otherwise ticking the reminder box here would clear m_lembreteDesconhecido, and
    // the address text would call atualizarEstado early. The explicit atualizarEstado at the end
    // then covers the loaded values once.
    preencher(diaInicial, horaInicial);
    ligarControles();
    arrumarAcoes();
    if (m_page)
        m_page->window()->installEventFilter(this);
    atualizarEstado();
}

QWidget* AgendamentoFormDialog::montarCabecalho()
{
    // The shared title row (the ribbon's corner kept clear), with the delete button before the close one.
    QWidget* barra =
        ThemedDialog::titleBar(windowTitle(), this, MaterialIcon::icon(QStringLiteral("close")), &m_fechar);
    m_fechar->setObjectName(QStringLiteral("fecharFormulario"));
    // Relies on two things in the shared title bar: its layout is a QHBoxLayout, and it contains a
    // label named tituloDialogo. A change to either in ThemedDialog::titleBar has to be carried
    // over here.
    auto* cab = static_cast<QHBoxLayout*>(barra->layout());
    // Deleting needs a stored appointment, so a new one gets no button, and ligarControles
    // connects it only if it was created.
    if (!novo()) {
        m_excluir = new QToolButton(barra);
        m_excluir->setObjectName(QStringLiteral("excluirAgendamento"));
        m_excluir->setIcon(MaterialIcon::icon(QStringLiteral("delete"), QColor(0xDC, 0x26, 0x26)));
        m_excluir->setIconSize(QSize(22, 22));
        m_excluir->setToolTip(QStringLiteral("Excluir"));
        m_excluir->setAutoRaise(true);
        cab->insertWidget(cab->indexOf(m_fechar), m_excluir, 0, Qt::AlignTop);
    }
    // The subtitle right under the title, both at the top of the row (which the ribbon's corner makes tall).
    auto* textos = new QVBoxLayout;
    auto* titulo = barra->findChild<QLabel*>(QStringLiteral("tituloDialogo"));
    // The title leaves the bar's own layout before it joins the vertical one, since a widget
    // should be managed by one layout at a time. Removing it does not delete it; the bar is still
    // its parent. The new column takes index 0 with stretch 1, which pushes the buttons to the
    // right.
    cab->removeWidget(titulo);
    cab->insertLayout(0, textos, 1);
    textos->addWidget(titulo);
    auto* subtitulo = new QLabel(novo() ? QStringLiteral("Organize o atendimento em poucos passos")
                                        : QStringLiteral("Atualize os dados deste compromisso"),
                                 barra);
    subtitulo->setStyleSheet(QStringLiteral("color: #64748B;"));
    subtitulo->setWordWrap(true); // a narrow window keeps the form within it
    textos->addWidget(subtitulo);
    textos->addStretch(1);
    return barra;
}

void AgendamentoFormDialog::montarCliente(QVBoxLayout* v)
{
    v->addWidget(secao(QStringLiteral("Cliente"), QStringLiteral("Localize um cadastro ou adicione um novo cliente"),
                       QStringLiteral("person")));
    auto* linhaCliente = new QHBoxLayout;
    QLineEdit* cliente = nullptr;
    linhaCliente->addWidget(campoComErro(QStringLiteral("cliente"), QStringLiteral("Cliente *"), &cliente), 1);
    // The name cannot be typed, because the saved link is m_clienteId and free text would not
    // change it. The field is filled from a client record in preencher, selecionarCliente and
    // editarCliente.
    cliente->setReadOnly(true);
    m_buscar = botao(QStringLiteral("search"), QStringLiteral("Buscar"), QStringLiteral("buscarCliente"), m_corpo);
    m_novoCliente = botao(QStringLiteral("person_add"), QStringLiteral("Novo"), QStringLiteral("novoCliente"), m_corpo);
    linhaCliente->addWidget(m_buscar, 0, Qt::AlignBottom);
    linhaCliente->addWidget(m_novoCliente, 0, Qt::AlignBottom);
    v->addLayout(linhaCliente);
    auto* contatos = new QHBoxLayout;
    // The positions are fixed: ligarControles connects 0 to the call, 1 to WhatsApp and 2 to the
    // editing dialog. These three are enabled as a group when a client is chosen. The maps button
    // stays out of the group because a typed address is enough for it.
    m_contato = {
        botao(QStringLiteral("call"), QStringLiteral("Ligar"), QStringLiteral("ligarCliente"), m_corpo),
        botao(QStringLiteral("chat"), QStringLiteral("WhatsApp"), QStringLiteral("whatsappCliente"), m_corpo),
        botao(QStringLiteral("edit"), QStringLiteral("Dados/Editar"), QStringLiteral("editarCliente"), m_corpo)};
    m_mapas = botao(QStringLiteral("map"), QStringLiteral("Google Maps"), QStringLiteral("mapasCliente"), m_corpo);
    contatos->addWidget(m_contato[0]);
    contatos->addWidget(m_contato[1]);
    contatos->addWidget(m_mapas);
    contatos->addWidget(m_contato[2]);
    v->addLayout(contatos);
}

void AgendamentoFormDialog::montarAtendimento(QVBoxLayout* v)
{
    v->addWidget(secao(QStringLiteral("Atendimento"), QStringLiteral("Defina o responsável, o serviço e o horário"),
                       QStringLiteral("build")));
    auto* grade = new QGridLayout;
    grade->setHorizontalSpacing(12);
    grade->addWidget(caixaTecnico(), 0, 0);
    grade->addWidget(caixaServico(), 0, 1);
    QLineEdit* data = nullptr;
    QLineEdit* hora = nullptr;
    QLineEdit* duracao = nullptr;
    grade->addWidget(campoComErro(QStringLiteral("data"), QStringLiteral("Data *"), &data), 1, 0);
    grade->addWidget(campoComErro(QStringLiteral("hora"), QStringLiteral("Hora início *"), &hora), 1, 1);
    grade->addWidget(campoComErro(QStringLiteral("duracao"), QStringLiteral("Duração (min)"), &duracao), 2, 0);
    // Typed or picked, as every date and time field.
    prepararCampoData(data, m_erros.value(QStringLiteral("data")), true);
    // The error labels looked up for the date and the time were registered by the campoComErro
    // calls above, so those calls have to come first. Handing the labels over is also why
    // ligarControles leaves these two fields out of its own error clearing.
    prepararCampoHora(hora, m_erros.value(QStringLiteral("hora")), true);
    // Digits are preferred but not enforced, since a duration may also be written with hours, such
    // as 1h30 for 90 minutes. lerDuracao decides what is accepted.
    duracao->setInputMethodHints(Qt::ImhPreferNumbers);
    new UpperCaseTextEditingController(duracao);
    auto* calendario =
        data->addAction(MaterialIcon::icon(QStringLiteral("calendar_month_outlined")), QLineEdit::TrailingPosition);
    auto* relogio = hora->addAction(MaterialIcon::icon(QStringLiteral("schedule")), QLineEdit::TrailingPosition);
    connect(calendario, &QAction::triggered, this, [this] { selecionarData(); });
    connect(relogio, &QAction::triggered, this, &AgendamentoFormDialog::selecionarHora);
    v->addLayout(grade);
}

// A combo does not fit campoComErro, so the same block is built by hand. The error label still
// goes into m_erros under "tecnico", which lets validar handle it like the others. The item data
// holds the technician's id, while the value that is saved is m_tecnicoId, not the combo's
// selection.
QWidget* AgendamentoFormDialog::caixaTecnico()
{
    auto* tecCaixa = new QWidget(m_corpo);
    auto* tl = new QVBoxLayout(tecCaixa);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(2);
    tl->addWidget(new QLabel(QStringLiteral("Técnico *"), tecCaixa));
    auto* tecnico = new QComboBox(tecCaixa);
    tecnico->setObjectName(QStringLiteral("tecnico"));
    tecnico->setMinimumHeight(34);
    for (const QJsonValue& t : m_page->dados().tecnicos())
        tecnico->addItem(texto(t.toObject(), "nome"), texto(t.toObject(), "id"));
    tl->addWidget(tecnico);
    auto* tecErro = new QLabel(tecCaixa);
    tecErro->setObjectName(QStringLiteral("tecnicoErro"));
    tecErro->setStyleSheet(QStringLiteral("color: #B3261E; font-size: 8pt;"));
    tecErro->hide();
    tl->addWidget(tecErro);
    m_erros.insert(QStringLiteral("tecnico"), tecErro);
    m_combos.insert(QStringLiteral("tecnico"), tecnico);
    if (m_somenteProprio) {
        tecnico->setEnabled(false);
        auto* so = new QLabel(QStringLiteral("Você só pode agendar para si"), tecCaixa);
        so->setStyleSheet(QStringLiteral("color: #64748B; font-size: 8pt;"));
        tl->addWidget(so);
    }
    return tecCaixa;
}

// The first entry carries an empty id, which parametrosSalvar turns into null, and it is also
// where preencher lands when the appointment has no service. The service is optional, so this
// block has no error label.
QWidget* AgendamentoFormDialog::caixaServico()
{
    auto* servCaixa = new QWidget(m_corpo);
    auto* sl = new QVBoxLayout(servCaixa);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(2);
    sl->addWidget(new QLabel(QStringLiteral("Serviço"), servCaixa));
    auto* servico = new QComboBox(servCaixa);
    servico->setObjectName(QStringLiteral("servico"));
    servico->setMinimumHeight(34);
    servico->addItem(QStringLiteral("Nenhum"), QString());
    for (const QJsonValue& s : m_page->dados().servicos())
        servico->addItem(texto(s.toObject(), "nome"), texto(s.toObject(), "id"));
    sl->addWidget(servico);
    sl->addStretch(1);
    m_combos.insert(QStringLiteral("servico"), servico);
    return servCaixa;
}

void AgendamentoFormDialog::montarLembrete(QVBoxLayout* v)
{
    auto* cartao = new QFrame(m_corpo);
    cartao->setObjectName(QStringLiteral("cartaoLembrete"));
    // The rule is bound to the frame's object name, so the border and background apply to the card
    // and are not inherited by the labels and combos inside it.
    cartao->setStyleSheet(QStringLiteral("#cartaoLembrete { background: #F8FAFC; border: 1px solid #E2E8F0; "
                                         "border-radius: 10px; }"));
    auto* cl = new QVBoxLayout(cartao);
    m_lembrete = new QCheckBox(QStringLiteral("Criar lembrete deste compromisso"), cartao);
    m_lembrete->setObjectName(QStringLiteral("criarLembrete"));
    cl->addWidget(m_lembrete);
    auto* l1 = new QLabel(QStringLiteral("O tecnico sera avisado dentro do sistema."), cartao);
    l1->setStyleSheet(QStringLiteral("color: #64748B; font-size: 8pt;"));
    cl->addWidget(l1);
    // The client's channel options are nested inside this container. Hiding it when the reminder
    // is off hides them too, even if the client box stays ticked.
    m_opcoesLembrete = new QWidget(cartao);
    auto* ol = new QVBoxLayout(m_opcoesLembrete);
    ol->setContentsMargins(0, 0, 0, 0);
    ol->addWidget(new QLabel(QStringLiteral("Lembrar com antecedencia"), m_opcoesLembrete));
    auto* antecedencia = new QComboBox(m_opcoesLembrete);
    antecedencia->setObjectName(QStringLiteral("antecedencia"));
    for (const auto& [rotulo, minutos] : antecedencias())
        antecedencia->addItem(rotulo, minutos);
    m_combos.insert(QStringLiteral("antecedencia"), antecedencia);
    ol->addWidget(antecedencia);
    m_lembrarCliente = new QCheckBox(QStringLiteral("Criar lembrete para o cliente"), m_opcoesLembrete);
    m_lembrarCliente->setObjectName(QStringLiteral("lembrarCliente"));
    ol->addWidget(m_lembrarCliente);
    auto* l2 = new QLabel(QStringLiteral("O envio sera confirmado na central de lembretes."), m_opcoesLembrete);
    l2->setStyleSheet(QStringLiteral("color: #64748B; font-size: 8pt;"));
    ol->addWidget(l2);
    m_opcoesCliente = new QWidget(m_opcoesLembrete);
    auto* ocl = new QVBoxLayout(m_opcoesCliente);
    ocl->setContentsMargins(0, 0, 0, 0);
    ocl->addWidget(new QLabel(QStringLiteral("Canal do cliente"), m_opcoesCliente));
    auto* canal = new QComboBox(m_opcoesCliente);
    canal->setObjectName(QStringLiteral("canal"));
    canal->addItem(QStringLiteral("WhatsApp"), QStringLiteral("WHATSAPP"));
    canal->addItem(QStringLiteral("E-mail"), QStringLiteral("EMAIL"));
    m_combos.insert(QStringLiteral("canal"), canal);
    ocl->addWidget(canal);
    ol->addWidget(m_opcoesCliente);
    cl->addWidget(m_opcoesLembrete);
    v->addWidget(cartao);
}

void AgendamentoFormDialog::montarLocal(QVBoxLayout* v)
{
    v->addWidget(secao(QStringLiteral("Local e detalhes"),
                       QStringLiteral("Informe onde será realizado e deixe orientações"),
                       QStringLiteral("location_on")));
    auto* stCaixa = new QWidget(m_corpo);
    auto* stl = new QVBoxLayout(stCaixa);
    stl->setContentsMargins(0, 0, 0, 0);
    stl->addWidget(new QLabel(QStringLiteral("Status"), stCaixa));
    auto* status = new QComboBox(stCaixa);
    status->setObjectName(QStringLiteral("status"));
    for (const auto& [rotulo, valor] : statusOpcoes())
        status->addItem(rotulo, valor);
    m_combos.insert(QStringLiteral("status"), status);
    stl->addWidget(status);
    v->addWidget(stCaixa);
    QLineEdit* endereco = nullptr;
    auto* endCaixa = campoComErro(QStringLiteral("endereco"), QStringLiteral("Endereço atendimento"), &endereco);
    v->addWidget(endCaixa);
    new UpperCaseTextEditingController(endereco);
    // The address search works on the input created just above. Its progress indicator goes inside
    // the field's own block, and its suggestion list is added to the body right after, so the
    // suggestions open between the address and the city.
    m_busca = new BuscaEndereco(&m_page->addressService(), endereco, m_corpo);
    endCaixa->layout()->addWidget(m_busca->indicador());
    v->addWidget(m_busca->lista());
    QLineEdit* cidade = nullptr;
    v->addWidget(campoComErro(QStringLiteral("cidade"), QStringLiteral("Cidade"), &cidade));
    new UpperCaseTextEditingController(cidade);
    // The pairs hold the addresses of the two member pointers, so the loop can create each editor
    // and store it in its member. The object names are set after the loop because the editors do
    // not exist before it.
    for (auto [nome, campo] : {std::pair{QStringLiteral("Descrição"), &m_descricao},
                               std::pair{QStringLiteral("Observação interna"), &m_observacao}}) {
        v->addWidget(new QLabel(nome, m_corpo));
        *campo = new QPlainTextEdit(m_corpo);
        (*campo)->setFixedHeight(58);
        maiusculasNoTexto(*campo);
        v->addWidget(*campo);
    }
    m_descricao->setObjectName(QStringLiteral("descricao"));
    m_observacao->setObjectName(QStringLiteral("observacaoInterna"));
}

// The buttons are created here but not added to the layout; arrumarAcoes does that, since their
// order depends on the window's width. The service order button is null for a new appointment, as
// abrirOrdemServico works from a stored one, so code that uses m_criarOs has to test it.
QWidget* AgendamentoFormDialog::montarAcoes()
{
    auto* acoes = new QWidget(this);
    m_acoes = new QBoxLayout(QBoxLayout::LeftToRight, acoes);
    m_acoes->setContentsMargins(0, 8, 0, 0);
    m_salvar = new BusyButton(QStringLiteral("Salvar agendamento"), acoes);
    m_salvar->setObjectName(QStringLiteral("salvarAgendamento"));
    m_salvar->setIcon(MaterialIcon::icon(QStringLiteral("save"), Qt::white));
    Theme::markPrimary(m_salvar);
    m_salvar->setMinimumHeight(38);
    m_criarOs = novo() ? nullptr
                       : botao(QStringLiteral("build"), QStringLiteral("Criar Ordem de Serviço"),
                               QStringLiteral("criarOrdemServico"), acoes);
    if (m_criarOs)
        Theme::markOutlined(m_criarOs);
    m_cancelar = new QPushButton(QStringLiteral("Cancelar"), acoes);
    m_cancelar->setObjectName(QStringLiteral("cancelarAgendamento"));
    Theme::markOutlined(m_cancelar);
    m_cancelar->setMinimumHeight(38);
    return acoes;
}

void AgendamentoFormDialog::preencher(const QDateTime& diaInicial, std::optional<int> horaInicial)
{
    AgendaPage* page = m_page;
    const QJsonObject ag = m_agendamento.value_or(QJsonObject());
    QComboBox* tecnico = combo(QStringLiteral("tecnico"));
    QComboBox* servico = combo(QStringLiteral("servico"));
    QComboBox* status = combo(QStringLiteral("status"));
    QComboBox* antecedencia = combo(QStringLiteral("antecedencia"));
    QComboBox* canal = combo(QStringLiteral("canal"));
    QLineEdit* data = campo(QStringLiteral("data"));
    QLineEdit* hora = campo(QStringLiteral("hora"));
    if (!novo()) {
        // The id is kept even when the page's data has no such client. The field is then blank,
        // but errosDosCampos checks the id and not the text, so the appointment can still be saved
        // with its link intact.
        m_clienteId = texto(ag, "cliente_id");
        m_cliente = page->dados().cliente(m_clienteId);
    }
    campo(QStringLiteral("cliente"))
        ->setText(m_cliente.isEmpty() ? QString() : AgendaRegras::textoClienteBusca(m_cliente));
    // The outcome of these steps is the user's own id whenever m_somenteProprio is set, the stored
    // technician for any other existing appointment, and empty for any other new one. An empty id
    // makes errosDosCampos ask for a choice.
    m_tecnicoId = novo() ? (m_somenteProprio ? page->usuarioEmpresaId() : QString()) : texto(ag, "tecnico_id");
    if (m_tecnicoId.isEmpty() && m_somenteProprio)
        m_tecnicoId = page->usuarioEmpresaId();
    if (m_somenteProprio)
        m_tecnicoId = page->usuarioEmpresaId();
    // A technician who is not in the list gives index -1, so the combo shows nothing while
    // m_tecnicoId keeps the stored id and the save still sends it.
    tecnico->setCurrentIndex(tecnico->findData(m_tecnicoId));
    servico->setCurrentIndex(std::max(0, servico->findData(texto(ag, "servico_id"))));
    // Index -1 alone would be saved as no service. The id is therefore kept as a property of the
    // combo, which parametrosSalvar prefers over the selection until the user picks an entry.
    if (!novo() && !texto(ag, "servico_id").isEmpty() && servico->findData(texto(ag, "servico_id")) < 0) {
        servico->setCurrentIndex(-1); // a service no longer listed keeps its id
        servico->setProperty("idGuardado", texto(ag, "servico_id"));
    }
    status->setCurrentIndex(
        std::max(0, status->findData(novo() ? QStringLiteral("ABERTO")
                                            : AgendaRegras::normalizarStatus(ag.value(QStringLiteral("status"))))));
    // The field shows hours and minutes, so the stored time is cut to five characters: 14:30:00 is
    // shown as 14:30. parametrosSalvar puts the seconds back when saving.
    const QString horaGuardada = texto(ag, "hora_inicio").trimmed();
    if (novo()) {
        data->setText(diaInicial.isValid() ? DataBr::texto(diaInicial.date()) : QString());
        if (horaInicial)
            hora->setText(QStringLiteral("%1:00").arg(*horaInicial, 2, 10, QLatin1Char('0')));
    } else {
        data->setText(DataBr::deIso(ag.value(QStringLiteral("data_agendada"))));
        hora->setText(horaGuardada.left(5));
    }
    campo(QStringLiteral("duracao"))->setText(novo() ? QStringLiteral("60") : AgendaRegras::duracaoInicial(ag));
    m_descricao->setPlainText(texto(ag, "descricao"));
    m_observacao->setPlainText(texto(ag, "observacao_interna"));
    // A missing or null address is treated differently from a stored empty string. The first falls
    // back to the client's street, while an empty string is shown as it is. The city below follows
    // the same rule.
    const QJsonValue endGuardado = ag.value(QStringLiteral("endereco_atendimento"));
    campo(QStringLiteral("endereco"))
        ->setText(!endGuardado.isNull() && !endGuardado.isUndefined() ? textoDe(endGuardado)
                                                                      : texto(m_cliente, "logradouro"));
    const QJsonValue cidGuardada = ag.value(QStringLiteral("cidade_atendimento"));
    campo(QStringLiteral("cidade"))
        ->setText(!cidGuardada.isNull() && !cidGuardada.isUndefined() ? textoDe(cidGuardada)
                                                                      : texto(m_cliente, "cidade"));
    // The switch shows the appointment's own reminder. After an offline start the screen has not read any:
    // the reminder is unknown, and a save that leaves the switch untouched leaves it as it is.
    m_lembreteDesconhecido = !novo() && !page->lembretesConhecidos();
    // Stays empty for a new appointment and when no reminder of this one is found. The lines below
    // then leave the switch off and offer 60 minutes and WhatsApp as defaults.
    QJsonObject lembrete;
    if (!novo())
        for (const QJsonValue& l : page->lembretes())
            if (texto(l.toObject(), "agendamento_id") == m_id) {
                lembrete = l.toObject();
                break;
            }
    m_lembrete->setChecked(!lembrete.isEmpty());
    // Text that is not a number becomes 0, and any value that is not positive is replaced by 60. A
    // stored 1440 selects "1 dia antes"; a number without an entry in the list selects the first
    // one.
    const int ant = lembrete.isEmpty() ? 60 : texto(lembrete, "antecedencia_minutos").toInt();
    antecedencia->setCurrentIndex(std::max(0, antecedencia->findData(ant > 0 ? ant : 60)));
    m_lembrarCliente->setChecked(lembrete.value(QStringLiteral("lembrar_cliente")).toBool());
    const QString canalGuardado = texto(lembrete, "canal_cliente");
    canal->setCurrentIndex(
        std::max(0, canal->findData(canalGuardado.isEmpty() ? QStringLiteral("WHATSAPP") : canalGuardado)));
}

void AgendamentoFormDialog::ligarControles()
{
    QComboBox* tecnico = combo(QStringLiteral("tecnico"));
    QComboBox* servico = combo(QStringLiteral("servico"));
    connect(m_cancelar, &QPushButton::clicked, this, [this] { fecharDialogo(false); });
    if (m_excluir)
        connect(m_excluir, &QToolButton::clicked, this, [this] { confirmarExclusao(); });
    if (m_criarOs)
        connect(m_criarOs, &QPushButton::clicked, this, [this] { abrirOrdemServico(); });
    // The handler starts a coroutine and drops its task. QCoro runs it at once up to the first
    // wait, so the guards and the validation in salvar have finished before the click handler
    // returns.
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
    connect(m_buscar, &QPushButton::clicked, this, [this] { buscarCliente(); });
    connect(m_novoCliente, &QPushButton::clicked, this, [this] { novoCliente(); });
    connect(m_contato[0], &QPushButton::clicked, this, [this] {
        if (m_page)
            m_page->ligarParaCliente(m_cliente);
    });
    connect(m_contato[1], &QPushButton::clicked, this, [this] {
        if (m_page)
            m_page->abrirWhatsappCliente(m_cliente);
    });
    connect(m_contato[2], &QPushButton::clicked, this, [this] { editarCliente(); });
    connect(m_mapas, &QPushButton::clicked, this, [this] {
        if (m_page)
            m_page->abrirGoogleMaps(campo(QStringLiteral("cidade"))->text(), m_cliente,
                                    campo(QStringLiteral("endereco"))->text());
    });
    // activated fires for a user's choice and not for setCurrentIndex, so code that moves the
    // combo cannot overwrite m_tecnicoId. This connection has to precede the error clearing for
    // the same signal below: slots run in connection order, and the check there reads m_tecnicoId.
    connect(tecnico, &QComboBox::activated, this, [this, tecnico](int i) {
        m_tecnicoId = tecnico->itemData(i).toString();
        atualizarEstado();
    });
    // A field's error goes once the field passes the save's own check, not at the next save.
    auto limparQuandoValido = [this](const QString& nome, auto* fonte, auto sinal) {
        PageParts::limparErroQuandoValido(fonte, sinal, m_erros.value(nome),
                                          [this, nome] { return !errosDosCampos().contains(nome); });
    };
    // The date and time are not listed because their error labels were given to prepararCampoData
    // and prepararCampoHora. The address and city have no check in errosDosCampos, so they have no
    // error to clear.
    for (const QString& nome : {QStringLiteral("cliente"), QStringLiteral("duracao")})
        limparQuandoValido(nome, campo(nome), &QLineEdit::textChanged);
    limparQuandoValido(QStringLiteral("tecnico"), tecnico, &QComboBox::activated);
    // Setting an invalid QVariant removes the property, so from now on the chosen entry counts,
    // including "Nenhum".
    connect(servico, &QComboBox::activated, this, [servico] { servico->setProperty("idGuardado", QVariant()); });
    connect(m_lembrete, &QCheckBox::toggled, this, &AgendamentoFormDialog::atualizarEstado);
    // Any change of the switch makes it the user's decision, even if it is then switched back.
    // After that the save no longer asks for the stored reminder to be kept.
    connect(m_lembrete, &QCheckBox::toggled, this, [this] { m_lembreteDesconhecido = false; });
    connect(m_lembrarCliente, &QCheckBox::toggled, this, &AgendamentoFormDialog::atualizarEstado);
    connect(campo(QStringLiteral("endereco")), &QLineEdit::textChanged, this, &AgendamentoFormDialog::atualizarEstado);
    connect(m_busca, &BuscaEndereco::escolhida, this, [this](const AddressSuggestion& s) {
        // A suggestion delivered after the form has closed is ignored.
        if (!m_aberto)
            return;
        m_busca->preencher(s.description);
        m_busca->limpar();
        if (m_page)
            m_page->addressService().resetSession();
    });
}

// Computes the whole enabled and visible state again from m_cliente, m_salvando, the two boxes and
// the address text. It keeps nothing between calls, so it can be repeated freely, and it should be
// called after any code that changes m_cliente or m_salvando.
void AgendamentoFormDialog::atualizarEstado()
{
    const bool temCliente = !m_cliente.isEmpty();
    for (QPushButton* b : m_contato)
        b->setEnabled(temCliente && !m_salvando);
    // Either a client or a typed address is enough to open the map; text made only of spaces does
    // not count.
    m_mapas->setEnabled(!m_salvando && (temCliente || !campo(QStringLiteral("endereco"))->text().trimmed().isEmpty()));
    m_opcoesLembrete->setVisible(m_lembrete->isChecked());
    m_opcoesCliente->setVisible(m_lembrarCliente->isChecked());
    m_salvar->setBusy(m_salvando, {}, {m_buscar, m_novoCliente, m_excluir, m_fechar, m_criarOs, m_cancelar});
    // Nothing typed during a save is lost silently: the fields wait for it.
    if (m_corpo)
        m_corpo->setEnabled(!m_salvando);
}

void AgendamentoFormDialog::arrumarAcoes()
{
    if (!m_acoes)
        return;
    // takeAt hands over the layout item, and deleting that item does not delete the button it
    // wraps. The buttons remain children of the row and can be added again in the new order.
    while (m_acoes->count() > 0)
        delete m_acoes->takeAt(0);
    // The width measured is the application window's, not the dialog's. The result is stored so
    // that eventFilter can tell when the 600 limit has been crossed.
    const bool estreito = m_page && m_page->window()->width() < 600;
    m_acoesEstreitas = estreito;
    m_acoes->setDirection(estreito ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Stacked, the save button comes first, at the top. In a row it comes last, at the right edge,
    // because the leading stretch takes up the free space.
    if (estreito) {
        m_acoes->addWidget(m_salvar);
        if (m_criarOs)
            m_acoes->addWidget(m_criarOs);
        m_acoes->addWidget(m_cancelar);
    } else {
        m_acoes->addStretch(1);
        if (m_criarOs)
            m_acoes->addWidget(m_criarOs);
        m_acoes->addWidget(m_cancelar);
        m_acoes->addWidget(m_salvar);
    }
}

// The buttons follow the application window: stacked below 600 px, in a row above, also when the window is
// resized while the form is open.
bool AgendamentoFormDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The row is rebuilt only when the width crosses the limit: going from 700 to 650 does
    // nothing, going from 650 to 590 stacks the buttons. The event is still passed on, as this
    // filter only watches the window.
    if (event->type() == QEvent::Resize && m_page && watched == m_page->window() &&
        (m_page->window()->width() < 600) != m_acoesEstreitas)
        arrumarAcoes();
    return QDialog::eventFilter(watched, event);
}

QString AgendamentoFormDialog::erro(const QString& nome) const
{
    const QLabel* l = m_erros.value(nome);
    // isHidden reports whether the label itself was hidden, so an error set by validar is returned
    // even while the dialog is not on screen, which isVisible would not do.
    return l && !l->isHidden() ? l->text() : QString();
}

void AgendamentoFormDialog::selecionarCliente(const QJsonObject& c)
{
    // The id is set before the text because changing the text runs the check that clears the
    // client error, and that check reads m_clienteId. In the reverse order the error would remain
    // after a valid choice.
    m_clienteId = texto(c, "id");
    m_cliente = c;
    campo(QStringLiteral("cliente"))->setText(AgendaRegras::textoClienteBusca(c));
    preencherEnderecoDoCliente(c);
    atualizarEstado();
}

// Fills the address and city from the client, each only when its field is blank, so text already
// there is kept. Missing parts are skipped: a street "RUA A" with number "10" and no district
// gives "RUA A, 10".
void AgendamentoFormDialog::preencherEnderecoDoCliente(const QJsonObject& c)
{
    if (c.isEmpty())
        return;
    QStringList partes;
    for (const char* k : {"logradouro", "numero", "bairro"}) {
        const QString v = texto(c, k);
        if (!v.isEmpty())
            partes.append(v);
    }
    QLineEdit* end = campo(QStringLiteral("endereco"));
    if (!partes.isEmpty() && end->text().trimmed().isEmpty())
        m_busca->preencher(partes.join(QStringLiteral(", ")));
    QLineEdit* cid = campo(QStringLiteral("cidade"));
    if (!texto(c, "cidade").isEmpty() && cid->text().trimmed().isEmpty())
        cid->setText(texto(c, "cidade"));
}

QCoro::Task<void> AgendamentoFormDialog::buscarCliente()
{
    // The form can be destroyed while the search dialog is open. Members may be read after the
    // wait only once this pointer has been tested.
    QPointer<AgendamentoFormDialog> self(this);
    if (!m_page)
        co_return;
    QPointer<ClienteBuscaDialog> d = new ClienteBuscaDialog(m_page->dados().clientes(), this);
    d->open();
    emit dialogoClienteAberto(d);
    co_await DialogWait::finished(d.data());
    // deleteLater waits for the event loop, so the dialog can still be read below. If it was
    // already destroyed, the pointer is null and the result counts as no choice.
    if (d)
        d->deleteLater();
    const auto escolhido = d ? d->escolhido() : std::nullopt;
    if (self && m_aberto && escolhido)
        selecionarCliente(*escolhido);
}

QCoro::Task<void> AgendamentoFormDialog::novoCliente()
{
    QPointer<AgendamentoFormDialog> self(this);
    // The field settings are loaded before the dialog is created because its constructor takes
    // them. The form may close during that wait, so its state is tested again before a child
    // dialog is opened on it.
    const QJsonObject campos = co_await FormConfigService::load(QStringLiteral("clientes"));
    if (!self || !m_aberto || !m_page)
        co_return;
    QPointer<ClienteAgendaDialog> d =
        new ClienteAgendaDialog(m_page, ClienteAgendaDialog::Modo::Novo, QJsonObject(), campos, this);
    d->open();
    emit dialogoClienteAberto(d);
    co_await DialogWait::finished(d.data());
    if (d)
        d->deleteLater();
    const auto salvo = d ? d->salvo() : std::nullopt;
    if (!salvo || !self || !m_page)
        co_return;
    // Comes before the m_aberto test on purpose: the client has already been saved, so the page
    // must list it even if this form was closed in the meantime. Selecting it makes sense only
    // while the form is open.
    m_page->adicionarCliente(*salvo);
    if (m_aberto) {
        selecionarCliente(*salvo);
        m_page->mostrarMensagem(QStringLiteral("Cliente cadastrado com sucesso."));
    }
}

QCoro::Task<void> AgendamentoFormDialog::editarCliente()
{
    QPointer<AgendamentoFormDialog> self(this);
    if (!m_page)
        co_return;
    if (m_cliente.isEmpty()) {
        m_page->mostrarMensagem(QStringLiteral("Selecione um cliente primeiro."));
        co_return;
    }
    QPointer<ClienteAgendaDialog> d =
        new ClienteAgendaDialog(m_page, ClienteAgendaDialog::Modo::Editar, m_cliente, QJsonObject(), this);
    d->open();
    emit dialogoClienteAberto(d);
    co_await DialogWait::finished(d.data());
    if (d)
        d->deleteLater();
    const auto salvo = d ? d->salvo() : std::nullopt;
    if (!salvo || !self || !m_aberto || !m_page)
        co_return;
    // Both copies are replaced, the one in the page's data and the one held here, so the list and
    // the contact buttons use the edited data. m_clienteId is left alone, since this edits the
    // record it already names.
    m_page->substituirCliente(*salvo);
    m_cliente = *salvo;
    campo(QStringLiteral("cliente"))->setText(AgendaRegras::textoClienteBusca(*salvo));
    preencherEnderecoDoCliente(*salvo);
    atualizarEstado();
}

QCoro::Task<void> AgendamentoFormDialog::selecionarData()
{
    QPointer<AgendamentoFormDialog> self(this);
    // The picker opens at the date in the field. If that is blank or cannot be read, it opens at
    // today's date in the company's time zone. Cancelling returns no value and the field stays as
    // it was.
    const std::optional<QDate> escolhida =
        co_await escolherData(this, DataBr::ler(campo(QStringLiteral("data"))->text()).value_or(FusoEmpresa::hoje()));
    if (self && m_aberto && escolhida)
        campo(QStringLiteral("data"))->setText(DataBr::texto(*escolhida));
}

QCoro::Task<void> AgendamentoFormDialog::selecionarHora()
{
    QPointer<AgendamentoFormDialog> self(this);
    // Opens at the time already in the field; an empty field starts at now.
    const QTime atual = lerHoraDigitada(campo(QStringLiteral("hora"))->text()).value_or(QTime());
    const std::optional<QTime> h = co_await escolherHora(this, atual, QStringLiteral("Hora início"));
    if (h && self && m_aberto)
        campo(QStringLiteral("hora"))->setText(h->toString(QStringLiteral("HH:mm")));
}

// Checks the current input without touching the screen, so it serves both validar and the clearing
// of single errors while typing. The keys must match those of m_erros: an error under another key
// would still block the save, but with no message shown. A passed check also guarantees that the
// date, time and duration can be read, which the save relies on.
QMap<QString, QString> AgendamentoFormDialog::errosDosCampos() const
{
    QMap<QString, QString> erros;
    if (m_clienteId.isEmpty())
        erros.insert(QStringLiteral("cliente"), QStringLiteral("Selecione o cliente"));
    if (m_tecnicoId.isEmpty())
        erros.insert(QStringLiteral("tecnico"), QStringLiteral("Selecione o técnico"));
    const QString data = campo(QStringLiteral("data"))->text();
    if (data.trimmed().isEmpty())
        erros.insert(QStringLiteral("data"), QStringLiteral("Informe a data"));
    else if (!DataBr::ler(data))
        erros.insert(QStringLiteral("data"), QStringLiteral("Data invalida"));
    const QString hora = campo(QStringLiteral("hora"))->text();
    if (hora.trimmed().isEmpty())
        erros.insert(QStringLiteral("hora"), QStringLiteral("Informe"));
    else if (!lerHoraDigitada(hora))
        erros.insert(QStringLiteral("hora"), QStringLiteral("Use HH:MM"));
    if (!AgendaRegras::lerDuracao(campo(QStringLiteral("duracao"))->text()))
        erros.insert(QStringLiteral("duracao"),
                     QStringLiteral("Duração inválida: use minutos (90) ou horas (1h30), de 1 minuto a 23h59."));
    return erros;
}

bool AgendamentoFormDialog::validar()
{
    const QMap<QString, QString> erros = errosDosCampos();
    // Walks through all the registered labels, not just the failing ones, so a message left from
    // an earlier attempt is emptied and hidden once its field is valid.
    for (auto it = m_erros.begin(); it != m_erros.end(); ++it) {
        it.value()->setText(erros.value(it.key()));
        it.value()->setVisible(erros.contains(it.key()));
    }
    return erros.isEmpty();
}

QString AgendamentoFormDialog::horaInicio() const
{
    // As typed ("930", "9h30"): saved as the field shows it once left.
    const auto t = lerHoraDigitada(campo(QStringLiteral("hora"))->text());
    // Normalises to two digits each, so 9h30 gives 09:30. The result is empty when the time cannot
    // be read, which does not happen after validar has passed.
    return t ? t->toString(QStringLiteral("HH:mm")) : QString();
}

// Must be called only after validar has returned true. The duration and the date are read from
// optionals without a test, and dereferencing an empty one is undefined behaviour.
QJsonObject AgendamentoFormDialog::parametrosSalvar() const
{
    const QString inicio = horaInicio();
    const int minutos = *AgendaRegras::lerDuracao(campo(QStringLiteral("duracao"))->text());
    const QString dataIso = AgendaRegras::dataIso(campo(QStringLiteral("data"))->text());
    QComboBox* servico = combo(QStringLiteral("servico"));
    QString servicoId = servico->currentIndex() >= 0 ? servico->currentData().toString() : QString();
    // A stored service that is no longer listed wins over the combo, whose index is -1 in that
    // case. The property disappears as soon as the user picks an entry.
    if (servico->property("idGuardado").isValid())
        servicoId = servico->property("idGuardado").toString();
    // The start and the end come from the same normalised time: with 14:00 and 90 minutes,
    // hora_inicio is sent as 14:00:00 and hora_fim is computed from 14:00 plus 90. The optional
    // fields go as null when blank.
    const QJsonObject linha =
        umaLinha({{"id", m_id},
                  {"cliente_id", m_clienteId},
                  {"tecnico_id", m_tecnicoId},
                  {"servico_id", nuloSeVazio(servicoId)},
                  {"descricao", nuloSeVazio(m_descricao->toPlainText())},
                  {"data_agendada", dataIso},
                  {"hora_inicio", inicio + QStringLiteral(":00")},
                  {"hora_fim", AgendaRegras::horaFimCalculada(inicio, minutos)},
                  {"status", combo(QStringLiteral("status"))->currentData().toString()},
                  {"endereco_atendimento", nuloSeVazio(campo(QStringLiteral("endereco"))->text())},
                  {"cidade_atendimento", nuloSeVazio(campo(QStringLiteral("cidade"))->text())},
                  {"observacao_interna", nuloSeVazio(m_observacao->toPlainText())}});
    const int antecedencia = combo(QStringLiteral("antecedencia"))->currentData().toInt();
    const QDate dia = *DataBr::ler(campo(QStringLiteral("data"))->text());
    // Stays JSON null when the switch is off. p_manter_lembrete is added when the reminder was
    // never read and the switch was not touched, which tells an unknown reminder apart from one
    // that was turned off.
    QJsonValue lembrete;
    if (m_lembrete->isChecked())
        lembrete = umaLinha({{"antecedencia_minutos", antecedencia},
                             {"lembrar_em", AgendaRegras::lembrarEm(dia, inicio, antecedencia)},
                             {"lembrar_cliente", m_lembrarCliente->isChecked()},
                             {"canal_cliente", combo(QStringLiteral("canal"))->currentData().toString()},
                             {"updated_at", FusoEmpresa::agoraTexto()}});
    QJsonObject params;
    params.insert(QStringLiteral("p_agendamento"), linha);
    params.insert(QStringLiteral("p_lembrete"), lembrete);
    if (m_lembreteDesconhecido)
        params.insert(QStringLiteral("p_manter_lembrete"), true);
    return params;
}

QCoro::Task<void> AgendamentoFormDialog::salvar()
{
    QPointer<AgendamentoFormDialog> self(this);
    QPointer<AgendaPage> page = m_page;
    // m_salvando rejects a second save while one is running, and m_aberto rejects one that arrives
    // after closing.
    if (m_salvando || !m_aberto || !page)
        co_return;
    if (!validar()) {
        mostrarPrimeiroErro(this);
        co_return;
    }
    if (page->empresaId().isEmpty())
        co_return;
    // Stops the address search and removes its suggestions first, so that it does not go on
    // working on a field that is about to be saved.
    m_busca->cancelar();
    m_busca->setBuscando(false);
    m_busca->limpar();
    // What is saved is what was checked: read before the pause, while typing is still shut out below.
    const QJsonObject params = parametrosSalvar();
    // These values are copied into locals because the reminder is scheduled after the waits below.
    // They then match what was sent, whatever the widgets hold by that time.
    const QString inicio = horaInicio();
    const int antecedencia = combo(QStringLiteral("antecedencia"))->currentData().toInt();
    const QDate dia = *DataBr::ler(campo(QStringLiteral("data"))->text());
    const bool comLembrete = m_lembrete->isChecked();
    // This is the reminder's text: the description or, if that is blank, the date followed by the
    // time, as in "às 14:00". The local name hides the imported texto function within this method.
    QString texto = m_descricao->toPlainText().trimmed();
    if (texto.isEmpty())
        texto = campo(QStringLiteral("data"))->text() + QStringLiteral(" às ") + inicio;
    m_salvando = true;
    atualizarEstado();
    // The pause returns control to the event loop, so the busy state can be painted before the
    // request starts. The form may be closed or destroyed meanwhile, hence the test right after
    // it.
    co_await QCoro::sleepFor(120ms);
    if (!self || !m_aberto)
        co_return;

    QString falha;
    // A failure is only kept as text here. It is handled after the self and m_aberto test, so that
    // no member is touched if the form went away during the request.
    try {
        co_await sb::SupabaseClient::instance().rpc(QStringLiteral("salvar_agendamento"), params);
    } catch (const std::exception& e) {
        falha = PageParts::errorText(e);
    }
    if (!self || !m_aberto)
        co_return;
    if (!falha.isEmpty()) {
        if (page)
            page->mostrarMensagem(QStringLiteral("Erro ao salvar agendamento: ") + falha);
        // After a failure the form stays open with everything that was typed, and releasing the
        // flag lets the user try again.
        m_salvando = false;
        atualizarEstado();
        co_return;
    }
    // The local notifications do nothing on this platform and never fail the save.
    // (Named locals: GCC 12 destroys a conditional's temporaries twice inside a co_await.)
    const QDateTime quando = QDateTime(dia, AgendaRegras::lerHora(inicio)).addSecs(-60LL * antecedencia);
    // The reminder time is the start minus the lead time: 14:00 with 60 minutes gives 13:00. With
    // the switch off, the local reminder is cancelled only for an existing appointment, and not
    // when the save asked to keep a reminder that was never read.
    if (comLembrete)
        co_await NotificationService::instance().scheduleAppointmentReminder(m_id, quando, texto);
    else if (!novo() && !params.value(QStringLiteral("p_manter_lembrete")).toBool())
        co_await NotificationService::instance().cancelAppointmentReminder(m_id);
    // Closes through fecharDialogo because m_salvando is still set at this point, and reject would
    // ignore the request.
    if (self)
        fecharDialogo(true);
}

QCoro::Task<void> AgendamentoFormDialog::confirmarExclusao()
{
    QPointer<AgendamentoFormDialog> self(this);
    if (novo() || m_salvando)
        co_return;
    const bool sim = co_await Dialogs::confirm(this, QStringLiteral("Excluir agendamento"),
                                               QStringLiteral("Tem certeza que deseja excluir este agendamento?"),
                                               QStringLiteral("Excluir"), QStringLiteral("Cancelar"));
    if (!sim || !self || !m_aberto)
        co_return;
    // The page and the record are copied into locals before closing, so the deletion that follows
    // does not touch the form, which may be gone by then. The page is tested again for the same
    // reason.
    QPointer<AgendaPage> page = m_page;
    const QJsonObject ag = *m_agendamento;
    fecharDialogo(false);
    if (page)
        co_await page->excluirAgendamento(ag);
}

QCoro::Task<void> AgendamentoFormDialog::abrirOrdemServico()
{
    QPointer<AgendaPage> page = m_page;
    if (m_salvando || novo() || !page || page->criandoOrdem())
        co_return;
    // Set before closing so that a further click or a save finds the form busy. fecharDialogo does
    // not look at this flag, so the form still closes.
    m_salvando = true;
    atualizarEstado();
    const QJsonObject ag = *m_agendamento; // as it was when the form opened
    fecharDialogo(false);
    // Nothing after this wait uses the form's members: the record is a local copy and the page a
    // guarded pointer, so the service order can be created even if the form has been destroyed.
    co_await QCoro::sleepFor(320ms);
    if (page)
        co_await page->criarOrdemServicoDoAgendamento(ag);
}

// The single way out of the form. It runs once, and clearing m_aberto before anything else makes
// later calls return and tells suspended coroutines to stop when they resume. done then hides the
// dialog and reports the result to whoever waits for it.
void AgendamentoFormDialog::fecharDialogo(bool resultado)
{
    if (!m_aberto)
        return;
    m_aberto = false;
    m_busca->parar();
    if (QWidget* f = focusWidget())
        f->clearFocus();
    done(resultado ? QDialog::Accepted : QDialog::Rejected);
}

// QDialog sends both the Escape key and a window close request here, so this one override covers
// both.
void AgendamentoFormDialog::reject()
{
    // Escape closes as "Cancelar" does, but never while saving.
    if (!m_salvando)
        fecharDialogo(false);
}

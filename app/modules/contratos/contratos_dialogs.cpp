/*
 * Builds the three contract dialogs and writes what they collect to the backend: a template, a new
 * recurring contract, and a contract's visit schedule. Each save checks the fields, puts errors on
 * the labels under them, builds a JSON row, sets the shared m_salvando flag and then waits for the
 * write. A dialog can be destroyed during that wait, so each save holds a QPointer and tests it
 * before touching a member again. On failure the dialog stays open with its input for another try;
 * on success it is accepted.
 */
#include "contratos_dialogs.h"

#include "backend/supabase_client.h"
#include "contratos/core/contratos_regras.h"
#include "core/data_br.h"
#include "core/escrita_confirmada.h"
#include "core/fuso_empresa.h"
#include "core/numero_br.h"
#include "core/texto_json.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/theme_buttons.h"
#include "widgets/campo_data.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/primeiro_erro.h"
#include "widgets/seletor_data.h"
#include "widgets/seletor_hora.h"
#include "widgets/theme.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

using namespace ContratosRegras;

namespace {

QString agoraLocal()
{
    return FusoEmpresa::agoraTexto();
}

QLabel* rotuloErro(QWidget* parent, const QString& nome)
{
    auto* l = PageParts::label(QString(), 9, QFont::Normal, Theme::error, parent);
    l->setObjectName(nome);
    l->setWordWrap(true);
    // Hidden from the start, because the label has no text until a check fails.
    l->hide();
    return l;
}

void setErro(QLabel* l, const QString& texto)
{
    l->setText(texto);
    // Visibility follows the text, so passing an empty string is how a caller clears an error.
    l->setVisible(!texto.isEmpty());
}

QLineEdit* campoTexto(QWidget* parent, const QString& nome, const QString& valor = {})
{
    auto* e = new QLineEdit(valor, parent);
    e->setObjectName(nome);
    e->setMinimumHeight(36);
    return e;
}

QComboBox* lista(QWidget* parent, const QString& nome)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(nome);
    c->setMinimumHeight(36);
    return c;
}

// Each row by its `nome`, its value the `id` text.
// The active rows; a stored choice that is no longer among them is offered under `inativo` and kept.
void preencher(QComboBox* c, const QJsonArray& rows, const QString& escolhido = {}, const QString& inativo = {})
{
    for (const QJsonValue& v : rows) {
        const QJsonObject o = v.toObject();
        c->addItem(textoDe(o.value(QStringLiteral("nome"))), textoDe(o.value(QStringLiteral("id"))));
    }
    // Without this extra entry findData would return -1 below, the list would show no choice, and
    // a save would lose the stored id.
    if (!escolhido.isEmpty() && !inativo.isEmpty() && c->findData(escolhido) < 0)
        c->addItem(inativo, escolhido);
    // QComboBox selects the first row by itself when rows are added to an empty list. Setting -1
    // undoes that, so a required list starts unselected and the user has to make a choice.
    c->setCurrentIndex(escolhido.isEmpty() ? -1 : c->findData(escolhido));
}

// A field with its label above and its error line under it.
QWidget* campo(QWidget* parent, const QString& rotulo, QWidget* editor, QLabel* erro)
{
    return PageParts::labeledField(rotulo, editor, erro, parent);
}

QWidget* lado(QWidget* parent, QWidget* a, QWidget* b)
{
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    // Equal stretch factors give both halves the same share of the width.
    l->addWidget(a, 1);
    l->addWidget(b, 1);
    return w;
}

QString erroDe(const QMap<QString, QLabel*>& erros, const QString& campo)
{
    QLabel* l = erros.value(campo);
    // isVisibleTo asks whether the label would show if its parent were shown, so the answer is
    // right even before the dialog is on screen. An unknown field name gives a null label and
    // therefore an empty text.
    return l && l->isVisibleTo(l->parentWidget()) ? l->text() : QString();
}

} // namespace

void ContratoDialogBase::reject()
{
    // Escape and the window's close button reach this through QDialog as well as Cancel, so a
    // running write keeps the dialog open whichever way the user tries to leave.
    if (!m_salvando)
        ThemedDialog::reject();
}

void ContratoDialogBase::setSalvando(bool s)
{
    // The flag does two jobs: reject refuses to close while it is set, and each salvar returns at
    // once, so a second click cannot send the row twice.
    m_salvando = s;
    // The base class does not create the button; each dialog's constructor does so near its end,
    // hence the null test.
    if (m_salvar)
        m_salvar->setBusy(s, QString(), {m_cancelar});
}

// ---------------------------------------------------------------- templates

ModeloContratoDialog::ModeloContratoDialog(QString empresaId, std::optional<QJsonObject> modelo, QWidget* parent)
    : ContratoDialogBase(modelo ? QStringLiteral("Editar modelo") : QStringLiteral("Novo modelo de contrato"), parent),
      m_empresaId(std::move(empresaId)), m_modelo(std::move(modelo))
{
    setObjectName(QStringLiteral("modeloContratoDialog"));
    setModal(true);
    allowWide();
    resize(760, 720);
    // A new template works from an empty object, so every lookup below gives an empty text and the
    // same code fills the form for both cases.
    const QJsonObject m = m_modelo.value_or(QJsonObject());

    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* corpo = new QWidget(area);
    auto* cl = new QVBoxLayout(corpo);
    cl->setContentsMargins(0, 0, 8, 0);
    cl->setSpacing(8);
    m_nome = campoTexto(corpo, QStringLiteral("nomeModelo"), textoDe(m.value(QStringLiteral("nome"))));
    m_nomeErro = rotuloErro(corpo, QStringLiteral("nomeModeloErro"));
    cl->addWidget(campo(corpo, QStringLiteral("Nome do modelo"), m_nome, m_nomeErro));
    QString titulo = textoDe(m.value(QStringLiteral("titulo")));
    // The default title fills in for a new template and also for a stored one whose title is
    // empty.
    if (titulo.isEmpty())
        titulo = QStringLiteral("Contrato de Prestacao de Servicos");
    m_titulo = campoTexto(corpo, QStringLiteral("tituloModelo"), titulo);
    m_tituloErro = rotuloErro(corpo, QStringLiteral("tituloModeloErro"));
    cl->addWidget(campo(corpo, QStringLiteral("Titulo do documento"), m_titulo, m_tituloErro));
    // Each error goes as soon as its field is filled, not at the next save.
    for (auto [e, erro] : {std::pair{m_nome, m_nomeErro}, std::pair{m_titulo, m_tituloErro}})
        PageParts::limparErroQuandoValido(e, erro, [](const QString& t) { return !t.trimmed().isEmpty(); });
    const QMap<QString, QString> textos = textosDoModelo(m);
    // The clause list decides which editors exist and in what order they appear. Each editor is
    // kept in m_clausulas under its clause key, and salvar reads the texts back by that same key,
    // so a clause added to the list needs no change here.
    for (const Clausula& c : clausulas()) {
        auto* e = new QPlainTextEdit(textos.value(c.chave), corpo);
        e->setObjectName(QStringLiteral("clausula_") + c.chave);
        // Fixed at three text lines plus 18 pixels for the frame and margins; longer clauses
        // scroll inside their editor, and the whole form scrolls in the area around it.
        e->setFixedHeight(e->fontMetrics().lineSpacing() * 3 + 18);
        m_clausulas.insert(c.chave, e);
        cl->addWidget(campo(corpo, c.titulo, e, nullptr));
    }
    cl->addStretch(1);
    area->setWidget(corpo);
    body()->addWidget(area, 1);

    m_cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary);
    m_cancelar->setObjectName(QStringLiteral("cancelarModelo"));
    m_salvar = new BusyButton(QStringLiteral("Salvar"), this);
    m_salvar->setObjectName(QStringLiteral("salvarModelo"));
    Theme::markPrimary(m_salvar);
    buttonRow()->addWidget(m_salvar);
    // The returned task is dropped on purpose of the signature: a QCoro task starts at once and
    // runs on by itself, so the click handler returns at the first wait while the save continues.
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
}

QString ModeloContratoDialog::erroNome() const
{
    // Reports the text only while the label is showing, so a cleared error reads as empty.
    return m_nomeErro->isVisibleTo(this) ? m_nomeErro->text() : QString();
}

QString ModeloContratoDialog::erroTitulo() const
{
    return m_tituloErro->isVisibleTo(this) ? m_tituloErro->text() : QString();
}

QCoro::Task<void> ModeloContratoDialog::salvar()
{
    if (m_salvando)
        co_return;
    const QString nome = m_nome->text().trimmed();
    const QString titulo = m_titulo->text().trimmed();
    // Both labels are set before anything returns, so two blank fields show two errors at once,
    // and a field corrected since the last try loses its old one.
    setErro(m_nomeErro, nome.isEmpty() ? QStringLiteral("Campo obrigatorio") : QString());
    setErro(m_tituloErro, titulo.isEmpty() ? QStringLiteral("Campo obrigatorio") : QString());
    if (nome.isEmpty() || titulo.isEmpty() || m_empresaId.isEmpty())
        co_return;
    // The texts are copied out of the editors before the wait, so the write does not depend on
    // widgets that may be gone by then.
    QMap<QString, QString> textos;
    for (auto it = m_clausulas.cbegin(); it != m_clausulas.cend(); ++it)
        textos.insert(it.key(), it.value()->toPlainText());
    QJsonObject row{{QStringLiteral("empresa_id"), m_empresaId},
                    {QStringLiteral("nome"), nome},
                    {QStringLiteral("titulo"), titulo},
                    {QStringLiteral("clausulas"), clausulasParaSalvar(textos)},
                    {QStringLiteral("updated_at"), agoraLocal()}};
    // Must be taken before the first wait. Closing the parent window can delete the dialog while
    // the request runs, and this pointer then turns null where "this" would dangle.
    QPointer<ModeloContratoDialog> self(this);
    setSalvando(true);
    try {
        auto& client = sb::SupabaseClient::instance();
        if (!m_modelo) {
            co_await client.from(QStringLiteral("contrato_modelos")).insert(row).execute();
        } else {
            // An update leaves the company out, so editing never moves a template to another
            // company. It also carries a version computed from the template as it was when the
            // dialog opened; an insert sends no version.
            row.remove(QStringLiteral("empresa_id"));
            row.insert(QStringLiteral("versao"), proximaVersao(*m_modelo));
            co_await EscritaConfirmada::executar(
                client.from(QStringLiteral("contrato_modelos"))
                    .update(row)
                    .eq(QStringLiteral("id"), textoDe(m_modelo->value(QStringLiteral("id")))),
                QStringLiteral("Modelo nao encontrado ou sem permissao para altera-lo."));
        }
    } catch (const std::exception& e) {
        // If the dialog is gone there is nothing to restore and the error is not shown. Otherwise
        // the busy state is lifted first, so the user can correct the text and save again.
        if (self) {
            setSalvando(false);
            MessageBar::showError(QStringLiteral("Erro ao salvar modelo: ") + PageParts::errorText(e));
        }
        co_return;
    }
    // The success path needs the same test as the failure path, since setSalvando and accept both
    // use the object.
    if (!self)
        co_return;
    setSalvando(false);
    accept();
}

// ---------------------------------------------------------------- new contract

ContratoFormDialog::ContratoFormDialog(QString empresaId, QJsonArray clientes, QJsonArray modelos, QWidget* parent)
    : ContratoDialogBase(QStringLiteral("Novo contrato recorrente"), parent), m_empresaId(std::move(empresaId))
{
    setObjectName(QStringLiteral("contratoFormDialog"));
    setModal(true);
    allowWide();
    resize(650, 640);
    for (const QJsonValue& v : modelos) {
        const QJsonValue ativo = v.toObject().value(QStringLiteral("ativo"));
        // Only a JSON true counts as active; a template whose flag is missing, null or a text is
        // not offered. The rows are kept in a member because linha later copies the title and the
        // clauses from the chosen one.
        if (ativo.isBool() && ativo.toBool())
            m_modelos.append(v);
    }
    // The labels are made before the fields because the calls below look them up by these names.
    // linha uses the same names, so a new checked field needs its entry here.
    for (const char* n : {"cliente", "modelo", "inicio", "fim", "dia", "valor", "reajuste"})
        m_erros.insert(QLatin1String(n), rotuloErro(this, QStringLiteral("erro_") + QLatin1String(n)));

    m_cliente = lista(this, QStringLiteral("clienteContrato"));
    // No choice is passed, so the list starts unselected and linha can tell that the user has not
    // picked a client.
    preencher(m_cliente, clientes);
    body()->addWidget(campo(this, QStringLiteral("Cliente"), m_cliente, m_erros["cliente"]));
    m_modelo = lista(this, QStringLiteral("modeloContrato"));
    preencher(m_modelo, m_modelos);
    body()->addWidget(campo(this, QStringLiteral("Modelo"), m_modelo, m_erros["modelo"]));
    m_inicio = campoTexto(this, QStringLiteral("inicioContrato"), DataBr::texto(FusoEmpresa::hoje()));
    m_fim = campoTexto(this, QStringLiteral("fimContrato"));
    // The required start date passes true and the optional end date leaves the argument out; the
    // visit dialog does the same for its required date.
    prepararCampoData(m_inicio, m_erros["inicio"], true);
    prepararCampoData(m_fim, m_erros["fim"]);
    body()->addWidget(lado(this, campo(this, QStringLiteral("Inicio DD/MM/AAAA"), m_inicio, m_erros["inicio"]),
                           campo(this, QStringLiteral("Fim opcional"), m_fim, m_erros["fim"])));
    m_periodicidade = lista(this, QStringLiteral("periodicidadeContrato"));
    // Nothing is selected explicitly, so the first entry of kPeriodicidades is the default, and
    // the field needs no error label.
    m_periodicidade->addItems(kPeriodicidades);
    m_dia = campoTexto(this, QStringLiteral("diaContrato"), QStringLiteral("10"));
    // This is only a hint for on-screen keyboards; other characters can still be typed, and
    // erroDia is what refuses them.
    m_dia->setInputMethodHints(Qt::ImhDigitsOnly);
    body()->addWidget(lado(this, campo(this, QStringLiteral("Periodicidade"), m_periodicidade, nullptr),
                           campo(this, QStringLiteral("Dia do vencimento"), m_dia, m_erros["dia"])));
    m_valor = campoTexto(this, QStringLiteral("valorContrato"));
    m_valor->setPlaceholderText(QStringLiteral("R$ "));
    m_valor->addAction(MaterialIcon::icon(QStringLiteral("attach_money")), QLineEdit::LeadingPosition);
    body()->addWidget(campo(this, QStringLiteral("Valor recorrente"), m_valor, m_erros["valor"]));
    m_reajuste = campoTexto(this, QStringLiteral("reajusteContrato"));
    m_reajuste->addAction(MaterialIcon::icon(QStringLiteral("percent")), QLineEdit::TrailingPosition);
    body()->addWidget(campo(this, QStringLiteral("Reajuste anual (opcional)"), m_reajuste, m_erros["reajuste"]));
    body()->addWidget(PageParts::label(QStringLiteral("Quando informado, o valor sera reajustado a cada ano."), 9,
                                       QFont::Normal, Theme::mutedText, this));
    m_renovacao = new QCheckBox(QStringLiteral("Renovacao automatica"), this);
    m_renovacao->setObjectName(QStringLiteral("renovacaoContrato"));
    m_renovacao->setChecked(true);
    body()->addWidget(m_renovacao);
    body()->addStretch(1);

    // Each error goes as soon as its field passes the save's check (the dates' as every date field's).
    for (QComboBox* c : {m_cliente, m_modelo})
        PageParts::limparErroQuandoValido(
            c, &QComboBox::currentIndexChanged,
            m_erros.value(c == m_cliente ? QStringLiteral("cliente") : QStringLiteral("modelo")),
            [c] { return c->currentIndex() >= 0; });
    // erroDia returns an optional message, so an empty optional means that the day is valid.
    PageParts::limparErroQuandoValido(m_dia, m_erros["dia"], [](const QString& t) { return !erroDia(t); });
    PageParts::limparErroQuandoValido(m_valor, m_erros["valor"], [](const QString& t) {
        // This is the same test as in linha: the amount must be readable and not negative. The two
        // must change together, or an error would vanish from a field that the next save refuses
        // again.
        const NumeroBr::Leitura l = NumeroBr::lerDinheiro(t);
        return l.ok() && l.valor >= 0;
    });
    PageParts::limparErroQuandoValido(m_reajuste, m_erros["reajuste"],
                                      [](const QString& t) { return lerReajuste(t).erro.isEmpty(); });

    m_cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary);
    m_cancelar->setObjectName(QStringLiteral("cancelarContrato"));
    m_salvar = new BusyButton(QStringLiteral("Criar contrato"), this);
    m_salvar->setObjectName(QStringLiteral("criarContrato"));
    Theme::markPrimary(m_salvar);
    buttonRow()->addWidget(m_salvar);
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
}

QString ContratoFormDialog::erro(const QString& c) const
{
    return erroDe(m_erros, c);
}

std::optional<QJsonObject> ContratoFormDialog::linha()
{
    // Old errors are cleared first, so a label that shows afterwards belongs to this attempt.
    for (QLabel* l : std::as_const(m_erros))
        setErro(l, QString());
    bool ok = true;
    // Records the error and lets the checks go on, so one attempt marks every bad field instead of
    // stopping at the first.
    auto falha = [&](const char* c, const QString& t) {
        setErro(m_erros.value(QLatin1String(c)), t);
        ok = false;
    };
    if (m_cliente->currentIndex() < 0)
        falha("cliente", QStringLiteral("Selecione o cliente"));
    if (m_modelo->currentIndex() < 0)
        falha("modelo", QStringLiteral("Selecione o modelo"));
    const auto inicio = DataBr::ler(m_inicio->text());
    if (!inicio)
        falha("inicio", QStringLiteral("Data invalida"));
    const QString fimTexto = m_fim->text().trimmed();
    std::optional<QDate> fim;
    // A blank end means an open-ended contract and is saved as null. The comparison runs only when
    // the start could be read; with a start of 10/05/2024, an end of 09/05/2024 is refused and one
    // of 10/05/2024 passes.
    if (!fimTexto.isEmpty()) {
        fim = DataBr::ler(fimTexto);
        if (!fim)
            falha("fim", QStringLiteral("Data invalida"));
        else if (inicio && *fim < *inicio)
            falha("fim", QStringLiteral("O fim deve ser depois do inicio"));
    }
    if (const auto e = erroDia(m_dia->text()))
        falha("dia", *e);
    // Required: a blank amount is refused, not taken as 0.
    const NumeroBr::Leitura lido = NumeroBr::lerDinheiro(m_valor->text());
    // The reader's own reason is shown when it gives one; the general text covers the rest.
    if (!lido.ok() || lido.valor < 0)
        falha("valor", lido.motivo.isEmpty() ? QStringLiteral("Valor invalido") : lido.motivo);
    // The reading keeps error and percentage apart: without an error the percentage may still be
    // absent, which means that the contract has no yearly adjustment.
    const Reajuste reajuste = lerReajuste(m_reajuste->text());
    if (!reajuste.erro.isEmpty())
        falha("reajuste", reajuste.erro);
    // Past this point inicio holds a value, because an unreadable start has set ok to false; the
    // row below dereferences it on that ground.
    if (!ok)
        return std::nullopt;

    // The list stores only the id, so the full template row is found again among the active ones.
    QJsonObject modelo;
    const QString modeloId = m_modelo->currentData().toString();
    for (const QJsonValue& v : m_modelos)
        if (textoDe(v.toObject().value(QStringLiteral("id"))) == modeloId)
            modelo = v.toObject();
    // The title and clauses are copied into the contract, so it keeps the wording it was created
    // with when the template is edited later. A contract starts as "RASCUNHO". The adjustment
    // percentage and its next date are filled together or are both null, the date being derived
    // from the start date.
    QJsonObject row{{QStringLiteral("empresa_id"), m_empresaId},
                    {QStringLiteral("cliente_id"), m_cliente->currentData().toString()},
                    {QStringLiteral("modelo_id"), modeloId},
                    {QStringLiteral("titulo"), modelo.value(QStringLiteral("titulo"))},
                    {QStringLiteral("status"), QStringLiteral("RASCUNHO")},
                    {QStringLiteral("periodicidade"), m_periodicidade->currentText()},
                    {QStringLiteral("data_inicio"), DataBr::iso(*inicio)},
                    {QStringLiteral("data_fim"), fim ? QJsonValue(DataBr::iso(*fim)) : QJsonValue(QJsonValue::Null)},
                    {QStringLiteral("dia_vencimento"), m_dia->text().trimmed().toInt()},
                    {QStringLiteral("valor_recorrente"), lido.valor},
                    {QStringLiteral("renovacao_automatica"), m_renovacao->isChecked()},
                    {QStringLiteral("percentual_reajuste"),
                     reajuste.percentual ? QJsonValue(*reajuste.percentual) : QJsonValue(QJsonValue::Null)},
                    {QStringLiteral("proximo_reajuste"),
                     reajuste.percentual ? QJsonValue(proximoReajuste(*inicio)) : QJsonValue(QJsonValue::Null)},
                    {QStringLiteral("clausulas_snapshot"), modelo.value(QStringLiteral("clausulas"))}};
    return row;
}

QCoro::Task<void> ContratoFormDialog::salvar()
{
    if (m_salvando)
        co_return;
    // The row lives in the coroutine's own frame, so it outlasts the dialog if that is destroyed
    // during the insert.
    const std::optional<QJsonObject> row = linha();
    if (!row) {
        // linha has already put the messages on the labels, so nothing is sent and only the first
        // of them has to be brought to the user's attention.
        mostrarPrimeiroErro(this);
        co_return;
    }
    if (m_empresaId.isEmpty())
        co_return;
    QPointer<ContratoFormDialog> self(this);
    setSalvando(true);
    try {
        co_await sb::SupabaseClient::instance().from(QStringLiteral("contratos")).insert(*row).execute();
    } catch (const std::exception& e) {
        // On failure the form keeps its values and becomes usable again, provided the dialog still
        // exists.
        if (self) {
            setSalvando(false);
            MessageBar::showError(QStringLiteral("Erro ao criar contrato: ") + PageParts::errorText(e));
        }
        co_return;
    }
    if (!self)
        co_return;
    setSalvando(false);
    accept();
}

// ---------------------------------------------------------------- visit schedule

VisitasContratoDialog::VisitasContratoDialog(QString empresaId, QJsonObject contrato, std::optional<QJsonObject> config,
                                             QJsonArray funcionarios, QJsonArray servicos, QWidget* parent)
    : ContratoDialogBase(QStringLiteral("Visitas do contrato ") + textoDe(contrato.value(QStringLiteral("numero"))),
                         parent),
      m_empresaId(std::move(empresaId)), m_contrato(std::move(contrato))
{
    // From here on the contract must be read from m_contrato, since the parameter has been moved
    // from. The window title could still use the parameter because the base class is initialised
    // before the members.
    setObjectName(QStringLiteral("visitasContratoDialog"));
    setModal(true);
    allowWide();
    resize(620, 560);
    // A contract without a schedule yet is treated as an empty configuration, and each field below
    // falls back to its own default.
    const QJsonObject c = config.value_or(QJsonObject());
    for (const char* n : {"tecnico", "proxima", "hora", "duracao"})
        m_erros.insert(QLatin1String(n), rotuloErro(this, QStringLiteral("erro_") + QLatin1String(n)));

    m_tecnico = lista(this, QStringLiteral("tecnicoVisitas"));
    preencher(m_tecnico, funcionarios, textoDe(c.value(QStringLiteral("tecnico_id"))),
              QStringLiteral("(tecnico inativo)"));
    body()->addWidget(campo(this, QStringLiteral("Tecnico responsavel"), m_tecnico, m_erros["tecnico"]));
    m_servico = lista(this, QStringLiteral("servicoVisitas"));
    preencher(m_servico, servicos, textoDe(c.value(QStringLiteral("servico_id"))), QStringLiteral("(servico inativo)"));
    body()->addWidget(campo(this, QStringLiteral("Servico (opcional)"), m_servico, nullptr));
    m_frequencia = lista(this, QStringLiteral("frequenciaVisitas"));
    m_frequencia->addItems(kFrequenciasVisita);
    const QString freq = textoDe(c.value(QStringLiteral("periodicidade")));
    m_frequencia->setCurrentText(freq.isEmpty() ? QStringLiteral("MENSAL") : freq);
    body()->addWidget(campo(this, QStringLiteral("Frequencia das visitas"), m_frequencia, nullptr));

    // The stored ISO date is shown in the Brazilian form; without one the first visit is proposed
    // for today.
    QString proxima = DataBr::deIso(c.value(QStringLiteral("proxima_visita")));
    if (proxima.isEmpty())
        proxima = DataBr::texto(FusoEmpresa::hoje());
    m_proxima = campoTexto(this, QStringLiteral("proximaVisita"), proxima);
    prepararCampoData(m_proxima, m_erros["proxima"], true);
    auto* calendario = PageParts::iconButton(QStringLiteral("calendar_month"), QStringLiteral("Selecionar data"),
                                             QStringLiteral("selecionarDataVisita"), this);
    auto* dataLinha = new QWidget(this);
    auto* dl = new QHBoxLayout(dataLinha);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->addWidget(m_proxima, 1);
    dl->addWidget(calendario);
    // Only hours and minutes are kept, so a stored "08:30:00" is shown as "08:30", the form that
    // the field's check asks for.
    QString hora = textoDe(c.value(QStringLiteral("hora_inicio"))).left(5);
    m_hora = campoTexto(this, QStringLiteral("horaVisita"), hora.isEmpty() ? QStringLiteral("08:00") : hora);
    QAction* relogio = m_hora->addAction(MaterialIcon::icon(QStringLiteral("schedule")), QLineEdit::TrailingPosition);
    relogio->setToolTip(QStringLiteral("Selecionar horário"));
    const QString duracao = textoDe(c.value(QStringLiteral("duracao_minutos")));
    m_duracao = campoTexto(this, QStringLiteral("duracaoVisita"), duracao.isEmpty() ? QStringLiteral("60") : duracao);
    auto* tres = new QWidget(this);
    auto* tl = new QHBoxLayout(tres);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(12);
    // The date gets twice the stretch of the others because its cell also holds the calendar
    // button.
    tl->addWidget(campo(this, QStringLiteral("Proxima visita DD/MM/AAAA"), dataLinha, m_erros["proxima"]), 2);
    tl->addWidget(campo(this, QStringLiteral("Horario"), m_hora, m_erros["hora"]), 1);
    tl->addWidget(campo(this, QStringLiteral("Duracao (min)"), m_duracao, m_erros["duracao"]), 1);
    body()->addWidget(tres);
    // Each error goes as soon as its field passes the save's check (the date's as every date field's).
    PageParts::limparErroQuandoValido(m_tecnico, &QComboBox::currentIndexChanged, m_erros["tecnico"],
                                      [this] { return m_tecnico->currentIndex() >= 0; });
    PageParts::limparErroQuandoValido(m_hora, m_erros["hora"], &horaValida);
    PageParts::limparErroQuandoValido(m_duracao, m_erros["duracao"], [](const QString& t) { return !erroDuracao(t); });
    const QJsonValue descricao = c.value(QStringLiteral("descricao"));
    // The contract's title is only a proposal for a first configuration. Once one exists its
    // description is shown as stored, even when empty, so a text the user removed does not come
    // back.
    m_descricao = campoTexto(this, QStringLiteral("descricaoVisita"),
                             config ? textoDe(descricao) : textoDe(m_contrato.value(QStringLiteral("titulo"))));
    body()->addWidget(campo(this, QStringLiteral("Descricao da visita"), m_descricao, nullptr));
    m_ativo = new QCheckBox(QStringLiteral("Geracao automatica ativa"), this);
    m_ativo->setObjectName(QStringLiteral("geracaoAtiva"));
    const QJsonValue ativo = c.value(QStringLiteral("ativo"));
    // Generation counts as active unless the stored flag is a JSON false; a new schedule or a
    // missing flag starts checked.
    m_ativo->setChecked(!(ativo.isBool() && !ativo.toBool()));
    body()->addWidget(m_ativo);
    body()->addStretch(1);

    m_cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary);
    m_cancelar->setObjectName(QStringLiteral("cancelarVisitas"));
    m_salvar = new BusyButton(QStringLiteral("Salvar"), this);
    m_salvar->setObjectName(QStringLiteral("salvarVisitas"));
    Theme::markPrimary(m_salvar);
    buttonRow()->addWidget(m_salvar);
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
    connect(calendario, &QToolButton::clicked, this, [this] { escolherData(); });
    connect(relogio, &QAction::triggered, this, [this] { escolherHora(); });
}

bool VisitasContratoDialog::geracaoAtiva() const
{
    return m_ativo->isChecked();
}

QString VisitasContratoDialog::erro(const QString& c) const
{
    return erroDe(m_erros, c);
}

QCoro::Task<void> VisitasContratoDialog::escolherData()
{
    QPointer<VisitasContratoDialog> self(this);
    // The leading "::" selects the free function; without it the name would find this method,
    // which takes no arguments. The picker opens on the typed date, or on today if that cannot be
    // read, and offers 2020 to 2100.
    const std::optional<QDate> escolhida = co_await ::escolherData(
        this, DataBr::ler(m_proxima->text()).value_or(FusoEmpresa::hoje()), QDate(2020, 1, 1), QDate(2100, 1, 1),
        QStringLiteral("Selecionar data"), QStringLiteral("seletorDataVisita"));
    // The dialog may have been deleted while the picker was open, and a picker closed without a
    // choice gives no value; in both cases the field is left alone.
    if (self && escolhida)
        m_proxima->setText(DataBr::texto(*escolhida));
}

QCoro::Task<void> VisitasContratoDialog::escolherHora()
{
    QPointer<VisitasContratoDialog> self(this);
    // A time that cannot be read is passed on as a null QTime instead of stopping the picker from
    // opening.
    const QTime atual = lerHoraDigitada(m_hora->text()).value_or(QTime());
    const std::optional<QTime> escolhida = co_await ::escolherHora(this, atual);
    // Written with two digits each, so five past eight becomes "08:05", the same form the
    // constructor uses.
    if (self && escolhida)
        m_hora->setText(escolhida->toString(QStringLiteral("HH:mm")));
}

QCoro::Task<void> VisitasContratoDialog::salvar()
{
    if (m_salvando)
        co_return;
    // As with a new contract, the old errors go first and every check runs before the decision, so
    // all bad fields are marked together.
    for (QLabel* l : std::as_const(m_erros))
        setErro(l, QString());
    bool ok = true;
    if (m_tecnico->currentIndex() < 0) {
        setErro(m_erros["tecnico"], QStringLiteral("Selecione o tecnico"));
        ok = false;
    }
    const auto proxima = DataBr::ler(m_proxima->text());
    if (!proxima) {
        setErro(m_erros["proxima"], QStringLiteral("Data invalida"));
        ok = false;
    }
    if (!horaValida(m_hora->text())) {
        setErro(m_erros["hora"], QStringLiteral("Use HH:MM"));
        ok = false;
    }
    if (const auto e = erroDuracao(m_duracao->text())) {
        setErro(m_erros["duracao"], *e);
        ok = false;
    }
    if (!ok) {
        mostrarPrimeiroErro(this);
        co_return;
    }
    if (m_empresaId.isEmpty())
        co_return;
    bool numero = false;
    // The conversion reports success separately, because 0 alone would not tell a failed reading
    // from a typed zero. The row uses 60 minutes if the text passed erroDuracao but is not a plain
    // integer.
    const int duracao = m_duracao->text().trimmed().toInt(&numero);
    const QString contratoId = textoDe(m_contrato.value(QStringLiteral("id")));
    // An unselected service is sent as null because the field is optional; the technician needs no
    // such case, having been checked above. The date is dereferenced only after its own check has
    // passed.
    const QJsonObject row{{QStringLiteral("empresa_id"), m_empresaId},
                          {QStringLiteral("contrato_id"), contratoId},
                          {QStringLiteral("tecnico_id"), m_tecnico->currentData().toString()},
                          {QStringLiteral("servico_id"), m_servico->currentIndex() < 0
                                                             ? QJsonValue(QJsonValue::Null)
                                                             : QJsonValue(m_servico->currentData().toString())},
                          {QStringLiteral("periodicidade"), m_frequencia->currentText()},
                          {QStringLiteral("proxima_visita"), DataBr::iso(*proxima)},
                          {QStringLiteral("hora_inicio"), m_hora->text()},
                          {QStringLiteral("duracao_minutos"), numero ? duracao : 60},
                          {QStringLiteral("descricao"), m_descricao->text().trimmed()},
                          {QStringLiteral("ativo"), m_ativo->isChecked()},
                          {QStringLiteral("updated_at"), agoraLocal()}};
    const QJsonObject params{{QStringLiteral("p_contrato_id"), contratoId}};
    QPointer<VisitasContratoDialog> self(this);
    setSalvando(true);
    // The reply waits in a local variable because the dialog may be gone when it arrives; it is
    // copied to the member only after the test below.
    QString resposta;
    try {
        auto& client = sb::SupabaseClient::instance();
        // The conflict key is the contract, so saving again overwrites its schedule instead of
        // adding a second one.
        co_await client.from(QStringLiteral("contrato_agenda_config"))
            .upsert(row, QStringLiteral("contrato_id"))
            .execute();
        // The schedule must be stored first, because the function receives only the contract id.
        // If this call fails, the schedule has already been written; the dialog stays open, and
        // another save writes the same row again and repeats the call.
        const QJsonValue r = co_await client.rpc(QStringLiteral("gerar_visitas_contrato"), params);
        resposta = textoDe(r);
    } catch (const std::exception& e) {
        if (self) {
            setSalvando(false);
            MessageBar::showError(visitsErrorMessage(PageParts::errorText(e)));
        }
        co_return;
    }
    if (!self)
        co_return;
    // Set before accept, so code that reacts to the dialog being accepted already finds the reply.
    m_resposta = resposta;
    setSalvando(false);
    accept();
}

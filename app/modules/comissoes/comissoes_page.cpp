/*
 * Calculates an employee's commission for a period through a backend call and can book the result
 * as an expense. The parameter card feeds `calcular`, which stores the answer, the parameters sent
 * and a fresh operation id together; `mostrarResultado` rebuilds the result area from them.
 * `gerarDespesa` opens the dialog and `salvarDespesa` sends those stored values, not whatever the
 * card shows by then. The network and dialog methods are coroutines: the page or dialog may be
 * destroyed while they wait, so a QPointer is tested before either is touched again.
 */
#include "comissoes_page.h"

#include "core/data_br.h"
#include "despesa_comissao_dialog.h"

#include "backend/backend_errors.h"
#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/fuso_empresa.h"
#include "core/numero_br.h"
#include "platform/clock.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/app_tutorial.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/seletor_data.h"
#include "widgets/sync_reload.h"
#include "widgets/theme.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <tuple>

using namespace ComissoesRegras;

namespace {

QList<AppTutorialStep> passosTutorial()
{
    return {
        {QStringLiteral("Funcionário e período"),
         QStringLiteral("Escolha o funcionário e o intervalo de datas que você quer apurar. Conta as OS concluídas e "
                        "as vendas rápidas dele nesse período."),
         QStringLiteral("person"),
         {}},
        {QStringLiteral("Percentual"),
         QStringLiteral("Digite a porcentagem de comissão que esse funcionário recebe."),
         QStringLiteral("percent"),
         {}},
        {QStringLiteral("Base de cálculo"),
         QStringLiteral("\"Total das vendas\" inclui produtos e serviços; \"Somente serviços\" ignora as mercadorias — "
                        "útil para técnico que só ganha sobre a mão de obra."),
         QStringLiteral("tune"),
         {}},
        {QStringLiteral("Líquido de cartão"),
         QStringLiteral("Ligue para calcular sobre o valor já sem a taxa da forma de pagamento de cada documento."),
         QStringLiteral("credit_card"),
         {}},
        {QStringLiteral("Calcular e gerar despesa"),
         QStringLiteral("O resultado mostra a base e a comissão, com a lista de OS e vendas. Nada é salvo — mas você "
                        "pode gerar uma despesa com o valor da comissão."),
         QStringLiteral("calculate"),
         {}},
    };
}

// A PageParts label with word wrap on, so that long hints break into lines instead of widening the
// page.
QLabel* rotulo(const QString& texto, int pt, int peso, const QColor& cor, QWidget* parent)
{
    auto* l = PageParts::label(texto, pt, peso, cor, parent);
    l->setWordWrap(true);
    return l;
}

} // namespace

// The order matters: the period is set before `cardParametros`, whose `atualizarTextos` prints it
// on the date buttons, and the employee combo exists before the deferred `carregarTudo` fills it.
ComissoesPage::ComissoesPage(QWidget* parent) : QWidget(parent)
{
    // A reload after a sync takes the same path as the first load; `carregarTudo` restores the
    // chosen employee by id.
    SyncReload::install(this, [this] { carregarTudo(); });
    setObjectName(QStringLiteral("comissoesPage"));
    const QDate hoje = FusoEmpresa::hoje();
    // The period starts as the month so far: opened on the 17th, it runs from the 1st to the 17th.
    // The day comes from FusoEmpresa, as do the limits of the date pickers.
    m_inicio = QDate(hoje.year(), hoje.month(), 1);
    m_fim = hoje;

    m_stack = PageParts::loadingStack(this);
    auto* corpo = new QWidget(m_stack);
    QVBoxLayout* col = nullptr;
    PageParts::scrollingBody(corpo, &col);
    col->setSpacing(14);

    auto* topo = new PageToolbar(this,
                                 {.nome = QStringLiteral("Comissoes"),
                                  .dicaAjuda = QStringLiteral("Tutorial de comissões"),
                                  .passos = &passosTutorial,
                                  .tituloTutorial = QStringLiteral("Como calcular comissões"),
                                  .chaveTutorial = QStringLiteral("comissoes"),
                                  .tutorialAoMostrar = false},
                                 corpo);
    topo->setPrincipal(PageParts::label(QStringLiteral("Comissões"), 20, QFont::Black, Theme::appBarText, corpo));
    col->addWidget(topo);
    col->addWidget(rotulo(QStringLiteral("Calcule a comissão de um funcionário em um período. O cálculo não é salvo — "
                                         "você pode gerar uma despesa com o resultado."),
                          10, QFont::Normal, Theme::mutedText, corpo));
    col->addWidget(cardParametros());
    // Stays empty and hidden until `mostrarResultado` fills it after a successful calculation.
    m_resultadoView = new QWidget(corpo);
    m_resultadoLayout = new QVBoxLayout(m_resultadoView);
    m_resultadoLayout->setContentsMargins(0, 0, 0, 0);
    m_resultadoLayout->setSpacing(10);
    m_resultadoView->hide();
    col->addWidget(m_resultadoView);
    col->addStretch(1);
    m_stack->addWidget(corpo);

    // The zero timer fires once the event loop runs again, after the constructor has returned, so
    // whoever creates the page can connect to `carregamentoConcluido` first. With `this` as
    // context, the call is dropped if the page is destroyed before that.
    QTimer::singleShot(0, this, [this, topo] {
        carregarTudo();
        topo->mostrarTutorial(false);
    });
}

// Builds the card and its connections, and creates the input widgets that the setters, `calcular`
// and `carregarTudo` rely on, so it has to run before any of them. The card has no parent here;
// adding it to the constructor's layout gives it one.
QWidget* ComissoesPage::cardParametros()
{
    QVBoxLayout* l = nullptr;
    QFrame* card = PageParts::card(nullptr, &l, QWIDGETSIZE_MAX);
    card->setObjectName(QStringLiteral("cardParametros"));
    l->setContentsMargins(20, 20, 20, 20);

    m_funcionario = new QComboBox(card);
    m_funcionario->setObjectName(QStringLiteral("funcionario"));
    m_funcionario->setPlaceholderText(QStringLiteral("Funcionário"));
    m_funcionario->setMinimumHeight(38);
    // The width follows the 20-character minimum set below, not the longest name, so one long
    // employee name cannot stretch the card.
    m_funcionario->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_funcionario->setMinimumContentsLength(20);
    l->addWidget(PageParts::labeledField(QStringLiteral("Funcionário"), m_funcionario, nullptr, card));

    auto* datas = new QHBoxLayout;
    m_botaoInicio = new QPushButton(MaterialIcon::icon(QStringLiteral("calendar_today")), QString(), card);
    m_botaoInicio->setObjectName(QStringLiteral("dataInicio"));
    m_botaoFim = new QPushButton(MaterialIcon::icon(QStringLiteral("calendar_today")), QString(), card);
    m_botaoFim->setObjectName(QStringLiteral("dataFim"));
    for (QPushButton* b : {m_botaoInicio, m_botaoFim}) {
        b->setMinimumHeight(38);
        datas->addWidget(b, 1);
    }
    l->addLayout(datas);

    m_percentual = new QLineEdit(card);
    m_percentual->setObjectName(QStringLiteral("percentual"));
    // This limits the characters, not the form: "1,,2" can be typed. `calcular` parses the text
    // with `percentualDigitado` and refuses a result that is not above zero.
    m_percentual->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), m_percentual));
    m_percentual->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_percentual->setMinimumHeight(38);
    auto* campo = new QWidget(card);
    auto* cl = new QHBoxLayout(campo);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addWidget(m_percentual, 1);
    cl->addWidget(new QLabel(QStringLiteral("%"), campo));
    l->addWidget(PageParts::labeledField(QStringLiteral("Percentual de comissão"), campo, nullptr, card));

    l->addWidget(PageParts::label(QStringLiteral("Base de cálculo"), 10, QFont::Bold, Theme::appBarText, card));
    auto* seg = new QHBoxLayout;
    seg->setSpacing(0);
    // The group is exclusive by default, so checking one base unchecks the other.
    m_bases = new QButtonGroup(this);
    const std::tuple<QString, QString, QString> bases[] = {
        {QStringLiteral("TOTAL"), QStringLiteral("Total das vendas"), QStringLiteral("point_of_sale")},
        {QStringLiteral("SERVICOS"), QStringLiteral("Somente serviços"), QStringLiteral("handyman")}};
    int i = 0;
    for (const auto& [valor, texto, icone] : bases) {
        auto* b = new QPushButton(MaterialIcon::icon(icone), texto, card);
        b->setObjectName(QStringLiteral("base") + valor);
        b->setCheckable(true);
        b->setChecked(valor == m_base);
        b->setMinimumHeight(38);
        b->setProperty("valor", valor);
        // With no spacing between them, the two buttons look like one control: the first rounds
        // its left corners and the second its right ones. A third base would need a square middle
        // case here.
        const QString raio = i == 0
                                 ? QStringLiteral("border-top-left-radius: 10px; border-bottom-left-radius: 10px;")
                                 : QStringLiteral("border-top-right-radius: 10px; border-bottom-right-radius: 10px;");
        b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #334155; border: 1px solid #DDE4EE; "
                                        "padding: 6px 14px; %1 } QPushButton:checked { background: #E9EFFF; "
                                        "color: #2455E6; font-weight: 700; border-color: #2455E6; }")
                             .arg(raio));
        // The id is the position in `bases`, 0 for TOTAL and 1 for SERVICOS. The click handler
        // uses it to find the button and reads the base from its "valor" property.
        m_bases->addButton(b, i++);
        seg->addWidget(b, 1);
    }
    l->addLayout(seg);
    m_dicaBase = rotulo(QString(), 9, QFont::Normal, Theme::mutedText, card);
    l->addWidget(m_dicaBase);

    m_liquido = new QCheckBox(QStringLiteral("Descontar a taxa da forma de pagamento"), card);
    m_liquido->setObjectName(QStringLiteral("liquidoTaxa"));
    l->addWidget(m_liquido);
    m_dicaLiquido = rotulo(QString(), 9, QFont::Normal, Theme::mutedText, card);
    l->addWidget(m_dicaLiquido);

    m_calcular = new BusyButton(QStringLiteral("Calcular comissão"), card);
    m_calcular->setObjectName(QStringLiteral("calcularComissao"));
    m_calcular->setIcon(MaterialIcon::icon(QStringLiteral("calculate"), Qt::white));
    Theme::markPrimary(m_calcular);
    m_calcular->setMinimumHeight(42);
    l->addWidget(m_calcular);

    connect(m_botaoInicio, &QPushButton::clicked, this, [this] { selecionarData(true); });
    connect(m_botaoFim, &QPushButton::clicked, this, [this] { selecionarData(false); });
    // idClicked answers to clicks and not to `setChecked`, so `setBase` can update the buttons
    // without calling itself again.
    connect(m_bases, &QButtonGroup::idClicked, this,
            [this](int id) { setBase(m_bases->button(id)->property("valor").toString()); });
    connect(m_calcular, &QPushButton::clicked, this, [this] { calcular(); });
    // The date buttons and both hints were created with empty text; this fills them, so it must
    // come after all four exist.
    atualizarTextos();
    return card;
}

// Rewrites the date buttons and the hints from `m_inicio`, `m_fim` and `m_base`. Code that changes
// one of these has to call it, or the card shows old values while `calcular` sends the new ones.
void ComissoesPage::atualizarTextos()
{
    m_botaoInicio->setText(QStringLiteral("Início: ") + DataBr::texto(m_inicio));
    m_botaoFim->setText(QStringLiteral("Fim: ") + DataBr::texto(m_fim));
    const bool servicos = m_base == QStringLiteral("SERVICOS");
    m_dicaBase->setText(servicos
                            ? QStringLiteral("Considera apenas os itens de serviço das OS e das vendas rápidas, pelo "
                                             "valor bruto.")
                            : QStringLiteral("Considera o valor final das OS e o total das vendas rápidas, incluindo "
                                             "mercadorias."));
    m_dicaLiquido->setText(servicos ? QStringLiteral("Aplica só o percentual da forma de pagamento sobre os serviços.")
                                    : QStringLiteral("Desconta percentual + taxa fixa da forma de pagamento de cada "
                                                     "documento."));
}

void ComissoesPage::setBase(const QString& base)
{
    // Anything other than "SERVICOS", an empty text included, becomes "TOTAL", so the base sent to
    // the backend is one of the two.
    m_base = base == QStringLiteral("SERVICOS") ? base : QStringLiteral("TOTAL");
    // Needed when the base is set from code rather than by a click. The loop's order does not
    // matter: an exclusive group ignores unchecking its current button, and checking the other one
    // unchecks it.
    for (QAbstractButton* b : m_bases->buttons())
        b->setChecked(b->property("valor").toString() == m_base);
    atualizarTextos();
}

void ComissoesPage::setFuncionario(const QString& id)
{
    // An id that is not in the list gives index -1, which clears the selection, and `calcular`
    // then asks for an employee. The list must therefore be loaded before this is called.
    m_funcionario->setCurrentIndex(m_funcionario->findData(id));
}

// Takes the dates as given; keeping `inicio` no later than `fim` is up to the caller, since the
// adjustment is made in `selecionarData`.
void ComissoesPage::setPeriodo(const QDate& inicio, const QDate& fim)
{
    m_inicio = inicio;
    m_fim = fim;
    atualizarTextos();
}

// Lets the user pick one end of the period and moves the other end along when the two would cross.
// `inicio` tells which end is being picked.
QCoro::Task<void> ComissoesPage::selecionarData(bool inicio)
{
    QPointer<ComissoesPage> self(this);
    const QDate hoje = FusoEmpresa::hoje();
    // Chosen before the co_await: no conditional operator inside one (GCC 12).
    const QDate atual = inicio ? m_inicio : m_fim;
    const auto dia = co_await escolherData(this, atual, QDate(2020, 1, 1), QDate(hoje.year() + 1, 12, 31));
    // No day means nothing was picked, and the period stays as it was. `self` is tested first
    // because the page may be gone once the picker closes.
    if (!self || !dia)
        co_return;
    if (inicio) {
        m_inicio = *dia;
        // With a period from the 1st to the 17th, picking the 20th as start gives the 20th to the
        // 20th.
        if (m_fim < m_inicio)
            m_fim = m_inicio;
    } else {
        m_fim = *dia;
        // The mirror case: with a start on the 10th, picking the 5th as end gives the 5th to the
        // 5th.
        if (m_inicio > m_fim)
            m_inicio = m_fim;
    }
    atualizarTextos();
}

void ComissoesPage::aviso(const QString& texto, bool erro)
{
    MessageBar::show(texto, erro ? MessageBar::Kind::Error : MessageBar::Kind::Normal);
}

// Loads the company id and its active employees. Results and errors are gathered in locals during
// the waits, and members are written after `self` has been tested, so a failed load leaves the
// previous company and list in place.
QCoro::Task<void> ComissoesPage::carregarTudo()
{
    QPointer<ComissoesPage> self(this);
    QString erro;
    QString empresa;
    QJsonArray linhas;
    try {
        AuthService auth;
        empresa = co_await auth.getEmpresaIdUsuarioLogado();
        // Thrown inside the `try` so that a missing company is reported by the same path as a
        // failed request.
        if (empresa.isEmpty())
            throw std::runtime_error("Exception: Empresa não identificada.");
        linhas = co_await sb::SupabaseClient::instance()
                     .from(QStringLiteral("empresa_usuarios"))
                     .select(QStringLiteral("id, nome, perfil"))
                     .eq(QStringLiteral("empresa_id"), empresa)
                     .eq(QStringLiteral("ativo"), true)
                     .order(QStringLiteral("nome"), false)
                     .execute();
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    if (!self)
        co_return;
    m_carregando = false;
    if (erro.isEmpty()) {
        m_empresaId = empresa;
        // The id is saved before `clear` and looked up again after the refill. If that employee is
        // no longer among the rows, `findData` gives -1 and the combo ends with no selection.
        const QString atual = m_funcionario->currentData().toString();
        m_funcionario->clear();
        for (const QJsonValue& v : linhas) {
            const QJsonObject o = v.toObject();
            QString texto = o.value(QStringLiteral("nome")).toString();
            const QString perfil = o.value(QStringLiteral("perfil")).toString();
            if (!perfil.isEmpty())
                texto += QStringLiteral(" • ") + perfil;
            // Going through QVariant turns a numeric id into text too, where `toString` on the
            // JSON value alone would give an empty string.
            m_funcionario->addItem(texto, o.value(QStringLiteral("id")).toVariant().toString());
        }
        m_funcionario->setCurrentIndex(m_funcionario->findData(atual));
    } else {
        aviso(QStringLiteral("Não foi possível carregar a equipe: ") + erro, true);
    }
    // Index 1 is shown after a failure as well, with the error in the message bar, and the signal
    // is emitted in both cases.
    m_stack->setCurrentIndex(1);
    emit carregamentoConcluido();
}

// Validates the card, asks the backend for the commission and stores what `mostrarResultado` and
// the expense need. `m_calculando` turns away a second call while one is waiting.
QCoro::Task<void> ComissoesPage::calcular()
{
    if (m_calculando)
        co_return;
    const double percentual = percentualDigitado(m_percentual->text());
    const QString funcionario = m_funcionario->currentData().toString();
    if (funcionario.isEmpty()) {
        aviso(QStringLiteral("Selecione o funcionário."), true);
        co_return;
    }
    // Written as a negated comparison so that NaN is refused along with zero.
    if (!(percentual > 0)) {
        aviso(QStringLiteral("Informe o percentual de comissão."), true);
        co_return;
    }
    // A snapshot of the inputs: the user can edit the card during the request, and the result has
    // to stay tied to the values it was calculated from.
    Parametros p{funcionario, m_inicio, m_fim, m_base, m_liquido->isChecked(), percentual};
    QPointer<ComissoesPage> self(this);
    m_calculando = true;
    m_calcular->setBusy(true, QStringLiteral("Calculando..."));
    QString erro;
    QJsonValue resposta;
    // Built before the co_await statement: GCC 12 mishandles braced lists inside one.
    const QJsonObject params{{QStringLiteral("p_empresa_id"), m_empresaId},
                             {QStringLiteral("p_funcionario_id"), funcionario},
                             {QStringLiteral("p_inicio"), DataBr::iso(p.inicio)},
                             {QStringLiteral("p_fim"), DataBr::iso(p.fim)},
                             {QStringLiteral("p_base"), p.base},
                             {QStringLiteral("p_liquido_taxa"), p.liquidoTaxa},
                             {QStringLiteral("p_percentual"), p.percentual}};
    try {
        resposta = co_await sb::SupabaseClient::instance().rpc(QStringLiteral("calcular_comissao_funcionario"), params);
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    if (!self)
        co_return;
    // Reset before the error is examined, so that a failed calculation can be tried again. The
    // earlier result, if there is one, stays on screen with its own parameters.
    m_calculando = false;
    m_calcular->setBusy(false);
    if (!erro.isEmpty()) {
        aviso(QStringLiteral("Erro ao calcular a comissão: ") + erro, true);
        co_return;
    }
    m_resultado = resposta.toObject();
    m_parametrosResultado = p;
    // One id for each calculation, not for each save: every attempt to book this result sends the
    // same `p_operacao_id`, and `salvarDespesa` compares it to learn whether the page still shows
    // the result it booked.
    m_operacao = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Must be cleared before `mostrarResultado`, which reads it to decide whether the expense
    // button is enabled.
    m_lancada = false;
    mostrarResultado();
    emit calculoConcluido();
}

// A small title-and-value box. The fixed width makes the boxes line up when the FlowLayout wraps
// them. QLabel derives from QFrame, so the style's white background reaches the labels too.
QWidget* ComissoesPage::info(const QString& titulo, const QString& valor, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setFixedWidth(170);
    box->setStyleSheet(QStringLiteral("QFrame { background: white; border-radius: 12px; }"));
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(12, 10, 12, 10);
    l->addWidget(PageParts::label(titulo, 9, QFont::Normal, Theme::mutedText, box));
    auto* v = PageParts::label(valor, 12, QFont::Bold, Theme::appBarText, box);
    v->setObjectName(QStringLiteral("info"));
    l->addWidget(v);
    return box;
}

// One row for an order or a sale; `ordem` tells `tituloDocumento` which of the two it is. The
// subtitle is left out when empty, so that no blank line remains.
QWidget* ComissoesPage::linhaDocumento(const QJsonObject& doc, bool ordem, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setProperty("card", true);
    card->setObjectName(QStringLiteral("linhaDocumento"));
    auto* l = new QHBoxLayout(card);
    l->setContentsMargins(14, 10, 14, 10);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    textos->addWidget(PageParts::label(tituloDocumento(doc, ordem), 10, QFont::Bold, Theme::appBarText, card));
    const QString sub = subtituloDocumento(doc);
    if (!sub.isEmpty())
        textos->addWidget(PageParts::label(sub, 9, QFont::Normal, Theme::mutedText, card));
    l->addLayout(textos, 1);
    // The amount shown is net of the fee: a `base_bruta` of 200 with a `taxa` of 6.50 shows
    // 193.50.
    const double liquido =
        NumeroBr::valor(doc.value(QStringLiteral("base_bruta"))) - NumeroBr::valor(doc.value(QStringLiteral("taxa")));
    l->addWidget(PageParts::label(moeda(liquido), 11, QFont::Black, Theme::appBarText, card));
    return card;
}

// Throws away the previous result's widgets and builds them again from `m_resultado` and
// `m_parametrosResultado`, so it can be called repeatedly. Without a result the area is hidden.
void ComissoesPage::mostrarResultado()
{
    while (QLayoutItem* item = m_resultadoLayout->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so each is deleted separately;
        // otherwise the old cards would stay on the page as children of `m_resultadoView`.
        if (item->widget())
            delete item->widget();
        delete item;
    }
    // The button went with the old card. `salvarDespesa` tests this pointer, so it must not keep
    // the old address.
    m_gerar = nullptr;
    if (!m_resultado) {
        m_resultadoView->hide();
        return;
    }
    const QJsonObject r = *m_resultado;
    const QJsonObject totais = r.value(QStringLiteral("totais")).toObject();
    auto* card = new QFrame(m_resultadoView);
    card->setObjectName(QStringLiteral("cardResultado"));
    QColor tinta = Theme::navIndicator;
    tinta.setAlphaF(0.45);
    // HexArgb keeps the 45% opacity, which the default colour name would drop. Selecting by object
    // name keeps the tint and the radius off the labels inside, which are QFrames as well.
    card->setStyleSheet(
        QStringLiteral("#cardResultado { background: %1; border-radius: 18px; }").arg(tinta.name(QColor::HexArgb)));
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(20, 18, 20, 18);
    l->setSpacing(8);
    const QJsonValue nome = r.value(QStringLiteral("funcionario")).toObject().value(QStringLiteral("nome"));
    l->addWidget(
        PageParts::label(nome.isString() ? nome.toString() : QString(), 12, QFont::Bold, Theme::appBarText, card));
    // The period comes from the stored parameters, as the card's dates may have changed since the
    // calculation.
    l->addWidget(PageParts::label(periodo(m_parametrosResultado.inicio, m_parametrosResultado.fim), 10, QFont::Normal,
                                  Theme::mutedText, card));
    // Side by side, wrapping when the page is narrow.
    auto* caixasView = new QWidget(card);
    auto* caixas = new FlowLayout(caixasView, 8);
    caixas->setContentsMargins(0, 0, 0, 0);
    caixas->addWidget(info(QStringLiteral("Base de cálculo"),
                           moeda(NumeroBr::valor(totais.value(QStringLiteral("base_total")))), card));
    caixas->addWidget(info(QStringLiteral("Taxas descontadas"),
                           moeda(NumeroBr::valor(totais.value(QStringLiteral("taxa_total")))), card));
    caixas->addWidget(
        info(QStringLiteral("OS consideradas"), contagem(totais.value(QStringLiteral("quantidade_ordens"))), card));
    caixas->addWidget(
        info(QStringLiteral("Vendas consideradas"), contagem(totais.value(QStringLiteral("quantidade_vendas"))), card));
    l->addWidget(caixasView);
    auto* divisor = new QFrame(card);
    divisor->setFrameShape(QFrame::HLine);
    divisor->setStyleSheet(QStringLiteral("color: #E7ECF3;"));
    l->addWidget(divisor);
    auto* fim = new QHBoxLayout;
    const double comissao = NumeroBr::valor(totais.value(QStringLiteral("comissao")));
    auto* valor =
        PageParts::label(QStringLiteral("Comissão: ") + moeda(comissao), 16, QFont::Bold, Theme::appBarText, card);
    valor->setObjectName(QStringLiteral("valorComissao"));
    fim->addWidget(valor, 1);
    m_gerar = new QPushButton(MaterialIcon::icon(QStringLiteral("receipt_long"), Qt::white),
                              QStringLiteral("Gerar despesa"), card);
    m_gerar->setObjectName(QStringLiteral("gerarDespesa"));
    Theme::markPrimary(m_gerar);
    m_gerar->setMinimumHeight(38);
    // Enabled while there is a commission to book and this calculation has not been booked yet;
    // `gerarDespesa` checks both conditions again.
    m_gerar->setEnabled(comissao > 0 && !m_lancada);
    connect(m_gerar, &QPushButton::clicked, this, [this] { gerarDespesa(); });
    fim->addWidget(m_gerar);
    l->addLayout(fim);
    m_resultadoLayout->addWidget(card);

    const QJsonArray ordens = r.value(QStringLiteral("ordens")).toArray();
    const QJsonArray vendas = r.value(QStringLiteral("vendas")).toArray();
    // Adds a heading with the count, such as "Vendas rápidas (3)", and one row for each document.
    // An empty list adds nothing, not even the heading.
    auto secao = [this](const QString& titulo, const QJsonArray& docs, bool ordem) {
        if (docs.isEmpty())
            return;
        m_resultadoLayout->addWidget(
            PageParts::label(titulo + QStringLiteral(" (") + QString::number(docs.size()) + u')', 11, QFont::Bold,
                             Theme::appBarText, m_resultadoView));
        for (const QJsonValue& d : docs)
            m_resultadoLayout->addWidget(linhaDocumento(d.toObject(), ordem, m_resultadoView));
    };
    secao(QStringLiteral("Ordens de serviço"), ordens, true);
    secao(QStringLiteral("Vendas rápidas"), vendas, false);
    // With both lists empty, neither section left a trace, so a card says that the period has no
    // documents.
    if (ordens.isEmpty() && vendas.isEmpty()) {
        auto* vazio = new QFrame(m_resultadoView);
        vazio->setProperty("card", true);
        vazio->setObjectName(QStringLiteral("semDocumentos"));
        auto* vl = new QHBoxLayout(vazio);
        vl->setContentsMargins(16, 14, 16, 14);
        auto* icone = new QLabel(vazio);
        icone->setPixmap(MaterialIcon::icon(QStringLiteral("info_outline"), Theme::mutedText).pixmap(22, 22));
        vl->addWidget(icone);
        vl->addWidget(PageParts::label(QStringLiteral("Nenhuma OS concluída ou venda no período."), 10, QFont::Normal,
                                       Theme::appBarText, vazio),
                      1);
        m_resultadoLayout->addWidget(vazio);
    }
    m_resultadoView->show();
}

// Opens the expense dialog for the result on screen and waits until it closes. Saving happens in
// `salvarDespesa` while this coroutine is still waiting in `ask`.
QCoro::Task<void> ComissoesPage::gerarDespesa()
{
    if (!m_resultado || m_empresaId.isEmpty() || m_lancada)
        co_return;
    const QJsonObject r = *m_resultado;
    const double comissao =
        NumeroBr::valor(r.value(QStringLiteral("totais")).toObject().value(QStringLiteral("comissao")));
    if (!(comissao > 0)) {
        aviso(QStringLiteral("A comissão calculada é zero."), true);
        co_return;
    }
    // Copied so that the dialog keeps working with the calculation it was opened for, even if the
    // members are replaced in the meantime.
    const Parametros p = m_parametrosResultado;
    const QString operacao = m_operacao;
    QPointer<ComissoesPage> self(this);

    QPointer<DespesaComissaoDialog> dialog =
        new DespesaComissaoDialog(comissao, descricaoDespesa(r, p), observacaoDespesa(r, p), this);
    // Runs when the coroutine ends, however the dialog was closed. The QPointer is null if the
    // dialog was already destroyed along with its parent page, and then there is nothing left to
    // delete.
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    connect(dialog->botaoVencimento(), &QPushButton::clicked, dialog, [dialog] { escolherVencimento(dialog); });
    // The copies travel with the connection, so each click on save sends the same parameters,
    // operation id and amount. The description, due date and paid flag are read from the dialog at
    // that moment.
    connect(dialog->botaoSalvar(), &QPushButton::clicked, this,
            [this, dialog, p, operacao, comissao] { salvarDespesa(dialog, p, operacao, comissao); });
    // Emitted before the wait; after `ask` the dialog would already be finished.
    emit dialogoDespesaAberto(dialog);
    co_await dialog->ask();
}

// Takes the QPointer by value: the coroutine keeps its own copy across the wait, and that copy
// turns null if the dialog is destroyed while the picker is open.
QCoro::Task<void> ComissoesPage::escolherVencimento(QPointer<DespesaComissaoDialog> dialog)
{
    const int ano = FusoEmpresa::hoje().year();
    const auto dia = co_await escolherData(dialog, dialog->vencimento(), QDate(2020, 1, 1), QDate(ano + 2, 12, 31));
    if (dialog && dia)
        dialog->setVencimento(*dia);
}

// Books the commission and, when the backend reports an overlapping one, asks the user and sends
// the request again. The arguments are taken by value because the coroutine outlives the click
// that started it, and references could dangle after the first wait.
QCoro::Task<void> ComissoesPage::salvarDespesa(QPointer<DespesaComissaoDialog> dialog, Parametros p, QString operacao,
                                               double comissao)
{
    // A second click during a save is ignored, so two requests do not run at once for the same
    // dialog.
    if (!dialog || dialog->salvando())
        co_return;
    QPointer<ComissoesPage> self(this);
    dialog->setSalvando(true);
    QString erro;
    // The amount shown goes along: the backend refuses it when the commission changed since the calculation.
    QJsonObject params{{QStringLiteral("p_operacao_id"), operacao},
                       {QStringLiteral("p_funcionario_id"), p.funcionarioId},
                       {QStringLiteral("p_inicio"), DataBr::iso(p.inicio)},
                       {QStringLiteral("p_fim"), DataBr::iso(p.fim)},
                       {QStringLiteral("p_base"), p.base},
                       {QStringLiteral("p_liquido_taxa"), p.liquidoTaxa},
                       {QStringLiteral("p_percentual"), p.percentual},
                       {QStringLiteral("p_descricao"), dialog->descricao()},
                       {QStringLiteral("p_vencimento"), DataBr::iso(dialog->vencimento())},
                       {QStringLiteral("p_pago"), dialog->pago()},
                       {QStringLiteral("p_comissao"), comissao},
                       {QStringLiteral("p_confirmar_sobreposicao"), false}};
    // The first pass sends the confirmation flag as false. An overlap leads to the question, and a
    // yes repeats the request with true; success or any other error leaves the loop.
    for (;;) {
        // Declared inside the loop so that each pass starts without the previous answer.
        QString sobreposicao;
        try {
            const QJsonValue despesa =
                co_await sb::SupabaseClient::instance().rpc(QStringLiteral("gerar_despesa_comissao"), params);
            // An answer without an id counts as a failure, even though the call itself did not
            // throw.
            if (despesa.toObject().value(QStringLiteral("id")).toString().isEmpty())
                throw std::runtime_error("Exception: A despesa não foi gravada.");
        } catch (const sb::PostgrestException& e) {
            // A commission of this employee already booked over an overlapping period: only on the user's word.
            if (e.code == QLatin1String("PT409"))
                sobreposicao = e.message();
            else
                erro = PageParts::errorText(e);
        } catch (const std::exception& e) {
            erro = PageParts::errorText(e);
        }
        if (!dialog)
            co_return;
        // Empty both on success and on other errors; `erro` tells the two apart after the loop.
        if (sobreposicao.isEmpty())
            break;
        // Asked here and not in the handler above, because C++ does not allow `co_await` inside a
        // `catch` block.
        const bool lancar = co_await Dialogs::confirm(
            dialog, QStringLiteral("Comissão já lançada"),
            sobreposicao + QStringLiteral("\n\nLançar outra despesa de comissão para este período mesmo assim?"),
            QStringLiteral("Lançar mesmo assim"), QStringLiteral("Cancelar"));
        if (!dialog)
            co_return;
        // Declining books nothing and gives the dialog back, with its fields as they were.
        if (!lancar) {
            dialog->setSalvando(false);
            co_return;
        }
        // Replaces the flag's value and leaves the rest alone, so the repeated request keeps the
        // same operation id and amount.
        params.insert(QStringLiteral("p_confirmar_sobreposicao"), true);
    }
    dialog->setSalvando(false);
    if (!erro.isEmpty()) {
        // The dialog stays open after an error, so the user can correct the fields and save again
        // under the same operation id.
        MessageBar::showError(QStringLiteral("Erro ao gerar a despesa: ") + erro);
        co_return;
    }
    // The page may hold a newer calculation by now. Its button must stay usable, so the result is
    // marked as booked when the ids still match.
    if (self && m_operacao == operacao) {
        m_lancada = true;
        if (m_gerar)
            m_gerar->setEnabled(false);
    }
    // Closing the dialog ends the wait in `gerarDespesa`, whose scope guard then disposes of it;
    // it is not used after this point.
    dialog->accept();
    MessageBar::show(QStringLiteral("Despesa da comissão gerada em Financeiro > Despesas."));
    if (self)
        emit despesaGerada();
}

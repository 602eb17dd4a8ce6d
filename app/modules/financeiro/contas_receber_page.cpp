/*
 * Lists the company's accounts to receive, filtered by search text, status and due-date period,
 * with the open total of what is listed and a button on each row to register a receipt.
 * carregarTudo replaces the accounts, clients and client names together; redesenhar then rebuilds
 * the view from those members and the filters. Each filter change ends in redesenhar without
 * reading from the service again, while a registered receipt starts a new load. The compact flag,
 * changed in resizeEvent, selects between two arrangements of the same controls.
 */
#include "contas_receber_page.h"

#include "core/data_br.h"
#include "core/numero_br.h"
#include "financeiro/core/financeiro_regras.h"
#include "financeiro/core/financeiro_service.h"
#include "financeiro_ui.h"
#include "platform_ui/message_bar.h"
#include "recebimento_conta_dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/seletor_data.h"
#include "widgets/sync_reload.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace F = FinanceiroRegras;
using FinanceiroUi::textoCampo;

namespace {

// The codes are matched exactly, in capitals. PENDENTE has no branch of its own: it takes the
// final orange, as does a code not listed here.
QColor corStatus(const QString& status)
{
    if (status == QLatin1String("RECEBIDO"))
        return QColor(0x2E, 0x7D, 0x32);
    if (status == QLatin1String("PARCIAL"))
        return QColor(0x19, 0x76, 0xD2);
    if (status == QLatin1String("VENCIDO"))
        return QColor(0xC6, 0x28, 0x28);
    if (status == QLatin1String("CANCELADO"))
        return QColor(0x75, 0x75, 0x75);
    return QColor(0xEF, 0x6C, 0x00);
}

// The status and the balance must both allow it: a PARCIAL account with 40 left can be received,
// but a CANCELADO one with 40 left cannot, nor a PENDENTE one with nothing left. Capitals are
// ignored here, unlike in corStatus and the status filter.
bool podeReceber(const QJsonObject& c)
{
    const QString s = textoCampo(c, "status").toUpper();
    return s != QLatin1String("RECEBIDO") && s != QLatin1String("CANCELADO") && F::saldoReceber(c) > 0;
}

} // namespace

QList<AppTutorialStep> ContasReceberPage::tutorial()
{
    return {
        {QStringLiteral("De onde vêm"),
         QStringLiteral("As contas a receber são geradas automaticamente pelas Ordens de Serviço, vendas e contratos "
                        "que ficam com valor em aberto. Aqui você acompanha o que ainda falta receber."),
         QStringLiteral("receipt_long"), std::nullopt},
        {QStringLiteral("Filtrar e localizar"),
         QStringLiteral("Use a busca e o filtro de status (pendente, parcial, recebido, vencido) para achar rápido o "
                        "que precisa cobrar."),
         QStringLiteral("filter_alt"), std::nullopt},
        {QStringLiteral("Registrar recebimento"),
         QStringLiteral("Toque numa conta para lançar o recebimento: valor, data, conta de destino e forma de "
                        "pagamento. Pode ser parcial. O valor entra no resumo financeiro."),
         QStringLiteral("payments"), std::nullopt},
    };
}

// The order of the build matters: montarTopo creates the limit buttons that montarPeriodo places,
// and the controls must exist before they are connected. The first redesenhar needs all three
// parts, since it writes to the filters, the total and the result stack.
ContasReceberPage::ContasReceberPage(QWidget* parent) : QWidget(parent)
{
    SyncReload::install(this, [this] { carregarTudo(); });
    setObjectName(QStringLiteral("contasReceberPage"));
    // The wide layout's controls must not hold the window above the width where the compact one takes over.
    setMinimumWidth(320);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(10);
    root->addWidget(montarTopo());
    montarPeriodo(root);
    root->addWidget(montarResultado(), 1);

    connect(m_buscaMaiusculas, &UpperCaseTextEditingController::textChanged, this, [this] { redesenhar(); });
    // activated fires for a choice made by the user and not for setCurrentIndex, so redesenhar can
    // select the current status without coming back through setStatus.
    connect(m_filtroStatus, &QComboBox::activated, this,
            [this] { setStatus(m_filtroStatus->currentData().toString()); });
    connect(m_de, &QPushButton::clicked, this, [this] { escolherLimite(true); });
    connect(m_ate, &QPushButton::clicked, this, [this] { escolherLimite(false); });
    connect(m_limpar, &QPushButton::clicked, this, [this] { setIntervalo(std::nullopt, std::nullopt); });
    // Both layouts share the same controls; under 700 px the texts are shorter and the limits as wide as they
    // need.
    auto dispor = [this] {
        m_busca->setPlaceholderText(m_compacta
                                        ? QStringLiteral("Buscar cliente, vencimento ou valor")
                                        : QStringLiteral("Buscar por cliente, descricao, vencimento ou valor..."));
        m_filtroStatus->setFixedWidth(180);
        for (QPushButton* b : {m_de, m_ate}) {
            b->setMinimumWidth(m_compacta ? 0 : 240);
            b->setMaximumWidth(m_compacta ? QWIDGETSIZE_MAX : 240);
        }
    };
    // Kept as a member so that resizeEvent can apply it again after changing m_compacta.
    m_dispor = dispor;
    m_dispor();
    redesenhar();
    // The load waits for the event loop, so code that creates the page can still connect to
    // carregamentoConcluido before it starts.
    QTimer::singleShot(0, this, [this] { carregarTudo(); });
}

// Creates the filter controls and the open total. The search, status and total go into the
// toolbar; the two limit buttons and the clear button are only created here, and montarPeriodo
// puts them in their own line.
PageToolbar* ContasReceberPage::montarTopo()
{
    m_busca = new QLineEdit(this);
    m_busca->setObjectName(QStringLiteral("buscaContasReceber"));
    m_busca->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    m_busca->setMinimumHeight(38);
    m_buscaMaiusculas = new UpperCaseTextEditingController(m_busca);
    m_filtroStatus = new QComboBox(this);
    m_filtroStatus->setObjectName(QStringLiteral("filtroStatusReceber"));
    for (const auto& [rotulo, valor] :
         QList<std::pair<QString, QString>>{{QStringLiteral("Todos"), QStringLiteral("TODOS")},
                                            {QStringLiteral("Pendente"), QStringLiteral("PENDENTE")},
                                            {QStringLiteral("Parcial"), QStringLiteral("PARCIAL")},
                                            {QStringLiteral("Recebido"), QStringLiteral("RECEBIDO")},
                                            {QStringLiteral("Cancelado"), QStringLiteral("CANCELADO")},
                                            {QStringLiteral("Vencido"), QStringLiteral("VENCIDO")}})
        m_filtroStatus->addItem(rotulo, valor);
    m_filtroStatus->setMinimumHeight(38);
    m_aberto = new QLabel(this);
    m_aberto->setObjectName(QStringLiteral("totalAbertoReceber"));
    m_aberto->setStyleSheet(QStringLiteral("background: white; border: 1px solid #E2E8F0; border-radius: 10px; "
                                           "padding: 8px 12px; font-weight: 600;"));
    std::tie(m_de, m_ate) =
        FinanceiroUi::botoesLimite(this, QStringLiteral("filtroDeReceber"), QStringLiteral("filtroAteReceber"));
    m_limpar = new QPushButton(MaterialIcon::icon(QStringLiteral("clear")), QStringLiteral("Limpar período"), this);
    m_limpar->setObjectName(QStringLiteral("limparPeriodoReceber"));
    Theme::markTextButton(m_limpar);
    auto* topo = new PageToolbar(this,
                                 {.nome = QStringLiteral("ContasReceber"),
                                  .dicaAjuda = QStringLiteral("Tutorial de contas a receber"),
                                  .passos = &ContasReceberPage::tutorial,
                                  .tituloTutorial = QStringLiteral("Como usar as contas a receber"),
                                  .chaveTutorial = QStringLiteral("contas_receber"),
                                  .tutorialAoMostrar = false,
                                  .atualizar = [this] { carregarTudo(); }},
                                 this);
    topo->setObjectName(QStringLiteral("topoReceber"));
    // The search keeps a useful width on the line before the status and the open total leave it.
    topo->setPrincipal(m_busca, 300);
    topo->adicionar(m_filtroStatus);
    topo->adicionar(m_aberto);
    return topo;
}

// Has to run after montarTopo, which creates the three buttons placed here.
void ContasReceberPage::montarPeriodo(QVBoxLayout* root)
{
    // The period's limits in a line; on a narrow screen one under another in a section that folds, closed at first.
    m_abrirPeriodo =
        new QPushButton(MaterialIcon::icon(QStringLiteral("filter_list")), QStringLiteral("Filtrar por período"), this);
    m_abrirPeriodo->setObjectName(QStringLiteral("abrirPeriodoReceber"));
    Theme::markTextButton(m_abrirPeriodo);
    m_abrirPeriodo->setCheckable(true);
    m_abrirPeriodo->hide();
    root->addWidget(m_abrirPeriodo, 0, Qt::AlignLeft);
    m_periodo = new QWidget(this);
    m_periodo->setObjectName(QStringLiteral("periodoReceber"));
    auto* linhaPeriodo = new QBoxLayout(QBoxLayout::LeftToRight, m_periodo);
    linhaPeriodo->setContentsMargins(0, 0, 0, 0);
    linhaPeriodo->setSpacing(12);
    // Adding the buttons to this layout makes them children of m_periodo, so showing or hiding
    // that one widget folds the whole section.
    for (QWidget* w : {static_cast<QWidget*>(m_de), static_cast<QWidget*>(m_ate), static_cast<QWidget*>(m_limpar)})
        linhaPeriodo->addWidget(w);
    linhaPeriodo->addStretch(1);
    root->addWidget(m_periodo);
    // In the wide layout the period is always shown, so a toggle has an effect only in the compact
    // one.
    connect(m_abrirPeriodo, &QPushButton::toggled, m_periodo, [this](bool aberto) {
        if (m_compacta)
            m_periodo->setVisible(aberto);
    });
}

// The loading page must be added first, because redesenhar selects it by index 0. The empty text
// and the list are selected by pointer, so their order is free.
QStackedWidget* ContasReceberPage::montarResultado()
{
    m_resultado = new QStackedWidget(this);
    m_resultado->addWidget(PageParts::loadingPage(m_resultado));
    m_vazio = new QLabel(QStringLiteral("Nenhuma conta a receber encontrada."), m_resultado);
    m_vazio->setObjectName(QStringLiteral("semContasReceber"));
    m_vazio->setAlignment(Qt::AlignCenter);
    m_vazio->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12pt;"));
    m_resultado->addWidget(m_vazio);
    m_lista = new QScrollArea(m_resultado);
    m_lista->setObjectName(QStringLiteral("listaContasReceber"));
    m_lista->setWidgetResizable(true);
    m_resultado->addWidget(m_lista);
    return m_resultado;
}

// Works only when the width crosses 700: 699 is compact, 700 is wide. Other size changes return
// early, which spares rebuilding all rows at each step while the window is dragged.
void ContasReceberPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool compacta = width() < 700;
    if (compacta == m_compacta)
        return;
    m_compacta = compacta;
    layout()->setContentsMargins(compacta ? 10 : 16, compacta ? 10 : 16, compacta ? 10 : 16, compacta ? 10 : 16);
    // The cast relies on montarPeriodo having given m_periodo a QBoxLayout; another kind of layout
    // there would break it.
    static_cast<QBoxLayout*>(m_periodo->layout())
        ->setDirection(compacta ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_abrirPeriodo->setVisible(compacta);
    // Back in the compact layout the section follows the button's checked state, so a period left
    // open before widening the window is open again.
    m_periodo->setVisible(!compacta || m_abrirPeriodo->isChecked());
    m_dispor();
    // The rows are laid out for one width when they are created, so they have to be built again
    // for the new one.
    redesenhar();
}

// A null id reads as empty text. An id not among the loaded clients and a client without a name
// both give "Sem cliente".
QString ContasReceberPage::nomeCliente(const QJsonValue& id) const
{
    const QString n = m_nomesClientes.value(id.toString());
    return n.isEmpty() ? QStringLiteral("Sem cliente") : n;
}

// Returns positions in m_contasReceber, in list order, and not the accounts themselves, so that
// the total and the rows work on the same array. The positions hold only until the next load
// replaces it. An account must pass the status, the period and the search.
QList<int> ContasReceberPage::filtrar() const
{
    const QString busca = m_busca->text().trimmed().toLower();
    QList<int> out;
    for (int i = 0; i < m_contasReceber.size(); ++i) {
        const QJsonObject c = m_contasReceber[i].toObject();
        if (m_status != QLatin1String("TODOS") && textoCampo(c, "status") != m_status)
            continue;
        const auto venc = DataBr::lerComTransporte(c.value(QStringLiteral("vencimento")));
        // Both limits are inclusive: from 10/03 to 20/03, accounts due on those two days stay and
        // one due on 21/03 is left out. With either limit set, an account without a readable due
        // date is left out too; with none set it stays.
        if ((m_inicio && (!venc || *venc < *m_inicio)) || (m_fim && (!venc || *venc > *m_fim)))
            continue;
        // One matching text is enough. The due date is tried both as stored and as deIso writes
        // it, so either form can be typed, and both sides are put in lower case because the search
        // must not depend on capitals.
        if (!busca.isEmpty()) {
            const QStringList textos{textoCampo(c, "descricao"),
                                     nomeCliente(c.value(QStringLiteral("cliente_id"))),
                                     textoCampo(c, "status"),
                                     textoCampo(c, "vencimento"),
                                     DataBr::deIso(c.value(QStringLiteral("vencimento"))),
                                     textoCampo(c, "valor_total")};
            if (std::none_of(textos.begin(), textos.end(),
                             [&](const QString& t) { return t.toLower().contains(busca); }))
                continue;
        }
        out.append(i);
    }
    return out;
}

QList<QJsonObject> ContasReceberPage::contasFiltradas() const
{
    QList<QJsonObject> out;
    for (int i : filtrar())
        out.append(m_contasReceber[i].toObject());
    return out;
}

// Sums only the accounts that pass the filters, so the figure changes with the search, the status
// and the period.
double ContasReceberPage::totalAberto() const
{
    return F::totalAbertoReceber(m_contasReceber, filtrar());
}

void ContasReceberPage::setStatus(const QString& status)
{
    m_status = status;
    redesenhar();
}

// Replaces both limits at once; nullopt leaves that side open. The order of the two is not checked
// here.
void ContasReceberPage::setIntervalo(std::optional<QDate> inicio, std::optional<QDate> fim)
{
    m_inicio = inicio;
    m_fim = fim;
    redesenhar();
}

// Lets the user pick one limit, the first when inicio is true and the last otherwise, opening on
// its current day or on today when it has none. A cancelled picker changes nothing.
QCoro::Task<void> ContasReceberPage::escolherLimite(bool inicio)
{
    QPointer<ContasReceberPage> self(this);
    const auto atual = inicio ? m_inicio : m_fim;
    const auto dia = co_await ::escolherData(this, atual.value_or(FinanceiroUi::hoje()));
    // The page may be destroyed while the picker is open, so this test comes before members are
    // used again.
    if (!self || !dia)
        co_return;
    // The rule gets both limits and returns both, so picking one may also change the other. An
    // invalid QDate stands for an open side on the way in, and limite turns it back into nullopt
    // on the way out.
    const F::Intervalo escolhido = F::escolherData({m_inicio.value_or(QDate()), m_fim.value_or(QDate())}, inicio, *dia);
    auto limite = [](const QDate& d) { return d.isValid() ? std::optional<QDate>(d) : std::nullopt; };
    m_inicio = limite(escolhido.inicio);
    m_fim = limite(escolhido.fim);
    redesenhar();
}

// Brings the whole view in line with the members: filter texts, open total, and then the loading
// page, the empty text or a newly built list. It must run after each change to a filter, the data,
// m_carregando or m_compacta.
void ContasReceberPage::redesenhar()
{
    // findData gives -1 for a status the combo does not have, and max turns that into the first
    // item.
    m_filtroStatus->setCurrentIndex(std::max(0, m_filtroStatus->findData(m_status)));
    const QString sem = QStringLiteral("Selecionar");
    m_de->setText((m_compacta ? QStringLiteral("De: ") : QStringLiteral("Data inicial: ")) +
                  (m_inicio ? DataBr::texto(m_inicio, F::kSemData) : sem));
    m_ate->setText((m_compacta ? QStringLiteral("Até: ") : QStringLiteral("Data final: ")) +
                   (m_fim ? DataBr::texto(m_fim, F::kSemData) : sem));
    m_limpar->setVisible(m_inicio || m_fim);
    m_aberto->setText((m_compacta ? QStringLiteral("Total em aberto: ") : QStringLiteral("Aberto: ")) +
                      NumeroBr::moeda(totalAberto()));
    // The texts above are already updated at this point, so during a reload the total still shows
    // the figure of the accounts loaded before.
    if (m_carregando) {
        m_resultado->setCurrentIndex(0);
        return;
    }
    const QList<int> linhas = filtrar();
    if (linhas.isEmpty()) {
        m_resultado->setCurrentWidget(m_vazio);
        return;
    }
    auto* corpo = new QWidget;
    corpo->setObjectName(QStringLiteral("corpoContasReceber"));
    auto* v = new QVBoxLayout(corpo);
    v->setContentsMargins(0, 4, 0, 4);
    v->setSpacing(0);
    // The divider goes before each row but the first, so three rows get two dividers.
    for (int k = 0; k < linhas.size(); ++k) {
        if (k > 0) {
            auto* div = new QFrame(corpo);
            div->setFrameShape(QFrame::HLine);
            div->setStyleSheet(QStringLiteral("color: #E7ECF3;"));
            v->addWidget(div);
        }
        v->addWidget(linha(m_contasReceber[linhas[k]].toObject()));
    }
    // Takes up the spare height, so a few rows stay together at the top instead of spreading over
    // the area.
    v->addStretch(1);
    // The scroll area takes ownership of the new body and deletes the one it had, with its rows
    // and their button connections.
    m_lista->setWidget(corpo);
    m_resultado->setCurrentWidget(m_lista);
}

// Builds one row for the current layout. The compact one puts the client on its own line and the
// values and button below the texts; the wide one keeps everything on a single grid line. The
// caller's layout takes over the widget.
QWidget* ContasReceberPage::linha(const QJsonObject& c)
{
    const QString status = textoCampo(c, "status");
    const QColor cor = corStatus(status);
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("linhaContaReceber"));
    auto* grade = new QGridLayout(w);
    grade->setContentsMargins(12, 10, 12, 10);
    grade->setHorizontalSpacing(10);
    auto* badge = new QLabel(w);
    badge->setPixmap(MaterialIcon::icon(QStringLiteral("receipt_long"), cor).pixmap(20, 20));
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    // The fill is the status colour with an alpha of 31 out of 255, about 12%, behind the icon in
    // full colour. A radius of 18 is half of the fixed 36, which makes the badge round.
    badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,31); border-radius: 18px;")
                             .arg(cor.red())
                             .arg(cor.green())
                             .arg(cor.blue()));
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    auto* titulo = PageParts::label(textoCampo(c, "descricao"), 10, QFont::DemiBold, QColor(), w);
    textos->addWidget(titulo);
    const QString cliente = nomeCliente(c.value(QStringLiteral("cliente_id")));
    const QString vencimento =
        DataBr::texto(DataBr::lerComTransporte(c.value(QStringLiteral("vencimento"))), F::kSemData);
    if (m_compacta) {
        textos->addWidget(PageParts::label(cliente, 9, QFont::Normal, QColor(), w));
        textos->addWidget(PageParts::label(QStringLiteral("Vencimento: ") + vencimento + QStringLiteral(" • ") + status,
                                           8.5, QFont::Normal, Theme::mutedText, w));
    } else {
        textos->addWidget(
            PageParts::label(cliente + QStringLiteral(" - Vencimento: ") + vencimento + QStringLiteral(" - ") + status,
                             8.5, QFont::Normal, Theme::mutedText, w));
    }
    auto* valores = new QVBoxLayout;
    valores->setSpacing(0);
    valores->addWidget(PageParts::label(NumeroBr::moeda(F::valor(c.value(QStringLiteral("valor_total")))), 10,
                                        QFont::Bold, QColor(), w));
    auto* aberto = PageParts::label((m_compacta ? QStringLiteral("Em aberto: ") : QStringLiteral("Aberto: ")) +
                                        NumeroBr::moeda(F::saldoReceber(c)),
                                    8.5, QFont::Normal, Theme::mutedText, w);
    valores->addWidget(aberto);
    auto* receber =
        new QPushButton(MaterialIcon::icon(QStringLiteral("payments"), Qt::white), QStringLiteral("Receber"), w);
    receber->setObjectName(QStringLiteral("receberConta"));
    Theme::markPrimary(receber);
    // The button stays visible but disabled on accounts that are settled, cancelled or have no
    // open balance.
    receber->setEnabled(podeReceber(c));
    // The account is captured by value, because c is a reference that is no longer valid when the
    // click comes.
    connect(receber, &QPushButton::clicked, this, [this, c] { abrirRecebimento(c); });
    grade->addWidget(badge, 0, 0, Qt::AlignTop);
    if (m_compacta) {
        grade->addLayout(textos, 0, 1, 1, 2);
        grade->addLayout(valores, 1, 0, 1, 2);
        grade->addWidget(receber, 1, 2, Qt::AlignRight);
    } else {
        grade->addLayout(textos, 0, 1);
        grade->addLayout(valores, 0, 2);
        grade->addWidget(receber, 0, 3);
        // The text column takes the spare width, which pushes the values and the button to the
        // right edge.
        grade->setColumnStretch(1, 1);
    }
    return w;
}

// Reads the company first, since its id is needed to read the accounts, and then shows the result.
// Several loads may overlap, from the toolbar, the sync callback or a receipt; each takes a mark
// from m_cargas at its start, and just the current one may change the page when it ends.
QCoro::Task<void> ContasReceberPage::carregarTudo()
{
    QPointer<ContasReceberPage> self(this);
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    m_carregando = true;
    redesenhar();
    QString empresa, erro;
    FinanceiroService::ContasReceber lido;
    // The error is only kept as text here and reported after the check below, so an overtaken load
    // shows no message.
    try {
        empresa = co_await FinanceiroService::empresaDoUsuario(QStringLiteral("Empresa do usuario nao encontrada."));
        lido = co_await FinanceiroService::lerContasReceber(empresa);
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    // self is tested first because the page may be gone after the waits. An overtaken load leaves
    // m_carregando set, as the newer one is still to finish and will clear it.
    if (!self || !carga.atual())
        co_return;
    m_carregando = false;
    // The members are replaced together and only after both reads have succeeded. On failure the
    // earlier accounts stay and are drawn again under the error message.
    if (erro.isEmpty()) {
        m_empresaId = empresa;
        m_contasReceber = lido.contasReceber;
        m_clientes = lido.clientes;
        m_contas = lido.contas;
        // Cleared first, so that a client absent from the new list does not keep its old name.
        m_nomesClientes.clear();
        for (const auto& v : m_clientes)
            m_nomesClientes.insert(v.toObject().value(QStringLiteral("id")).toString(),
                                   v.toObject().value(QStringLiteral("nome")).toString());
    } else {
        MessageBar::show(QStringLiteral("Erro ao carregar contas a receber: ") + erro);
    }
    redesenhar();
    // Sent after a failed load as well, but not for an overtaken one.
    emit carregamentoConcluido();
}

// Takes the account by value: the row it came from can be deleted by a redraw while the dialog is
// open.
QCoro::Task<void> ContasReceberPage::abrirRecebimento(QJsonObject conta)
{
    QPointer<ContasReceberPage> self(this);
    // Has to be read before the dialog is created, because conta is moved into it.
    const QString cliente = nomeCliente(conta.value(QStringLiteral("cliente_id")));
    // When exibir gives false nothing was registered, so there is neither message nor reload. The
    // page itself is tested after the wait, before its members are used.
    if (!co_await (new RecebimentoContaDialog(std::move(conta), cliente, m_contas, this))->exibir() || !self)
        co_return;
    MessageBar::show(QStringLiteral("Recebimento registrado com sucesso."));
    // The balances and status on the rows come from the last load, so a new one is needed to show
    // the receipt.
    co_await carregarTudo();
}

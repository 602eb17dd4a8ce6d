/*
 * Shows a company's financial entries with seven totals, narrowed by period, type, status and
 * search text. carregarTudo reads the rows for the requested dates, prepares one record per kept
 * entry and calls redesenhar, which filters those records in memory and refreshes controls, cards
 * and list from the same member state. Type, status and search changes only redraw, while a period
 * change reads again if the loaded dates do not hold it. redesenhar uses the widgets unchecked, so
 * the constructor builds all of them before its first call. The coroutines hold a QPointer to the
 * page, because it can be closed while they wait.
 */
#include "financeiro_page.h"

#include "core/data_br.h"
#include "core/fuso_empresa.h"
#include "core/numero_br.h"
#include "delegado_resumo.h"
#include "financeiro/core/financeiro_service.h"
#include "financeiro/core/resumo_financeiro_service.h"
#include "financeiro_ui.h"
#include "modelo_resumo.h"
#include "platform_ui/message_bar.h"
#include "widgets/figure_grid.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/sync_reload.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace F = FinanceiroRegras;
using FinanceiroUi::FormatoNumero;
using FinanceiroUi::textoCampo;

namespace {

QComboBox* escolha(QWidget* parent, const QString& nome, const QList<std::pair<QString, QString>>& itens, int largura)
{
    return FinanceiroUi::escolha(parent, nome, itens, 38, largura);
}

// Builds an id to name lookup from JSON rows. A repeated id keeps the last name, and an id that is
// not a JSON string is read as empty, so ids have to arrive as strings.
QHash<QString, QString> nomes(const QJsonArray& linhas)
{
    QHash<QString, QString> out;
    for (const auto& v : linhas)
        out.insert(v.toObject().value(QStringLiteral("id")).toString(),
                   v.toObject().value(QStringLiteral("nome")).toString());
    return out;
}

} // namespace

QList<AppTutorialStep> FinanceiroPage::tutorial()
{
    return {
        {QStringLiteral("O que aparece aqui"),
         QStringLiteral("Um espelho de tudo que mexe no caixa: OS, vendas rápidas, despesas, compras, contas a "
                        "receber e a pagar. Você não lança nada por esta tela."),
         QStringLiteral("analytics"), std::nullopt},
        {QStringLiteral("Período e filtros"),
         QStringLiteral("Escolha o período (mês, trimestre, personalizado) e filtre por tipo (entrada/saída) e "
                        "status. Os cards no topo recalculam na hora."),
         QStringLiteral("filter_alt"), std::nullopt},
        {QStringLiteral("Os números do topo"),
         QStringLiteral("Entradas e saídas já quitadas, taxas de cartão, saldo, a receber, a pagar e o previsto "
                        "(saldo + a receber - a pagar)."),
         QStringLiteral("account_balance_wallet"), std::nullopt},
        {QStringLiteral("Sincronizar"),
         QStringLiteral("Se algo parecer faltando, use \"Sincronizar\" para o app reconstruir os lançamentos a partir "
                        "das OS, vendas e despesas."),
         QStringLiteral("sync"), std::nullopt},
    };
}

FinanceiroPage::FinanceiroPage(QWidget* parent) : QWidget(parent)
{
    // This callback, the refresh button and a period change can each start a load while another is
    // still running; the counter in carregarTudo sorts out which one counts.
    SyncReload::install(this, [this] { carregarTudo(); });
    setObjectName(QStringLiteral("financeiroPage"));
    // The interval is worked out for the same period that m_periodo starts with in the header;
    // change one and the other has to follow, or the first load reads dates that do not match the
    // combo box.
    m_intervalo = F::aplicarPeriodo(QStringLiteral("ANO"), FinanceiroUi::hoje(), {});
    QVBoxLayout* root = nullptr;
    QWidget* corpo = PageParts::scrollingBody(this, &root);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(10);
    root->addWidget(montarPeriodo(corpo));
    root->addWidget(montarCartoes(corpo));
    root->addWidget(montarBarra(corpo));
    root->addWidget(montarResultado(corpo));
    root->addStretch(1);

    // activated fires only when the user picks an item, not on setCurrentIndex. That lets
    // redesenhar set the combo boxes from the members without coming back into these handlers.
    connect(m_filtroPeriodo, &QComboBox::activated, this,
            [this] { aplicarPeriodo(m_filtroPeriodo->currentData().toString()); });
    connect(m_filtroTipo, &QComboBox::activated, this, [this] { setTipo(m_filtroTipo->currentData().toString()); });
    connect(m_filtroStatus, &QComboBox::activated, this,
            [this] { setStatus(m_filtroStatus->currentData().toString()); });
    connect(m_buscaMaiusculas, &UpperCaseTextEditingController::textChanged, this, [this] { redesenhar(); });
    // The returned task is dropped here and in the other handlers; a QCoro task starts at once and
    // runs on to its end without its handle.
    connect(m_de, &QPushButton::clicked, this, [this] { escolherLimite(true); });
    connect(m_ate, &QPushButton::clicked, this, [this] { escolherLimite(false); });
    connect(m_sincronizar, &QPushButton::clicked, this, [this] { sincronizarLancamentos(); });
    // m_carregando starts as true, so this first draw shows the loading page and zeroed totals.
    redesenhar();
    // The zero timer starts the load from the event loop, after the constructor has returned, so
    // whoever creates the page can connect to carregamentoConcluido first.
    QTimer::singleShot(0, this, [this] { carregarTudo(); });
}

QWidget* FinanceiroPage::montarPeriodo(QWidget* corpo)
{
    // The period's controls wrap on a narrow screen.
    auto* linhaPeriodo = new QWidget(corpo);
    auto* periodo = new FlowLayout(linhaPeriodo, 10);
    periodo->setContentsMargins(0, 0, 0, 0);
    m_filtroPeriodo = escolha(corpo, QStringLiteral("filtroPeriodoResumo"),
                              {{QStringLiteral("Todos"), QStringLiteral("TODOS")},
                               {QStringLiteral("Hoje"), QStringLiteral("HOJE")},
                               {QStringLiteral("Mes atual"), QStringLiteral("MES_ATUAL")},
                               {QStringLiteral("Trimestre"), QStringLiteral("TRIMESTRE")},
                               {QStringLiteral("Ano"), QStringLiteral("ANO")},
                               {QStringLiteral("Personalizado"), QStringLiteral("PERSONALIZADO")}},
                              180);
    // The first button of the pair sets the start of the interval and the second its end, as the
    // clicks connected in the constructor expect.
    std::tie(m_de, m_ate) = FinanceiroUi::botoesLimite(corpo, QStringLiteral("resumoDe"), QStringLiteral("resumoAte"));
    periodo->addWidget(m_filtroPeriodo);
    periodo->addWidget(m_de);
    periodo->addWidget(m_ate);
    return linhaPeriodo;
}

FigureGrid* FinanceiroPage::montarCartoes(QWidget* corpo)
{
    // Columns by available width: 980 or more gives six, 760 to 979 gives three, anything narrower
    // two. At 800, for example, the seven cards go three to a row.
    m_cartoes = new FigureGrid([](int largura) { return largura >= 980 ? 6 : largura >= 760 ? 3 : 2; }, corpo);
    m_cartoes->setObjectName(QStringLiteral("cartoesResumo"));
    // The order of this table is a contract with the valores array in redesenhar: values are
    // matched to cards by position, not by label. A card added, removed or moved here needs the
    // same change there.
    const std::tuple<QString, QString, QColor> cartoes[] = {
        {QStringLiteral("Entradas"), QStringLiteral("trending_up"), QColor(0x2E, 0x7D, 0x32)},
        {QStringLiteral("Saidas"), QStringLiteral("trending_down"), QColor(0xC6, 0x28, 0x28)},
        {QStringLiteral("Taxas cartao"), QStringLiteral("credit_card"), QColor(0x7B, 0x1F, 0xA2)},
        {QStringLiteral("Saldo"), QStringLiteral("account_balance_wallet"), QColor(0x19, 0x76, 0xD2)},
        {QStringLiteral("A receber"), QStringLiteral("call_received"), QColor(0x00, 0x79, 0x6B)},
        {QStringLiteral("A pagar"), QStringLiteral("call_made"), QColor(0xE6, 0x4A, 0x19)},
        {QStringLiteral("Previsto"), QStringLiteral("insights"), QColor(0x30, 0x3F, 0x9F)}};
    for (const auto& [rotulo, icone, cor] : cartoes) {
        auto* card = new QFrame(m_cartoes);
        card->setObjectName(QStringLiteral("cartaoResumo"));
        // The selector names the frame, so the border and background do not spread to the labels
        // inside the card.
        card->setStyleSheet(
            QStringLiteral("#cartaoResumo { background: white; border: 1px solid #E2E8F0; border-radius: 12px; }"));
        auto* h = new QHBoxLayout(card);
        h->setContentsMargins(10, 8, 10, 8);
        auto* ic = new QLabel(card);
        ic->setPixmap(MaterialIcon::icon(icone, cor).pixmap(20, 20));
        ic->setFixedSize(34, 34);
        ic->setAlignment(Qt::AlignCenter);
        // A radius of 17 is half of the fixed 34 pixel side, which turns the label into a circle.
        // The alpha of 31 out of 255 leaves about 12% of the card's colour as a tint behind the
        // icon.
        ic->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,31); border-radius: 17px;")
                              .arg(cor.red())
                              .arg(cor.green())
                              .arg(cor.blue()));
        h->addWidget(ic);
        auto* v = new QVBoxLayout;
        v->setSpacing(0);
        v->addWidget(PageParts::label(rotulo, 8.5, QFont::Normal, Theme::mutedText, card));
        auto* valor = PageParts::label(NumeroBr::moeda(0), 10.5, QFont::Bold, QColor(), card);
        valor->setObjectName(QStringLiteral("valorResumo"));
        m_valores.append(valor);
        v->addWidget(valor);
        h->addLayout(v, 1);
        m_cartoes->adicionar(card);
    }
    return m_cartoes;
}

PageToolbar* FinanceiroPage::montarBarra(QWidget* corpo)
{
    m_busca = new QLineEdit(corpo);
    m_busca->setObjectName(QStringLiteral("buscaResumo"));
    m_busca->setPlaceholderText(QStringLiteral("Buscar por descricao, origem, pessoa, conta ou valor..."));
    m_busca->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    m_busca->setMinimumHeight(38);
    // The page listens to this controller for text changes, not to the line edit. filtrados lowers
    // the text again before it is compared, so the case shown in the field does not matter to the
    // search.
    m_buscaMaiusculas = new UpperCaseTextEditingController(m_busca);
    m_filtroTipo = escolha(corpo, QStringLiteral("filtroTipoResumo"),
                           {{QStringLiteral("Todos"), QStringLiteral("TODOS")},
                            {QStringLiteral("Entradas"), QStringLiteral("ENTRADA")},
                            {QStringLiteral("Saidas"), QStringLiteral("SAIDA")}},
                           150);
    // The second text of each pair is what setStatus stores and the filter receives. Masculine and
    // feminine forms, such as RECEBIDO and RECEBIDA, are separate choices.
    m_filtroStatus = escolha(corpo, QStringLiteral("filtroStatusResumo"),
                             {{QStringLiteral("Todos"), QStringLiteral("TODOS")},
                              {QStringLiteral("Pendente"), QStringLiteral("PENDENTE")},
                              {QStringLiteral("Pago"), QStringLiteral("PAGO")},
                              {QStringLiteral("Recebido"), QStringLiteral("RECEBIDO")},
                              {QStringLiteral("Recebida"), QStringLiteral("RECEBIDA")},
                              {QStringLiteral("Finalizada"), QStringLiteral("FINALIZADA")},
                              {QStringLiteral("Cancelado"), QStringLiteral("CANCELADO")},
                              {QStringLiteral("Cancelada"), QStringLiteral("CANCELADA")}},
                             170);
    m_sincronizar =
        new QPushButton(MaterialIcon::icon(QStringLiteral("sync"), Qt::white), QStringLiteral("Sincronizar"), corpo);
    m_sincronizar->setObjectName(QStringLiteral("sincronizarLancamentos"));
    Theme::markPrimary(m_sincronizar);
    auto* barra = new PageToolbar(this,
                                  {.nome = QStringLiteral("Resumo"),
                                   .dicaAjuda = QStringLiteral("Tutorial do resumo financeiro"),
                                   .passos = &FinanceiroPage::tutorial,
                                   .tituloTutorial = QStringLiteral("Como ler o resumo financeiro"),
                                   .chaveTutorial = QStringLiteral("resumo_financeiro"),
                                   .atualizar = [this] { carregarTudo(); }},
                                  corpo);
    barra->setObjectName(QStringLiteral("filtrosResumo"));
    // The search keeps a useful width on the line before the filters leave it.
    barra->setPrincipal(m_busca, 370);
    // The casts give the braced list a single element type; combo boxes and a button together
    // would not let the compiler deduce one.
    for (QWidget* w : {static_cast<QWidget*>(m_filtroTipo), static_cast<QWidget*>(m_filtroStatus),
                       static_cast<QWidget*>(m_sincronizar)})
        barra->adicionar(w);
    return barra;
}

QStackedWidget* FinanceiroPage::montarResultado(QWidget* corpo)
{
    m_resultado = new QStackedWidget(corpo);
    // The loading page has to be added first, because redesenhar selects it by index 0. The other
    // two pages are selected by pointer.
    m_resultado->addWidget(PageParts::loadingPage(m_resultado));
    m_vazio = new QLabel(QStringLiteral("Nenhum lancamento financeiro encontrado."), m_resultado);
    m_vazio->setObjectName(QStringLiteral("semLancamentos"));
    m_vazio->setAlignment(Qt::AlignCenter);
    m_vazio->setMinimumHeight(120);
    m_vazio->setStyleSheet(QStringLiteral("color: #64748B; font-size: 13pt;"));
    m_resultado->addWidget(m_vazio);
    m_lista = new QFrame(m_resultado);
    m_lista->setObjectName(QStringLiteral("listaLancamentos"));
    m_lista->setStyleSheet(
        QStringLiteral("#listaLancamentos { background: white; border: 1px solid #E2E8F0; border-radius: 12px; }"));
    auto* listaLayout = new QVBoxLayout(m_lista);
    listaLayout->setContentsMargins(0, 4, 0, 4);
    m_modelo = new ModeloResumo(this);
    m_listaView = new QListView(m_lista);
    m_listaView->setObjectName(QStringLiteral("linhasLancamentos"));
    m_listaView->setModel(m_modelo);
    // The view takes ownership of neither the model nor the delegate, so both have the page as
    // parent and are freed with it.
    m_listaView->setItemDelegate(new DelegadoResumo(this));
    // Lets the view measure one row and reuse the size, which holds as long as the delegate draws
    // every row at the same height; redesenhar relies on that too when it sizes the view.
    m_listaView->setUniformItemSizes(true);
    m_listaView->setSelectionMode(QAbstractItemView::NoSelection);
    m_listaView->setFrameShape(QFrame::NoFrame);
    m_listaView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // redesenhar makes the view as tall as all its rows, so it has nothing to scroll itself; the
    // page's scrolling body moves it.
    m_listaView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listaView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    listaLayout->addWidget(m_listaView);
    m_resultado->addWidget(m_lista);
    return m_resultado;
}

int FinanceiroPage::cartoesPorLinha() const
{
    return m_cartoes->colunas();
}

void FinanceiroPage::aplicarPeriodo(const QString& periodo)
{
    // The period and its interval are both set before periodoMudou, which reads the two through
    // faixaPedida.
    m_periodo = periodo;
    m_intervalo = F::aplicarPeriodo(periodo, FinanceiroUi::hoje(), m_intervalo);
    periodoMudou();
}

std::optional<F::Intervalo> FinanceiroPage::faixaPedida() const
{
    if (m_periodo == QLatin1String("TODOS"))
        return std::nullopt;
    return m_intervalo;
}

void FinanceiroPage::periodoMudou()
{
    const auto pedida = faixaPedida();
    const bool coberta =
        m_lido &&
        (!m_faixaLida || (pedida && m_faixaLida->inicio <= pedida->inicio && pedida->fim <= m_faixaLida->fim));
    if (coberta)
        redesenhar();
    else
        carregarTudo();
}

// Callers other than the combo box may use this and setStatus too: redesenhar moves the combo box
// to the stored value.
void FinanceiroPage::setTipo(const QString& tipo)
{
    m_tipo = tipo;
    redesenhar();
}

void FinanceiroPage::setStatus(const QString& status)
{
    m_status = status;
    redesenhar();
}

QCoro::Task<void> FinanceiroPage::escolherLimite(bool inicio)
{
    QPointer<FinanceiroPage> self(this);
    const auto intervalo = co_await FinanceiroUi::escolherLimite(this, m_intervalo, inicio);
    // The page may have been closed while the choice was pending, and an empty answer means no
    // date was chosen; either way period and dates stay as they were.
    if (!self || !intervalo)
        co_return;
    m_periodo = QStringLiteral("PERSONALIZADO");
    m_intervalo = *intervalo;
    periodoMudou();
}

// Looks up the entry's person, with the client taking precedence over the supplier. An id whose
// name is not in the loaded lists gives "Sem cliente" or "Sem fornecedor", while "Sem pessoa"
// means that the entry has neither id. The name maps must be filled before this is called, as
// carregarTudo does.
QString FinanceiroPage::nomePessoa(const QJsonObject& e) const
{
    const QString cliente = textoCampo(e, "cliente_id", FormatoNumero::Exato);
    if (!cliente.isEmpty()) {
        const QString n = m_clientes.value(cliente);
        return n.isEmpty() ? QStringLiteral("Sem cliente") : n;
    }
    const QString fornecedor = textoCampo(e, "fornecedor_id", FormatoNumero::Exato);
    if (!fornecedor.isEmpty()) {
        const QString n = m_fornecedores.value(fornecedor);
        return n.isEmpty() ? QStringLiteral("Sem fornecedor") : n;
    }
    return QStringLiteral("Sem pessoa");
}

// Returns positions in m_preparadas, not entries. The same positions hold for m_lancamentos,
// because the two lists are filled in step. The search text is trimmed, so a field with only
// spaces filters like an empty one.
QList<int> FinanceiroPage::filtrados() const
{
    F::FiltroResumo f;
    f.tipo = m_tipo;
    f.status = m_status;
    f.periodo = m_periodo;
    f.intervalo = m_intervalo;
    f.busca = m_busca->text().trimmed().toLower();
    return F::filtrarResumo(m_preparadas, f);
}

// Filters afresh on each call, with the same inputs that redesenhar uses for the cards, so both
// give the same figures.
F::TotaisResumo FinanceiroPage::totais() const
{
    return F::totaisResumo(m_preparadas, filtrados());
}

void FinanceiroPage::redesenhar()
{
    // findData answers -1 for a value that is not in the list; max turns that into 0, the first
    // item, instead of leaving the combo box blank.
    m_filtroPeriodo->setCurrentIndex(std::max(0, m_filtroPeriodo->findData(m_periodo)));
    m_filtroTipo->setCurrentIndex(std::max(0, m_filtroTipo->findData(m_tipo)));
    m_filtroStatus->setCurrentIndex(std::max(0, m_filtroStatus->findData(m_status)));
    m_de->setText(QStringLiteral("De ") + DataBr::texto(m_intervalo.inicio, F::kSemData));
    m_ate->setText(QStringLiteral("Ate ") + DataBr::texto(m_intervalo.fim, F::kSemData));
    // The same conditions guard sincronizarLancamentos, so the button cannot offer a rebuild that
    // would return at once.
    m_sincronizar->setEnabled(!m_carregando && !m_sincronizando);
    const QList<int> linhas = filtrados();
    const F::TotaisResumo t = F::totaisResumo(m_preparadas, linhas);
    // Same order as the cards in montarCartoes: index 3, for example, is the balance and lands on
    // "Saldo". The loop runs to the number of cards, so this array must not be shorter than that.
    const double valores[] = {t.entradas, t.saidas, t.taxas, t.saldo(), t.aReceber, t.aPagar, t.previsto()};
    for (int i = 0; i < m_valores.size(); ++i)
        m_valores[i]->setText(NumeroBr::moeda(valores[i]));
    // Only the list gives way to the loading page. The cards above have already been set, and
    // during a reload they go on showing totals of the entries from the previous load.
    if (m_carregando) {
        m_resultado->setCurrentIndex(0);
        return;
    }
    if (linhas.isEmpty()) {
        m_resultado->setCurrentWidget(m_vazio);
        return;
    }
    // Rows are drawn, not built: only what is on screen costs anything, however long the list.
    m_modelo->definir(linhas);
    // The height grows with the row count, so 40 rows make the view 40 times kAlturaLinha tall.
    // This product is right only while each row has exactly that height.
    m_listaView->setFixedHeight(int(linhas.size()) * DelegadoResumo::kAlturaLinha);
    m_resultado->setCurrentWidget(m_lista);
}

FinanceiroPage::LinhaResumo FinanceiroPage::linhaResumo(const QJsonObject& e) const
{
    LinhaResumo l;
    l.entrada = textoCampo(e, "tipo", FormatoNumero::Exato) == QLatin1String("ENTRADA");
    // A readable date is split into a padded day and month with year: 5 March 2024 gives "05" and
    // "03/2024". Without one the day is "--" and mesAno stays empty.
    const auto data = DataBr::lerComTransporte(e.value(QStringLiteral("data_lancamento")));
    if (data) {
        l.dia = QStringLiteral("%1").arg(data->day(), 2, 10, QLatin1Char('0'));
        l.mesAno = QStringLiteral("%1/%2").arg(data->month(), 2, 10, QLatin1Char('0')).arg(data->year());
    } else {
        l.dia = QStringLiteral("--");
    }
    l.titulo = F::descricaoAmigavel(e);
    l.subtitulo = F::origemLabel(textoCampo(e, "origem", FormatoNumero::Exato)) + QStringLiteral(" - ") +
                  nomePessoa(e) + QStringLiteral(" - ") + textoCampo(e, "status", FormatoNumero::Exato);
    l.valor = NumeroBr::moeda(F::valor(e.value(QStringLiteral("valor"))));
    const double pagoOuTotal = F::valorPagoOuTotal(e);
    // Card fees are looked up for incoming entries only; an outgoing one gets 0 and therefore
    // never shows the fee prefix.
    const double taxa = l.entrada ? F::taxaCartao(e, pagoOuTotal, m_formas) : 0;
    // A settled entry shows what was paid, any other shows what is still pending.
    l.segunda = F::statusQuitado(e) ? QStringLiteral("Pago: ") + NumeroBr::moeda(pagoOuTotal)
                                    : QStringLiteral("Pendente: ") + NumeroBr::moeda(F::valorPendente(e));
    l.comTaxa = taxa > 0;
    // The fee goes in front of the text built just above, so this has to come after it. A settled
    // entry with a fee reads "Taxa: ...  |  Pago: ...".
    if (l.comTaxa)
        l.segunda = QStringLiteral("Taxa: ") + NumeroBr::moeda(taxa) + QStringLiteral("  |  ") + l.segunda;
    return l;
}

QCoro::Task<void> FinanceiroPage::carregarTudo()
{
    QPointer<FinanceiroPage> self(this);
    // Marks this call as the current load. A later call takes over that role, and the check after
    // the awaits then drops this one's result.
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    // Captured before the awaits, because the user can change the period while the read runs. The
    // rows are then checked against, and m_faixaLida records, the range that was really requested.
    const std::optional<F::Intervalo> faixa = faixaPedida();
    m_carregando = true;
    redesenhar();
    // Results go into locals first, so a load that fails or is overtaken leaves the data on screen
    // untouched.
    QString empresa, erro;
    ResumoFinanceiroService::Resumo lido;
    try {
        empresa = co_await FinanceiroService::empresaDoUsuario(QStringLiteral("Empresa do usuario nao encontrada."));
        lido = co_await ResumoFinanceiroService::lerResumo(empresa, faixa);
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    // An overtaken load leaves without clearing m_carregando and without the signal; the newer
    // load is still running and does both when it ends.
    if (!self || !carga.atual())
        co_return;
    m_carregando = false;
    // On failure the earlier entries, names and m_faixaLida all stay, so coverage is still judged
    // by the last load that succeeded.
    if (erro.isEmpty()) {
        m_empresaId = empresa;
        m_lido = true;
        m_faixaLida = faixa;
        // The name maps and payment methods are replaced before the loop below, since
        // prepararEntrada and nomePessoa read them for each entry.
        m_clientes = nomes(lido.clientes);
        m_fornecedores = nomes(lido.fornecedores);
        m_contas = nomes(lido.contas);
        m_formas.clear();
        for (const auto& v : lido.formasPagamento)
            m_formas.insert(v.toObject().value(QStringLiteral("id")).toString(), v.toObject());
        // Each entry's date, amounts and searched text once per load; the entries past the period's ends,
        // read for the merge only, stay out.
        m_lancamentos = {};
        m_preparadas.clear();
        const QTimeZone fuso = FusoEmpresa::peloNome(lido.fusoHorario);
        FusoEmpresa::definir(fuso);
        for (const auto& v : F::mesclarVendas(lido.lancamentos, lido.vendas, fuso)) {
            const QJsonObject e = v.toObject();
            F::EntradaResumo r = F::prepararEntrada(e, m_formas);
            if (faixa && (!r.data || *r.data < faixa->inicio || *r.data > faixa->fim))
                continue;
            // An account that is absent or unknown becomes "Sem conta" in the searched text, so
            // typing that finds those entries.
            const QString conta = m_contas.value(textoCampo(e, "conta_id", FormatoNumero::Exato));
            r.busca = F::textoBusca(e, nomePessoa(e), conta.isEmpty() ? QStringLiteral("Sem conta") : conta);
            // Both appends come after the skip above, so that index i means the same entry in the
            // two lists; adding to only one would make filtrados point at the wrong rows.
            m_lancamentos.append(v);
            m_preparadas.append(std::move(r));
        }
    } else {
        MessageBar::show(QStringLiteral("Erro ao carregar resumo financeiro: ") + erro);
    }
    // The redraw comes before the signal, so listeners find totals and rows up to date. The signal
    // is also sent after a failed load: it means finished, not succeeded.
    redesenhar();
    emit carregamentoConcluido();
}

QCoro::Task<void> FinanceiroPage::sincronizarLancamentos()
{
    QPointer<FinanceiroPage> self(this);
    // m_empresaId stays empty until a load has succeeded, so nothing can be rebuilt before that.
    // The flags stop a second run, or one started in the middle of a load.
    if (m_empresaId.isEmpty() || m_sincronizando || m_carregando)
        co_return;
    m_sincronizando = true;
    redesenhar();
    try {
        co_await ResumoFinanceiroService::sincronizarLancamentos(m_empresaId);
        MessageBar::show(QStringLiteral("Lancamentos sincronizados com sucesso."));
        if (self) {
            // Cleared before the reload so that its redraws see the rebuild as over. carregarTudo
            // sets m_carregando before its first await, so no second rebuild can slip in between.
            m_sincronizando = false;
            co_await carregarTudo();
        }
    } catch (const std::exception& e) {
        // Reports a failed rebuild; read errors of the reload are caught inside carregarTudo and
        // shown with its own message.
        MessageBar::show(QStringLiteral("Erro ao sincronizar lancamentos: ") + PageParts::errorText(e));
    }
    // After a failure, this is what clears the flag and enables the button again.
    if (self) {
        m_sincronizando = false;
        redesenhar();
    }
}

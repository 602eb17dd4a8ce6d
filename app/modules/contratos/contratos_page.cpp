/*
 * Shows a company's contracts, templates and alerts in three tabs and runs the actions on them.
 * carregarTudo is the hub: it asks the server to process the contracts, reads six tables, stores
 * them in the page's arrays and has montarListas refresh the models and template cards. Actions
 * that change data through this page, such as a status change or an accepted dialog, end by
 * loading again rather than patching the arrays. The work runs in coroutines, so the page can be
 * destroyed at a co_await; that is why a QPointer to it is tested before members are used again.
 */
#include "contratos_page.h"

#include "backend/supabase_client.h"
#include "contratos/core/contrato_pdf.h"
#include "contratos/core/contratos_regras.h"
#include "contratos_dialogs.h"
#include "contratos_lista.h"
#include "core/auth_service.h"
#include "core/documento_assinatura_service.h"
#include "core/escrita_confirmada.h"
#include "core/leituras.h"
#include "core/texto_json.h"
#include "pages/pdf_document_preview_page.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/theme_buttons.h"
#include "widgets/app_tutorial.h"
#include "widgets/assinatura_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/sync_reload.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ContratosRegras;

namespace {

// Shared by the toolbar, which gets the function's address, and by novoContrato, which calls it,
// so both show the same steps. The first step states the rule novoContrato enforces: no contract
// without an active template.
QList<AppTutorialStep> passosTutorial()
{
    return {
        {QStringLiteral("Modelo primeiro"),
         QStringLiteral(
             "Antes de criar contratos, cadastre um \"modelo\" ativo na outra aba (texto padrão, cláusulas). "
             "O contrato usa esse modelo."),
         QStringLiteral("description_outlined"),
         {}},
        {QStringLiteral("Cliente e valor"),
         QStringLiteral("No novo contrato, escolha o cliente, o modelo e informe o valor recorrente que será cobrado."),
         QStringLiteral("person_outline"),
         {}},
        {QStringLiteral("Periodicidade e vigência"),
         QStringLiteral("Defina se a cobrança é mensal, trimestral etc., e as datas de início e fim."),
         QStringLiteral("event_repeat"),
         {}},
        {QStringLiteral("Cobranças automáticas"),
         QStringLiteral("O app gera as contas a receber e as visitas na agenda conforme a periodicidade. Use "
                        "\"Processar agora\" para forçar a geração do período atual."),
         QStringLiteral("autorenew"),
         {}},
    };
}

void mensagem(const QString& texto, bool erro = false)
{
    if (erro)
        MessageBar::showError(texto);
    else
        MessageBar::show(texto);
}

// The look of the template and alert cards, set once on their list.
QString estiloLista()
{
    // The card rule goes by object name, so only frames still named cartaoContrato get the white
    // box; labels and layout holders inside stay transparent.
    return QStringLiteral(
        "* { background: transparent; }"
        " QFrame#cartaoContrato { background: white; border: 1px solid #E7ECF3; border-radius: 12px; }");
}

// Builds an empty card and hands back its row layout through the second parameter, which must not
// be null. The caller fills the layout; the frame belongs to the given parent.
QFrame* cartao(QWidget* parent, QHBoxLayout** layout)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QStringLiteral("cartaoContrato"));
    auto* l = new QHBoxLayout(f);
    l->setContentsMargins(14, 12, 10, 12);
    l->setSpacing(12);
    *layout = l;
    return f;
}

// A card with just a muted text, for an empty list. It reuses cartao but takes its own object
// name, so each empty state can be found by name.
QWidget* vazio(const QString& texto, const QString& nome, QWidget* parent)
{
    QHBoxLayout* l = nullptr;
    QFrame* f = cartao(parent, &l);
    f->setObjectName(nome);
    // Renaming the frame takes it out of reach of the cartaoContrato rule in estiloLista, so the
    // same look is set here under the new name.
    f->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: white; border: 1px solid #E7ECF3; border-radius: 12px; }").arg(nome));
    l->addWidget(PageParts::label(texto, 10.5, QFont::Normal, Theme::mutedText, f));
    return f;
}

// A tab's content: the buttons row (may be null) above the body.
QWidget* aba(QWidget* parent, QWidget* botoes, QWidget* corpo)
{
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 12, 0, 0);
    l->setSpacing(10);
    if (botoes) {
        // The parts may arrive without a parent, as those from listaRolavel and listaPintada do;
        // from here on the tab owns them.
        botoes->setParent(w);
        l->addWidget(botoes);
    }
    corpo->setParent(w);
    // The stretch of 1 gives the body all the height the buttons row leaves.
    l->addWidget(corpo, 1);
    return w;
}

// A list of a few card widgets that scrolls up and down only; long texts wrap.
QScrollArea* listaRolavel(QVBoxLayout** lista)
{
    // Created without a parent; aba adopts it. The layout returned through the parameter is where
    // montarListas puts the template cards.
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width. Without this it would keep its own size, and with the
    // sideways bar off the cut part could not be reached.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* corpo = new QWidget(area);
    corpo->setStyleSheet(estiloLista());
    *lista = new QVBoxLayout(corpo);
    (*lista)->setContentsMargins(0, 0, 6, 0);
    (*lista)->setSpacing(8);
    area->setWidget(corpo);
    return area;
}

// A tab's body of painted cards: the empty card when there are none, else the list.
QStackedWidget* listaPintada(const QString& textoVazio, const QString& nomeVazio, const QString& nomeLista,
                             QAbstractItemModel* modelo, CartoesListView** lista)
{
    // The page order is a contract with montarListas: index 0 is the empty card, index 1 the list.
    // The stack has no parent until aba adopts it, and the model stays owned by whoever created
    // it.
    auto* corpo = new QStackedWidget;
    auto* semItens = new QWidget(corpo);
    auto* l = new QVBoxLayout(semItens);
    l->setContentsMargins(0, 0, 6, 0);
    l->addWidget(vazio(textoVazio, nomeVazio, semItens));
    // Keeps the empty card at the top instead of letting it fill the tab.
    l->addStretch(1);
    corpo->addWidget(semItens);
    *lista = new CartoesListView(corpo);
    (*lista)->setObjectName(nomeLista);
    (*lista)->setModel(modelo);
    corpo->addWidget(*lista);
    return corpo;
}

// Empties a layout and disposes of its widgets, leaving the layout itself ready to be filled
// again.
void limpar(QVBoxLayout* l)
{
    // takeAt(0) moves the remaining items down, so asking for index 0 until it gives null visits
    // them all.
    while (QLayoutItem* item = l->takeAt(0)) {
        // A stretch has no widget, only the item to delete. Widgets go through deleteLater because
        // one may still be handling the click that led to this rebuild.
        if (QWidget* w = item->widget())
            w->deleteLater();
        // takeAt hands over ownership of the item, and deleting it does not delete its widget.
        delete item;
    }
}

QPushButton* botao(const QString& texto, const QString& icone, const QString& nome, bool primario, QWidget* parent)
{
    // The icon is drawn white on a primary button and in the theme's primary colour on an outlined
    // one, to stand out from the background each style has.
    auto* b = new QPushButton(MaterialIcon::icon(icone, primario ? QColor(Qt::white) : Theme::primary), texto, parent);
    b->setObjectName(nome);
    b->setMinimumHeight(38);
    if (primario)
        Theme::markPrimary(b);
    else
        Theme::markOutlined(b);
    return b;
}

// Tells a missing contact field from one with text: null or absent gives nullopt, while an empty
// string in the record is passed on as a value.
std::optional<QString> contato(const QJsonObject& cliente, const char* campo)
{
    const QJsonValue v = cliente.value(QLatin1String(campo));
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    return textoDe(v);
}

} // namespace

// Builds the whole page once; later loads only change the models, the template cards and the
// visible stack pages.
ContratosPage::ContratosPage(QWidget* parent) : QWidget(parent)
{
    // Registers the full reload as the callback SyncReload uses for this page.
    SyncReload::install(this, [this] { carregarTudo(); });
    setObjectName(QStringLiteral("contratosPage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 16);
    m_stack = new QStackedWidget(this);
    // Added first, so the loading page is index 0 and the tabs, added at the end, are index 1;
    // mostrarEstado counts on this order.
    m_stack->addWidget(PageParts::loadingPage(m_stack));
    m_abas = new QTabWidget(m_stack);
    m_abas->setObjectName(QStringLiteral("abasContratos"));
    m_abas->setDocumentMode(true);

    auto* processar = botao(QStringLiteral("Processar agora"), QStringLiteral("autorenew"),
                            QStringLiteral("processarAgora"), false, this);
    auto* novo =
        botao(QStringLiteral("Novo contrato"), QStringLiteral("add"), QStringLiteral("novoContrato"), true, this);
    auto* botoesContratos = new PageToolbar(this,
                                            {.nome = QStringLiteral("Contratos"),
                                             .dicaAjuda = QStringLiteral("Tutorial de contratos"),
                                             .passos = &passosTutorial,
                                             .tituloTutorial = QStringLiteral("Como criar um contrato recorrente"),
                                             .chaveTutorial = QStringLiteral("contratos_recorrentes"),
                                             .tutorialAoMostrar = false},
                                            this);
    botoesContratos->adicionar(processar);
    botoesContratos->adicionar(novo);
    // setModel does not take ownership, so the model is given the page as parent. The pointer is
    // kept because montarListas fills it and the menu handler reads cards from it.
    m_modeloContratos = new ContratosListaModel(this);
    m_contratosCorpo = listaPintada(QStringLiteral("Nenhum contrato."), QStringLiteral("semContratos"),
                                    QStringLiteral("listaContratos"), m_modeloContratos, &m_listaContratos);
    // The view does not own its delegate either; making the list its parent ties their lifetimes.
    m_listaContratos->setItemDelegate(new ContratosDelegate(m_listaContratos));
    m_abas->addTab(aba(m_abas, botoesContratos, m_contratosCorpo), QStringLiteral("Contratos"));

    auto* novoModelo =
        botao(QStringLiteral("Novo modelo"), QStringLiteral("add"), QStringLiteral("novoModelo"), true, this);
    auto* botoesModelos = new PageToolbar(this, {.nome = QStringLiteral("Modelos")}, this);
    botoesModelos->adicionar(novoModelo);
    // The template tab uses real widgets in a scroll area, not a painted list, so montarListas
    // rebuilds its cards on each successful load.
    m_abas->addTab(aba(m_abas, botoesModelos, listaRolavel(&m_listaModelos)), QStringLiteral("Modelos"));
    m_modeloAlertas = new AlertasListaModel(this);
    m_alertasCorpo = listaPintada(QStringLiteral("Nenhum alerta pendente."), QStringLiteral("semAlertas"),
                                  QStringLiteral("listaAlertas"), m_modeloAlertas, &m_listaAlertas);
    m_listaAlertas->setItemDelegate(new AlertasDelegate(m_listaAlertas));
    // Alerts have no buttons row, hence the null.
    m_abas->addTab(aba(m_abas, nullptr, m_alertasCorpo), QStringLiteral("Alertas"));
    m_stack->addWidget(m_abas);
    root->addWidget(m_stack, 1);

    connect(processar, &QPushButton::clicked, this, [this] { processarAgora(); });
    connect(novo, &QPushButton::clicked, this, [this] { novoContrato(); });
    connect(novoModelo, &QPushButton::clicked, this, [this] { abrirModelo(); });
    // Serves both the action button and the menu request, so either way the same menu opens. The
    // contract is looked up by row at that moment, and the menu then keeps its own copy.
    auto menuContrato = [this](const QModelIndex& idx, QPoint onde) {
        QMenu* menu = menuDoContrato(m_modeloContratos->cartao(idx.row()).contrato, this);
        // The menu's parent is the page, so without this flag each opened menu would stay in
        // memory until the page goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        PageParts::popupNaJanela(menu, onde);
    };
    connect(m_listaContratos, &CartoesListView::acaoPedida, this, menuContrato);
    connect(m_listaContratos, &CartoesListView::menuPedido, this, menuContrato);
    // Only the action signal is connected here: an alert has a single action, resolving it, and no
    // menu.
    connect(m_listaAlertas, &CartoesListView::acaoPedida, this,
            [this](const QModelIndex& idx) { resolverAlerta(m_modeloAlertas->alerta(idx.row())); });
    mostrarEstado();
    // The first load waits for the event loop, so whoever creates the page can connect to its
    // signals before anything is emitted.
    QTimer::singleShot(0, this, [this] { carregarTudo(); });
}

void ContratosPage::mostrarEstado()
{
    m_stack->setCurrentIndex(m_carregando ? 0 : 1);
}

// Loads everything and replaces the page's data in one go. Results stay in locals until the last
// co_await is over, so a failed or outdated load never leaves the arrays half changed.
QCoro::Task<void> ContratosPage::carregarTudo()
{
    QPointer<ContratosPage> self(this);
    // Registers this load with the counter; carga.atual() later tells whether its result may still
    // be applied.
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    // A hidden page reloads without switching to the loading page. The very first load shows it
    // regardless, as m_carregando starts out true.
    if (isVisible()) {
        m_carregando = true;
        mostrarEstado();
    }
    QString erro;
    QString empresa;
    QList<QJsonArray> listas;
    try {
        empresa = co_await AuthService().getEmpresaIdUsuarioLogado();
        // Thrown inside the try, so a missing company is reported through the same path as a
        // failed read.
        if (empresa.isEmpty())
            throw std::runtime_error("Empresa nao identificada.");
        auto& client = sb::SupabaseClient::instance();
        const QJsonObject params{{QStringLiteral("p_empresa_id"), empresa}};
        // The inner try keeps a failed processing apart from the reads. It runs before them so
        // that the alerts and contracts read below include what it has just changed.
        try {
            co_await client.rpc(QStringLiteral("processar_contratos_recorrentes"), params);
        } catch (const std::exception&) {
            // The lists load all the same.
        }
        std::vector<QCoro::Task<QJsonArray>> leituras;
        // Common start of the six reads: the chosen columns, limited to this company. Filters and
        // order are added by each caller.
        auto ler = [&](const QString& tabela, const QString& colunas) {
            auto q = client.from(tabela);
            q.select(colunas).eq(QStringLiteral("empresa_id"), empresa);
            return q;
        };
        // The order of these push_back calls fixes the positions read back below: 0 templates, 1
        // contracts, 2 customers, 3 alerts, 4 employees, 5 services. A read inserted in the middle
        // would shift the later ones into the wrong arrays.
        leituras.push_back(
            ler(QStringLiteral("contrato_modelos"), QStringLiteral("*")).order(QStringLiteral("nome"), true).execute());
        leituras.push_back(
            ler(QStringLiteral("contratos"), QStringLiteral("*")).order(QStringLiteral("created_at"), false).execute());
        // Only active customers are read, so a contract of an inactive one finds no match in
        // clientePorId.
        leituras.push_back(
            ler(QStringLiteral("clientes"), QStringLiteral("id,nome,cpf_cnpj,telefone,email,logradouro,numero,bairro,"
                                                           "cidade,uf"))
                .eq(QStringLiteral("ativo"), true)
                .order(QStringLiteral("nome"), true)
                .execute());
        // Resolved alerts are filtered out here, which is how an alert leaves the list after
        // resolverAlerta reloads.
        leituras.push_back(ler(QStringLiteral("contrato_alertas"), QStringLiteral("*"))
                               .eq(QStringLiteral("resolvido"), false)
                               .order(QStringLiteral("created_at"), false)
                               .execute());
        leituras.push_back(ler(QStringLiteral("empresa_usuarios"), QStringLiteral("id,nome"))
                               .eq(QStringLiteral("ativo"), true)
                               .eq(QStringLiteral("status"), QStringLiteral("ATIVO"))
                               .order(QStringLiteral("nome"), true)
                               .execute());
        leituras.push_back(ler(QStringLiteral("servicos"), QStringLiteral("id,nome"))
                               .eq(QStringLiteral("ativo"), true)
                               .order(QStringLiteral("nome"), true)
                               .execute());
        listas = co_await Leituras::todas(std::move(leituras));
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    // The page may be gone, or a newer load may have started. An outdated load leaves without
    // touching m_carregando or emitting the signal, since the current one will do both.
    if (!self || !carga.atual())
        co_return;
    m_carregando = false;
    // On failure the previous lists stay in place and on screen; only the message tells of the
    // error.
    if (!erro.isEmpty()) {
        mensagem(QStringLiteral("Erro ao carregar contratos: ") + erro, true);
    } else {
        m_empresaId = empresa;
        // value() yields an empty array for a position that does not exist, where at() would fail.
        m_modelos = listas.value(0);
        m_contratos = listas.value(1);
        m_clientes = listas.value(2);
        m_alertas = listas.value(3);
        m_funcionarios = listas.value(4);
        m_servicos = listas.value(5);
        montarListas();
    }
    mostrarEstado();
    // Emitted after a failed load too, so it means that loading has ended, not that it succeeded.
    emit carregamentoConcluido();
}

// Both ids are turned into text before they are compared. With no match the result is an empty
// object, which callers have to accept.
QJsonObject ContratosPage::clientePorId(const QJsonValue& id) const
{
    const QString alvo = textoDe(id);
    for (const QJsonValue& v : m_clientes)
        if (textoDe(v.toObject().value(QStringLiteral("id"))) == alvo)
            return v.toObject();
    return {};
}

// Builds a new menu for one contract. The handlers capture the contract by value, so a reload
// while the menu is open does not affect them.
QMenu* ContratosPage::menuDoContrato(const QJsonObject& c, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("menuContrato"));
    menu->addAction(MaterialIcon::icon(QStringLiteral("picture_as_pdf")), QStringLiteral("Pré-visualizar PDF"), this,
                    [this, c] { previsualizarPdf(c); });
    menu->addAction(MaterialIcon::icon(QStringLiteral("event_repeat")), QStringLiteral("Programar visitas"), this,
                    [this, c] { configurarVisitas(c); });
    // Signing is offered only for the statuses podeAssinar accepts.
    if (podeAssinar(textoDe(c.value(QStringLiteral("status")))))
        menu->addAction(MaterialIcon::icon(QStringLiteral("draw")), QStringLiteral("Assinar"), this,
                        [this, c] { assinar(c); });
    menu->addSeparator();
    // A disabled entry that serves as the heading of the status choices below it.
    menu->addAction(QStringLiteral("Mudar status"))->setEnabled(false);
    const QString atual = textoDe(c.value(QStringLiteral("status")));
    // The current status gets the filled radio icon. It stays clickable, and choosing it writes
    // the same value again and reloads.
    for (const QString& s : kStatus)
        menu->addAction(MaterialIcon::icon(s == atual ? QStringLiteral("radio_button_checked")
                                                      : QStringLiteral("radio_button_unchecked")),
                        rotuloStatus(s), this, [this, c, s] { mudarStatus(c, s); });
    return menu;
}

// Brings the three tabs in line with the arrays carregarTudo has just set. Contracts and alerts go
// through their models, while the template cards are made anew.
void ContratosPage::montarListas()
{
    limpar(m_listaModelos);
    m_modeloContratos->setContratos(m_contratos, m_clientes);
    // Index 0 is the empty card and 1 the list, as listaPintada added them.
    m_contratosCorpo->setCurrentIndex(m_contratos.isEmpty() ? 0 : 1);
    m_modeloAlertas->setAlertas(m_alertas);
    m_alertasCorpo->setCurrentIndex(m_alertas.isEmpty() ? 0 : 1);

    // The layout's own widget becomes the parent of the cards, so the style set on it in
    // listaRolavel reaches them.
    QWidget* pai = m_listaModelos->parentWidget();
    if (m_modelos.isEmpty())
        m_listaModelos->addWidget(vazio(QStringLiteral("Nenhum modelo."), QStringLiteral("semModelos"), pai));
    for (const QJsonValue& v : m_modelos) {
        const QJsonObject m = v.toObject();
        QHBoxLayout* l = nullptr;
        QFrame* f = cartao(pai, &l);
        auto* textos = new QVBoxLayout;
        textos->addWidget(PageParts::label(textoDe(m.value(QStringLiteral("nome"))), 12, QFont::Bold, QColor(), f));
        textos->addWidget(PageParts::label(textoDe(m.value(QStringLiteral("titulo"))) + QStringLiteral(" • versao ") +
                                               textoDe(m.value(QStringLiteral("versao"))),
                                           10, QFont::Normal, Theme::mutedText, f));
        l->addLayout(textos, 1);
        auto* editar = PageParts::iconButton(QStringLiteral("edit_outlined"), QStringLiteral("Editar"),
                                             QStringLiteral("editarModelo"), f);
        // The template is captured by value: the button opens the record its card was built from.
        connect(editar, &QToolButton::clicked, this, [this, m] { abrirModelo(m); });
        l->addWidget(editar);
        m_listaModelos->addWidget(f);
    }
    // Pushes the cards to the top. limpar removes this stretch with the rest, so stretches do not
    // pile up over reloads.
    m_listaModelos->addStretch(1);
}

// Writes the status, processes the contracts if it became ATIVO, then reloads. The parameters are
// taken by value because the coroutine outlives the menu handler that started it.
QCoro::Task<void> ContratosPage::mudarStatus(QJsonObject contrato, QString status)
{
    QPointer<ContratosPage> self(this);
    const QJsonObject valores{{QStringLiteral("status"), status}};
    // Built before the first co_await, so the later call does not need the page to be alive to
    // know the company.
    const QJsonObject params{{QStringLiteral("p_empresa_id"), m_empresaId}};
    try {
        auto& client = sb::SupabaseClient::instance();
        auto escrita = client.from(QStringLiteral("contratos"));
        escrita.update(valores).eq(QStringLiteral("id"), textoDe(contrato.value(QStringLiteral("id"))));
        co_await EscritaConfirmada::executar(
            escrita, QStringLiteral("Contrato nao encontrado ou sem permissao para altera-lo."));
    } catch (const std::exception& e) {
        // The write failed, so nothing is reloaded; the page is needed only for showing the
        // message.
        if (self)
            mensagem(QStringLiteral("Erro ao alterar status: ") + PageParts::errorText(e), true);
        co_return;
    }
    // The status is written: a processing that fails now is told as such, over the reloaded list.
    QString erroProcessamento;
    // carregarTudo runs the same processing but swallows its failure. Running it here as well is
    // what allows an error right after activation to be reported.
    if (status == QStringLiteral("ATIVO") && !m_empresaId.isEmpty()) {
        try {
            co_await sb::SupabaseClient::instance().rpc(QStringLiteral("processar_contratos_recorrentes"), params);
        } catch (const std::exception& e) {
            erroProcessamento = PageParts::errorText(e);
        }
    }
    if (!self)
        co_return;
    co_await carregarTudo();
    // Shown after the reload, once the list already carries the new status.
    if (self && !erroProcessamento.isEmpty())
        mensagem(QStringLiteral("Erro ao processar contratos: ") + erroProcessamento, true);
}

// Runs the processing on request and shows the server's answer. The reload that follows processes
// once more, but the answer shown is that of the first call.
QCoro::Task<void> ContratosPage::processarAgora()
{
    // The company id is empty until a load has succeeded; a click before that does nothing.
    if (m_empresaId.isEmpty())
        co_return;
    QPointer<ContratosPage> self(this);
    QString resposta;
    const QJsonObject params{{QStringLiteral("p_empresa_id"), m_empresaId}};
    try {
        const QJsonValue r =
            co_await sb::SupabaseClient::instance().rpc(QStringLiteral("processar_contratos_recorrentes"), params);
        resposta = textoDe(r);
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao processar contratos: ") + PageParts::errorText(e), true);
        co_return;
    }
    if (!self)
        co_return;
    co_await carregarTudo();
    if (self)
        mensagem(QStringLiteral("Automacao concluida: ") + resposta);
}

// Marks the alert as resolved and reloads. The card is not removed by hand: it disappears because
// the new read leaves out resolved alerts.
QCoro::Task<void> ContratosPage::resolverAlerta(QJsonObject alerta)
{
    QPointer<ContratosPage> self(this);
    const QJsonObject valores{{QStringLiteral("resolvido"), true}};
    try {
        auto escrita = sb::SupabaseClient::instance().from(QStringLiteral("contrato_alertas"));
        escrita.update(valores).eq(QStringLiteral("id"), textoDe(alerta.value(QStringLiteral("id"))));
        co_await EscritaConfirmada::executar(escrita,
                                             QStringLiteral("Alerta nao encontrado ou sem permissao para altera-lo."));
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao resolver alerta: ") + PageParts::errorText(e), true);
        co_return;
    }
    if (self)
        co_await carregarTudo();
}

// Opens the dialog and waits for it; the caller deletes it once it has read what it needs.
QCoro::Task<int> ContratosPage::mostrar(QDialog* dialog)
{
    // A slot connected to dialogoAberto may delete the dialog, so the pointer is read again
    // through the QPointer after the signal.
    QPointer<QDialog> d(dialog);
    d->open();
    emit dialogoAberto(d);
    co_return co_await DialogWait::finished(d.data());
}

// Without a template the dialog gets nullopt, as from the new-template button; a card's edit
// button passes its record.
QCoro::Task<void> ContratosPage::abrirModelo(std::optional<QJsonObject> modelo)
{
    QPointer<ContratosPage> self(this);
    // The dialog is a child of the page and may be destroyed with it during the wait. The QPointer
    // then turns null and the deleteLater below is skipped.
    QPointer<ModeloContratoDialog> dialog = new ModeloContratoDialog(m_empresaId, std::move(modelo), this);
    const int r = co_await mostrar(dialog);
    if (dialog)
        dialog->deleteLater();
    if (self && r == QDialog::Accepted)
        co_await carregarTudo();
}

// Shows the tutorial step, checks for an active template, then opens the form. The arrays are read
// after the tutorial, so a load that ended meanwhile is taken into account.
QCoro::Task<void> ContratosPage::novoContrato()
{
    QPointer<ContratosPage> self(this);
    co_await showAppTutorial(this, passosTutorial(), QStringLiteral("Como criar um contrato recorrente"),
                             QStringLiteral("contratos_recorrentes"), false);
    if (!self)
        co_return;
    bool temModelo = false;
    for (const QJsonValue& v : m_modelos) {
        // Only a JSON true counts as active; a missing field, null or the text "true" does not.
        const QJsonValue ativo = v.toObject().value(QStringLiteral("ativo"));
        temModelo = temModelo || (ativo.isBool() && ativo.toBool());
    }
    if (!temModelo) {
        mensagem(QStringLiteral("Crie um modelo ativo primeiro."), true);
        co_return;
    }
    QPointer<ContratoFormDialog> dialog = new ContratoFormDialog(m_empresaId, m_clientes, m_modelos, this);
    const int r = co_await mostrar(dialog);
    if (dialog)
        dialog->deleteLater();
    if (self && r == QDialog::Accepted)
        co_await carregarTudo();
}

// Checks that visits can be scheduled, reads the saved setup, opens the dialog and reports its
// outcome after a reload.
QCoro::Task<void> ContratosPage::configurarVisitas(QJsonObject contrato)
{
    QPointer<ContratosPage> self(this);
    // Compared in upper case, so "ativo" passes as well. With an empty status the message reads
    // "sem status" instead of a label.
    const QString status = textoDe(contrato.value(QStringLiteral("status"))).toUpper();
    if (status != QStringLiteral("ATIVO")) {
        mensagem(QStringLiteral("O contrato esta como ") +
                     (status.isEmpty() ? QStringLiteral("sem status") : rotuloStatus(status).toLower()) +
                     QStringLiteral(". Ative o contrato antes de programar as visitas."),
                 true);
        co_return;
    }
    if (m_funcionarios.isEmpty()) {
        mensagem(QStringLiteral("Cadastre um funcionario ativo antes de programar visitas."), true);
        co_return;
    }
    // Stays empty when the contract has no saved setup, and the dialog is opened with that.
    std::optional<QJsonObject> config;
    try {
        auto q = sb::SupabaseClient::instance().from(QStringLiteral("contrato_agenda_config"));
        q.select(QStringLiteral("*")).eq(QStringLiteral("contrato_id"), textoDe(contrato.value(QStringLiteral("id"))));
        config = co_await q.maybeSingle();
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao carregar visitas: ") + PageParts::errorText(e), true);
        co_return;
    }
    if (!self)
        co_return;
    QPointer<VisitasContratoDialog> dialog =
        new VisitasContratoDialog(m_empresaId, contrato, config, m_funcionarios, m_servicos, this);
    const int r = co_await mostrar(dialog);
    QString resposta;
    bool ativa = false;
    if (dialog) {
        // The answer and the active flag are copied before the dialog is released, because the
        // reload below lets the event loop run and delete it.
        resposta = dialog->resposta();
        ativa = dialog->geracaoAtiva();
        dialog->deleteLater();
    }
    if (!self || r != QDialog::Accepted)
        co_return;
    co_await carregarTudo();
    // An inactive schedule is saved too, but gets a fixed text instead of one made from the
    // server's answer.
    if (self)
        mensagem(ativa ? visitasProgramadas(resposta) : QStringLiteral("Programacao de visitas salva como inativa."));
}

// Collects a signature for the contract's id under the document type CONTRATO. A false result ends
// quietly; only an exception gives an error message.
QCoro::Task<void> ContratosPage::assinar(QJsonObject contrato)
{
    QPointer<ContratosPage> self(this);
    try {
        DocumentoAssinaturaService servico(capturaSobre(this));
        const bool salva =
            co_await servico.coletar(textoDe(contrato.value(QStringLiteral("id"))), QStringLiteral("CONTRATO"));
        if (self && salva)
            mensagem(QStringLiteral("Contrato assinado."));
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao assinar: ") + PageParts::errorText(e), true);
    }
}

// Prepares the data and renders it to bytes. It catches nothing, so a failure reaches whoever
// awaits it, and previsualizarPdf turns it into a message.
QCoro::Task<QByteArray> ContratosPage::montarPdf(QJsonObject contrato)
{
    const ContratoPdfEntrada e = co_await ContratoPdf::preparar(
        m_empresaId, contrato, clientePorId(contrato.value(QStringLiteral("cliente_id"))));
    co_return ContratoPdf::montar(e).bytes;
}

QCoro::Task<void> ContratosPage::previsualizarPdf(QJsonObject contrato)
{
    QPointer<ContratosPage> self(this);
    try {
        const QByteArray bytes = co_await montarPdf(contrato);
        // If the user has left the page while the PDF was being built, no preview is opened over
        // whatever is shown now.
        if (!self || !isVisible())
            co_return;
        // Empty if the customer is not among the active ones; the three contacts are then nullopt
        // and the preview still opens.
        const QJsonObject cliente = clientePorId(contrato.value(QStringLiteral("cliente_id")));
        const QString numero = textoDe(contrato.value(QStringLiteral("numero")));
        // The number goes into both the title and the file name: 12 gives "Contrato 12" and
        // "contrato_12.pdf".
        co_await PdfDocumentPreviewPage::open(
            QStringLiteral("Contrato ") + numero, QStringLiteral("contrato_") + numero + QStringLiteral(".pdf"), bytes,
            contato(cliente, "nome"), contato(cliente, "telefone"), contato(cliente, "email"));
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao gerar contrato: ") + PageParts::errorText(e), true);
    }
}

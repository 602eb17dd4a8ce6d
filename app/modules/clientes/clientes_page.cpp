/*
 * Shows a company's customers and starts the work done on them. A load fills m_filtro,
 * aplicarFiltro runs the search text over it and hands the matching positions to the model, and
 * escolherVisao then picks the loading page, the empty notice or the list. Clicks on a line pass
 * through an event filter that leads to the form or to the actions menu, whose entries go to
 * executarAcao. The network and dialog methods are coroutines, so those that touch the page after
 * a wait first check a QPointer to it.
 */
#include "clientes_page.h"

#include "backend/supabase_client.h"
#include "cliente_form_dialog.h"
#include "cliente_historico_dialog.h"
#include "clientes/core/cliente_dados.h"
#include "clientes_lista.h"
#include "core/address_autocomplete_service.h"
#include "core/auth_service.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/message_bar.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/sync_reload.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using ClienteDados::texto;

namespace {

// (Built outside the coroutines: GCC rejects braced QJsonObject lists inside them.)
QJsonObject soAtivo(bool ativo)
{
    QJsonObject o;
    o.insert(QStringLiteral("ativo"), ativo);
    return o;
}

// Opens a line's menu from its actions button, or its form from anywhere else on the line.
class CliqueLinha final : public QObject
{
public:
    // A list view's mouse events arrive at its viewport, so the filter is installed there. The
    // list is the QObject parent and deletes this object with itself, so a bare m_lista pointer is
    // enough.
    CliqueLinha(QListView* lista, std::function<void(const QModelIndex&, const QPoint&, bool)> acao)
        : QObject(lista), m_lista(lista), m_acao(std::move(acao))
    {
        lista->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            const QPoint pos = me->position().toPoint();
            const QModelIndex idx = m_lista->indexAt(pos);
            if (me->button() == Qt::LeftButton && idx.isValid()) {
                // visualRect and the event position are both in viewport coordinates, so they
                // compare directly even when the list is scrolled. A button click passes on the
                // button's bottom-left corner as the menu's anchor; elsewhere the click point
                // itself is passed.
                const QRect acoes = ClientesDelegate::areaAcoes(m_lista->visualRect(idx));
                const bool menu = acoes.contains(pos);
                m_acao(idx, m_lista->viewport()->mapToGlobal(menu ? acoes.bottomLeft() : pos), menu);
                // Swallows the release so the view does not handle it as well; other mouse buttons
                // and clicks outside any line go on to the list as usual.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QListView* m_lista;
    std::function<void(const QModelIndex&, const QPoint&, bool)> m_acao;
};

} // namespace

QList<AppTutorialStep> ClientesPage::tutorial()
{
    return {
        {QStringLiteral("Tipo e identificação"),
         QStringLiteral("Escolha se o cliente é pessoa física ou jurídica e informe o nome. Os demais documentos "
                        "podem ser preenchidos quando estiverem disponíveis."),
         QStringLiteral("badge_outlined"),
         QStringLiteral("Somente o nome é obrigatório para criar rapidamente um cliente.")},
        {QStringLiteral("Contatos"),
         QStringLiteral("Informe telefone e e-mail para facilitar o envio de orçamentos, ordens de serviço e "
                        "cobranças."),
         QStringLiteral("contact_phone_outlined"),
         QStringLiteral("Confira o número antes de salvar para poder compartilhar documentos pelo WhatsApp.")},
        {QStringLiteral("Endereço inteligente"),
         QStringLiteral("Comece a digitar o logradouro e selecione uma sugestão. O aplicativo preencherá os dados "
                        "encontrados; depois confira número e complemento."),
         QStringLiteral("location_on_outlined"),
         QStringLiteral("Você pode corrigir manualmente qualquer informação preenchida automaticamente.")},
        {QStringLiteral("Informações adicionais"),
         QStringLiteral("Use referência, complemento e observações para registrar detalhes importantes sobre o "
                        "atendimento."),
         QStringLiteral("notes"), std::nullopt},
        {QStringLiteral("Salvar o cadastro"),
         QStringLiteral("Revise os dados e toque em Salvar. Depois disso o cliente estará disponível na agenda, "
                        "nos orçamentos e nas ordens de serviço."),
         QStringLiteral("save_outlined"), std::nullopt},
    };
}

ClientesPage::ClientesPage(QWidget* parent)
    : QWidget(parent), m_enderecos(std::make_shared<AddressAutocompleteService>())
{
    SyncReload::install(this, [this] { carregarClientes(); });
    setObjectName(QStringLiteral("clientesPage"));
    montarTela();
    // Waits for the event loop, so whoever builds the page can connect to carregamentoConcluido
    // before the first load starts.
    QTimer::singleShot(0, this, [this] { carregarClientes(); });
}

ClientesPage::~ClientesPage() = default;

void ClientesPage::montarTela()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(12);

    m_busca = PageToolbar::campoBusca(QStringLiteral("buscaClientes"),
                                      QStringLiteral("Buscar por nome, telefone, documento ou endereço..."), this);
    m_buscaMaiusculas = new UpperCaseTextEditingController(m_busca);
    m_novo = PageToolbar::botaoNovo(QStringLiteral("Novo Cliente"), QStringLiteral("novoCliente"), this);
    m_novo->setEnabled(false);
    auto* topo = new PageToolbar(this,
                                 {.nome = QStringLiteral("Clientes"),
                                  .dicaAjuda = QStringLiteral("Tutorial de clientes"),
                                  .passos = &ClientesPage::tutorial,
                                  .tituloTutorial = tituloTutorial(),
                                  .chaveTutorial = chaveTutorial(),
                                  .tutorialAoMostrar = false,
                                  .atualizar = [this] { carregarClientes(); },
                                  .forma = PageToolbar::Forma::Busca},
                                 this);
    topo->setPrincipal(m_busca, 220);
    topo->adicionar(m_novo);
    root->addWidget(topo);

    m_resultado = new QStackedWidget(this);
    // Must be the first page added: escolherVisao shows it by index 0, while the other two are
    // chosen by pointer.
    m_resultado->addWidget(PageParts::loadingPage(m_resultado));
    m_vazio = new QLabel(QStringLiteral("Nenhum cliente encontrado."), m_resultado);
    m_vazio->setObjectName(QStringLiteral("semClientes"));
    m_vazio->setAlignment(Qt::AlignCenter);
    m_vazio->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12pt;"));
    m_resultado->addWidget(m_vazio);

    m_model = new ClientesListaModel(this);
    m_lista = new QListView(m_resultado);
    m_lista->setObjectName(QStringLiteral("listaClientes"));
    m_lista->setModel(m_model);
    m_lista->setItemDelegate(new ClientesDelegate(m_lista));
    m_lista->setUniformItemSizes(true); // one height for every line: thousands of rows lay out at once
    m_lista->setMouseTracking(true);
    m_lista->setSelectionMode(QAbstractItemView::NoSelection);
    m_lista->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_lista->setStyleSheet(QStringLiteral("QListView { background: white; border: 1px solid #E2E8F0; "
                                          "border-radius: 12px; padding: 4px 0; }"));
    m_resultado->addWidget(m_lista);
    root->addWidget(m_resultado, 1);

    connect(m_buscaMaiusculas, &UpperCaseTextEditingController::textChanged, this, [this] { aplicarFiltro(); });
    connect(m_novo, &QPushButton::clicked, this, [this] { abrirFormulario(); });
    // Owned by the list, so the pointer is not kept. The row number is turned into a customer
    // right away, since a later filter reset can give the same row to someone else.
    new CliqueLinha(m_lista, [this](const QModelIndex& idx, const QPoint& global, bool menu) {
        const QJsonObject c = m_model->cliente(idx.row());
        if (menu)
            abrirMenuAcoes(c, global);
        else
            abrirFormulario(c);
    });
    escolherVisao();
}

// Loading wins over the other states, so a reload hides the current list and turns the
// new-customer button off until it ends. Otherwise the model's row count decides, so the model
// must already hold the new filter result when this runs.
void ClientesPage::escolherVisao()
{
    if (m_carregando)
        m_resultado->setCurrentIndex(0);
    else if (m_model->rowCount() == 0)
        m_resultado->setCurrentWidget(m_vazio);
    else
        m_resultado->setCurrentWidget(m_lista);
    m_novo->setEnabled(!m_carregando);
}

// Must run after m_filtro gets new customers, because the model keeps positions into it and old
// ones may point at other customers or past the end. Typing during a load filters the previous
// rows, but the loading page stays up.
void ClientesPage::aplicarFiltro()
{
    m_model->setFiltro(&m_filtro, m_filtro.filtrar(m_busca->text()));
    escolherVisao();
}

QList<QJsonObject> ClientesPage::clientesFiltrados() const
{
    QList<QJsonObject> out;
    for (int r = 0; r < m_model->rowCount(); ++r)
        out.append(m_model->cliente(r));
    return out;
}

// Answers are gathered in locals and reach the members only after the check below the try block,
// so an outdated load changes nothing. If load A is overtaken by load B, A returns without
// clearing m_carregando or emitting the signal, and the loading page stays for as long as B is
// running.
QCoro::Task<void> ClientesPage::carregarClientes()
{
    QPointer<ClientesPage> self(this);
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    m_carregando = true;
    escolherVisao();
    QString empresa;
    QJsonArray rows;
    QString erro;
    try {
        AuthService auth;
        empresa = co_await auth.getEmpresaIdUsuarioLogado();
        if (empresa.isEmpty())
            throw std::runtime_error("Exception: Empresa do usuário não encontrada.");
        rows = co_await sb::SupabaseClient::instance()
                   .from(QStringLiteral("clientes"))
                   .select()
                   .eq(QStringLiteral("empresa_id"), empresa)
                   .order(QStringLiteral("nome"), true)
                   .execute();
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    if (!self || !carga.atual())
        co_return; // the page went, or a newer load started: that one's answer is what the list shows
    m_carregando = false;
    // On failure the earlier customers and company id stay in place, so the list comes back with
    // the rows it had before. Both outcomes end in aplicarFiltro and the signal, so a listener
    // must not take the signal as success.
    if (erro.isEmpty()) {
        m_empresaId = empresa;
        m_filtro.setClientes(rows);
    } else {
        MessageBar::show(QStringLiteral("Erro ao carregar clientes: ") + erro);
    }
    aplicarFiltro();
    emit carregamentoConcluido();
}

QList<ClientesPage::Acao> ClientesPage::acoes(const QJsonObject& cliente)
{
    // A missing or non-boolean value counts as inactive, the same reading alternarAtivo uses. The
    // label names what the entry will do while the icon shows the present state: an active
    // customer gets "Desativar" beside toggle_on_outlined.
    const bool ativo = cliente.value(QStringLiteral("ativo")).toBool(false);
    return {
        {QStringLiteral("historico"), QStringLiteral("Serviços realizados"), QStringLiteral("history")},
        {QStringLiteral("editar"), QStringLiteral("Editar"), QStringLiteral("edit_outlined")},
        {QStringLiteral("ativo"), ativo ? QStringLiteral("Desativar") : QStringLiteral("Ativar"),
         ativo ? QStringLiteral("toggle_on_outlined") : QStringLiteral("toggle_off_outlined")},
    };
}

void ClientesPage::abrirMenuAcoes(const QJsonObject& cliente, const QPoint& global)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuAcoesCliente"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTip(QStringLiteral("Ações"));
    for (const Acao& a : acoes(cliente))
        connect(menu->addAction(MaterialIcon::icon(a.icone), a.rotulo), &QAction::triggered, this,
                [this, v = a.valor, cliente] { executarAcao(v, cliente); });
    PageParts::popupNaJanela(menu, global);
}

// The strings must match the valor fields built in acoes; any other value does nothing. The
// returned tasks are dropped on purpose-free terms: a QCoro task starts at once and runs on
// without its handle.
void ClientesPage::executarAcao(const QString& valor, const QJsonObject& cliente)
{
    if (valor == QLatin1String("historico"))
        abrirHistorico(cliente);
    else if (valor == QLatin1String("editar"))
        abrirFormulario(cliente);
    else if (valor == QLatin1String("ativo"))
        alternarAtivo(cliente);
}

QCoro::Task<void> ClientesPage::alternarAtivo(QJsonObject cliente)
{
    QPointer<ClientesPage> self(this);
    const QString id = texto(cliente, "id");
    // A second tap while the first write runs would send the same value again.
    if (id.isEmpty() || m_alternando.contains(id))
        co_return;
    m_alternando.insert(id);
    try {
        const QJsonArray alterados = co_await sb::SupabaseClient::instance()
                                         .from(QStringLiteral("clientes"))
                                         .update(soAtivo(!cliente.value(QStringLiteral("ativo")).toBool(false)))
                                         .eq(QStringLiteral("id"), id)
                                         .select(QStringLiteral("id"))
                                         .execute();
        // Asking for the id back makes the update return the rows it changed. A filter that
        // matches no row is not an error to the backend, so the empty array is the only sign that
        // nothing was written.
        if (alterados.isEmpty())
            throw std::runtime_error("Exception: Cliente não encontrado ou sem permissão para alterá-lo.");
        // The id stays in m_alternando until the reload returns. If it were released earlier, the
        // list could still show the old value and another tap would send the same change again.
        if (self)
            co_await carregarClientes();
    } catch (const std::exception& e) {
        if (self)
            MessageBar::show(QStringLiteral("Erro ao atualizar status: ") + PageParts::errorText(e));
    }
    if (self)
        m_alternando.remove(id);
}

QCoro::Task<void> ClientesPage::abrirHistorico(QJsonObject cliente)
{
    QPointer<ClientesPage> self(this);
    if (texto(cliente, "id").isEmpty())
        co_return;
    // The page is the parent and deletes the dialog if it goes away first, and a receiver of
    // historicoAberto may delete it too. The QPointer turns null in both cases, hence the tests
    // before and after the wait.
    QPointer<ClienteHistoricoDialog> dialog = new ClienteHistoricoDialog(cliente, m_empresaId, this);
    dialog->open();
    emit historicoAberto(dialog);
    if (dialog)
        co_await DialogWait::finished(dialog.data());
    if (dialog)
        dialog->deleteLater(); // not deleted on close: the wait above must hear it first
}

QCoro::Task<void> ClientesPage::abrirFormulario(std::optional<QJsonObject> cliente)
{
    // The "Novo Cliente" button arrives here with an empty optional; a line click or the "Editar"
    // entry passes the row.
    co_await ClienteFormDialog::abrir(this, std::move(cliente));
}

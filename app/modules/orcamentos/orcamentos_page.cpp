#include "orcamentos_page.h"

#include "backend/backend_errors.h"
#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/leituras.h"
#include "core/offline_service.h"
#include "orcamento_editor.h"
#include "orcamentos_lista.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/theme_buttons.h"
#include "widgets/app_tutorial.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/sync_reload.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QList<AppTutorialStep> tutorialOrcamentos()
{
    return {
        {QStringLiteral("Cliente e título"),
         QStringLiteral("Escolha o cliente (ou cadastre um na hora) e dê um título ao orçamento, tipo \"Instalação de "
                        "alarme\"."),
         QStringLiteral("request_quote"),
         {}},
        {QStringLiteral("Itens"),
         QStringLiteral("Adicione serviços e produtos com quantidade e valor. O subtotal é somado automaticamente."),
         QStringLiteral("list"),
         {}},
        {QStringLiteral("Desconto e pagamento"),
         QStringLiteral(
             "Informe o desconto, se houver, e a forma de pagamento. O valor total já aparece com o desconto "
             "aplicado."),
         QStringLiteral("payments"),
         {}},
        {QStringLiteral("Validade e status"),
         QStringLiteral("Defina até quando a proposta vale e o status (rascunho, enviado, aprovado...)."),
         QStringLiteral("event_available"),
         {}},
        {QStringLiteral("Enviar e converter"),
         QStringLiteral("Gere o PDF para o cliente. Quando aprovado, você converte o orçamento em Ordem de Serviço com "
                        "um toque."),
         QStringLiteral("check_circle"),
         {}},
    };
}

QString textoFalha(const std::exception& e)
{
    return PageParts::errorText(e);
}

} // namespace

QList<AppTutorialStep> OrcamentoEditor::tutorial()
{
    return tutorialOrcamentos();
}

OrcamentosPage::OrcamentosPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("orcamentosPage"));
    montarTela();
    // Quotes saved on the device and sent since: the list and its offline copy drop the pending marks.
    SyncReload::install(this, [this] { carregarTudo(); });
    QTimer::singleShot(0, this, [this] { carregarTudo(); });
}

OrcamentosPage::~OrcamentosPage() = default;

void OrcamentosPage::montarTela()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(12);

    m_busca = new QLineEdit(this);
    m_busca->setObjectName(QStringLiteral("buscaOrcamentos"));
    m_busca->setPlaceholderText(QStringLiteral("Buscar por numero, cliente, titulo ou status"));
    m_busca->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    m_busca->setClearButtonEnabled(true);
    m_busca->setMinimumHeight(38);
    // Pull-to-refresh on a desktop: a button and F5.
    auto* topo = new PageToolbar(this,
                                 {.nome = QStringLiteral("Orcamentos"),
                                  .dicaAjuda = QStringLiteral("Tutorial de orçamentos"),
                                  .passos = &tutorialOrcamentos,
                                  .tituloTutorial = QStringLiteral("Como criar um orçamento"),
                                  .chaveTutorial = QStringLiteral("cadastro_orcamentos"),
                                  .tutorialAoMostrar = false,
                                  .atualizar = [this] { carregarTudo(); },
                                  .forma = PageToolbar::Forma::Busca},
                                 this);
    topo->setPrincipal(m_busca, 220);
    root->addWidget(topo);

    m_resultado = new QStackedWidget(this);
    m_resultado->addWidget(PageParts::loadingPage(m_resultado));
    m_vazio = new QLabel(QStringLiteral("Nenhum orcamento cadastrado."), m_resultado);
    m_vazio->setObjectName(QStringLiteral("semOrcamentos"));
    m_vazio->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_vazio->setStyleSheet(QStringLiteral("QLabel { background: white; border: 1px solid #E2E8F0; border-radius: "
                                          "12px; padding: 24px; color: #475569; }"));
    m_resultado->addWidget(m_vazio);
    m_model = new OrcamentosListaModel(this);
    m_lista = new OrcamentosListView(m_resultado);
    m_lista->setObjectName(QStringLiteral("listaOrcamentos"));
    m_lista->setModel(m_model);
    m_lista->setItemDelegate(new OrcamentosDelegate(m_lista));
    m_lista->setMouseTracking(true);
    m_lista->setSelectionMode(QAbstractItemView::NoSelection);
    m_lista->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_lista->setResizeMode(QListView::Adjust);
    m_lista->setUniformItemSizes(true);
    m_lista->setFrameShape(QFrame::NoFrame);
    m_lista->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_lista->setSpacing(0);
    m_resultado->addWidget(m_lista);
    root->addWidget(m_resultado, 1);

    m_novo =
        new QPushButton(MaterialIcon::icon(QStringLiteral("add"), Qt::white), QStringLiteral("Novo orcamento"), this);
    m_novo->setObjectName(QStringLiteral("novoOrcamento"));
    Theme::markPrimary(m_novo);
    m_novo->setMinimumHeight(44);
    m_novo->setCursor(Qt::PointingHandCursor);
    m_novo->raise();

    connect(m_busca, &QLineEdit::textChanged, this, [this] { atualizarLista(); });
    auto* f5 = new QShortcut(QKeySequence::Refresh, this);
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] { carregarTudo(); });
    connect(m_novo, &QPushButton::clicked, this, [this] { abrirFormulario(); });
    connect(m_lista, &QListView::clicked, this,
            [this](const QModelIndex& idx) { clicarCartao(idx, m_lista->viewport()->mapFromGlobal(QCursor::pos())); });
    escolherVisao();
}

void OrcamentosPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    posicionarBotaoNovo();
    // The card's layout follows its width: the items are measured again.
    m_lista->doItemsLayout();
}

void OrcamentosPage::posicionarBotaoNovo()
{
    m_novo->adjustSize();
    const QSize s(m_novo->sizeHint().width() + 24, 44);
    m_novo->setGeometry(width() - s.width() - 24, height() - s.height() - 24, s.width(), s.height());
    m_novo->raise();
    // Room under the last card, so the floating button never covers it.
    m_lista->setEspacoFinal(s.height() + 16);
}

QListView* OrcamentosPage::lista() const
{
    return m_lista;
}

bool OrcamentosPage::larga() const
{
    return OrcamentosDelegate::larga(m_lista->viewport()->width());
}

void OrcamentosPage::escolherVisao()
{
    if (m_carregando)
        m_resultado->setCurrentIndex(0);
    else if (m_model->rowCount() == 0)
        m_resultado->setCurrentWidget(m_vazio);
    else
        m_resultado->setCurrentWidget(m_lista);
}

QList<QJsonObject> OrcamentosPage::filtrados() const
{
    return m_dados.filtrar(m_busca->text());
}

void OrcamentosPage::atualizarLista()
{
    m_model->setOrcamentos(filtrados(), m_dados);
    escolherVisao();
}

void OrcamentosPage::mensagem(const QString& texto, bool erro)
{
    MessageBar::show(texto, erro ? MessageBar::Kind::Error : MessageBar::Kind::Normal);
}

void OrcamentosPage::clicarCartao(const QModelIndex& idx, const QPoint& pos)
{
    if (!idx.isValid())
        return;
    const OrcamentosListaModel::Cartao c = m_model->cartao(idx.row());
    const QRect r = m_lista->visualRect(idx);
    if (OrcamentosDelegate::larga(r.width())) {
        const QList<Orcamento::Acao> acoes = OrcamentosDelegate::acoesLargas(c.acoes);
        const QList<QRect> areas = OrcamentosDelegate::areasAcoes(r, int(acoes.size()));
        for (int i = 0; i < areas.size(); ++i)
            if (areas.at(i).contains(pos) && acoes.at(i).habilitada)
                executarAcao(acoes.at(i).valor, c.orcamento);
        return;
    }
    if (!OrcamentosDelegate::areaMenu(r).contains(pos))
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuAcoesOrcamento"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTip(QStringLiteral("Ações do orçamento"));
    for (const Orcamento::Acao& a : c.acoes) {
        QColor cor = a.cor.isEmpty() ? QColor(0x33, 0x41, 0x55) : QColor(a.cor);
        QAction* act = menu->addAction(MaterialIcon::icon(a.icone, cor), a.rotulo);
        act->setObjectName(a.valor);
        act->setEnabled(a.habilitada);
        connect(act, &QAction::triggered, this, [this, v = a.valor, o = c.orcamento] { executarAcao(v, o); });
    }
    menu->popup(m_lista->viewport()->mapToGlobal(OrcamentosDelegate::areaMenu(r).bottomLeft()));
}

void OrcamentosPage::executarAcao(const QString& valor, const QJsonObject& orcamento)
{
    if (valor == QLatin1String("documento"))
        gerarPdf(orcamento);
    else if (valor == QLatin1String("assinatura"))
        coletarAssinatura(orcamento);
    else if (valor == QLatin1String("editar"))
        abrirFormulario(orcamento);
    else if (valor == QLatin1String("converter"))
        converter(orcamento);
    else if (valor == QLatin1String("excluir"))
        excluir(orcamento);
    else if (valor == QLatin1String("abrir_os")) {
        const QString id = Orcamento::idTexto(orcamento.value(QStringLiteral("ordem_servico_id")));
        if (id.isEmpty())
            mensagem(QStringLiteral("Este orçamento está convertido, mas não possui uma OS vinculada."), true);
        else
            abrirOrdemServicoConvertida(id);
    }
}

QCoro::Task<void> OrcamentosPage::carregarTudo()
{
    QPointer<OrcamentosPage> self(this);
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    if (isVisible()) {
        m_carregando = true;
        escolherVisao();
    }
    OfflineService& offline = OfflineService::instance();
    QString empresa;
    QString erro;
    OrcamentosDados novos;
    Tempos tempos;
    QElapsedTimer relogio;
    relogio.start();
    try {
        empresa = co_await offline.resolveEmpresaId([]() -> QCoro::Task<QString> {
            AuthService auth;
            co_return co_await auth.getEmpresaIdUsuarioLogado();
        });
        if (empresa.isEmpty())
            throw std::runtime_error("Empresa nao encontrada.");
        auto& sb = sb::SupabaseClient::instance();
        auto ativos = [&](const QString& tabela, const QString& colunas) {
            return sb.from(tabela)
                .select(colunas)
                .eq(QStringLiteral("empresa_id"), empresa)
                .eq(QStringLiteral("ativo"), true);
        };
        std::vector<QCoro::Task<QJsonArray>> tarefas;
        tarefas.push_back(sb.from(QStringLiteral("orcamentos"))
                              .select()
                              .eq(QStringLiteral("empresa_id"), empresa)
                              .order(QStringLiteral("created_at"), false, false)
                              .execute());
        tarefas.push_back(ativos(QStringLiteral("clientes"), QStringLiteral("id, nome"))
                              .order(QStringLiteral("nome"), true)
                              .execute());
        tarefas.push_back(ativos(QStringLiteral("servicos"), QStringLiteral("id, nome, valor_padrao"))
                              .order(QStringLiteral("nome"), true)
                              .execute());
        tarefas.push_back(ativos(QStringLiteral("produtos"), QStringLiteral("id, nome, preco_venda, custo"))
                              .order(QStringLiteral("nome"), true)
                              .execute());
        tarefas.push_back(ativos(QStringLiteral("empresa_usuarios"), QStringLiteral("id, nome"))
                              .eq(QStringLiteral("status"), QStringLiteral("ATIVO"))
                              .order(QStringLiteral("nome"), true)
                              .execute());
        // The lines are kept for opening a quote on the device: the columns the editor and a re-save use, not
        // the row's own id and times (a third of what a company's lines weigh).
        tarefas.push_back(sb.from(QStringLiteral("orcamento_itens"))
                              .select(QStringLiteral("orcamento_id, tipo, item_ref_id, descricao, quantidade, "
                                                     "valor_unitario, valor_total, custo_unitario, observacao, ordem"))
                              .eq(QStringLiteral("empresa_id"), empresa)
                              .order(QStringLiteral("ordem"), true, false)
                              .execute());
        tarefas.push_back(ativos(QStringLiteral("formas_pagamento"), QStringLiteral("id, nome"))
                              .order(QStringLiteral("nome"), true)
                              .execute());
        const QList<QJsonArray> r = co_await Leituras::todas(std::move(tarefas));
        novos = {r[0], r[1], r[2], r[3], r[4], r[5], r[6]};
        tempos.leituras = relogio.nsecsElapsed() / 1e6;
        novos.mesclarPendentes(co_await offline.pendingOperations(QStringLiteral("ORCAMENTO")));
        tempos.mescla = relogio.nsecsElapsed() / 1e6 - tempos.leituras;
    } catch (const std::exception& e) {
        erro = textoFalha(e);
    }
    if (!self || !carga.atual())
        co_return; // a newer load started: its answer is the one shown and cached

    if (erro.isEmpty()) {
        m_empresaId = empresa;
        m_dados = std::move(novos);
        m_carregando = false;
        const double antes = relogio.nsecsElapsed() / 1e6;
        atualizarLista();
        // The list is painted first; the device copy is then encrypted and written off the interface thread.
        if (isVisible())
            repaint();
        tempos.tela = relogio.nsecsElapsed() / 1e6 - antes;
        m_tempos = tempos;
        try {
            co_await offline.saveCache(QStringLiteral("orcamentos"), m_dados.paraCache(), empresa);
        } catch (const std::exception& e) {
            if (self)
                mensagem(QStringLiteral("Erro ao salvar os orcamentos neste aparelho: ") + textoFalha(e), true);
        }
        // A load started meanwhile is the one shown, and it reports its own end.
        if (!self || !carga.atual())
            co_return;
        m_tempos.cache = relogio.nsecsElapsed() / 1e6 - antes - tempos.tela;
        emit carregamentoConcluido();
        co_return;
    }

    const QString empresaCopia = !m_empresaId.isEmpty() ? m_empresaId : empresa;
    QString idCopia = empresaCopia;
    std::optional<QJsonObject> copia;
    try {
        if (idCopia.isEmpty())
            idCopia = co_await offline.resolveEmpresaId([]() -> QCoro::Task<QString> {
                AuthService auth;
                co_return co_await auth.getEmpresaIdUsuarioLogado();
            });
        if (!idCopia.isEmpty())
            copia = co_await offline.loadCache(QStringLiteral("orcamentos"), idCopia);
    } catch (const std::exception&) {
        copia.reset();
    }
    if (!self || !carga.atual())
        co_return;
    m_carregando = false;
    if (!copia) {
        atualizarLista();
        mensagem(QStringLiteral("Sem conexao e sem orcamentos salvos neste aparelho."), true);
    } else {
        m_empresaId = idCopia;
        m_dados = OrcamentosDados::deCache(*copia);
        atualizarLista();
        offline.markServerUnavailable(erro);
        mensagem(QStringLiteral("Orcamentos carregados do modo offline."));
    }
    emit carregamentoConcluido();
}

QCoro::Task<void> OrcamentosPage::aplicarSalvoNoAparelho(QJsonObject pendente, QJsonArray linhas)
{
    m_dados.aplicarPendente(pendente, linhas);
    atualizarLista();
    co_await OfflineService::instance().saveCache(QStringLiteral("orcamentos"), m_dados.paraCache(), m_empresaId);
}

QCoro::Task<void> OrcamentosPage::abrirFormulario(std::optional<QJsonObject> orcamento)
{
    co_await OrcamentoEditor::abrir(this, std::move(orcamento));
}

/*
 * Runs the quotes screen: it loads a company's quotes, shows them as searchable cards and carries
 * out the action picked on a card. carregarTudo hands OfflineService one callback that reads and
 * one that shows; the result lands in m_dados, which atualizarLista filters into the model. A
 * click goes through clicarCartao to executarAcao, which starts a coroutine for the chosen action.
 * Deleting and converting end in a new load, except for a pending quote deleted offline, which is
 * taken out of m_dados and the device copy directly. The page can be destroyed while a coroutine
 * waits, so the longer ones keep a QPointer to it and test it before touching members again.
 */
#include "orcamentos_page.h"

#include "backend/backend_errors.h"
#include "backend/supabase_client.h"
#include "core/documento_assinatura_service.h"
#include "core/escrita_confirmada.h"
#include "core/estoque_disponivel.h"
#include "core/leituras.h"
#include "core/module_registry.h"
#include "core/modulos.h"
#include "core/offline_service.h"
#include "core/ordens_refresh_signal.h"
#include "core/texto_json.h"
#include "orcamento_editor.h"
#include "orcamentos/core/orcamento_pdf.h"
#include "orcamentos_delegate.h"
#include "orcamentos_list_view.h"
#include "orcamentos_lista_model.h"
#include "pages/pdf_document_preview_page.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/theme_buttons.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/app_tutorial.h"
#include "widgets/assinatura_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/sync_reload.h"

#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using OrcamentosRegras::idTexto;

namespace {

// A quote's product lines as an order's: what its conversion asks of stock.
QJsonArray produtosDoOrcamento(const QJsonArray& linhas)
{
    // Lines of another type are dropped, as they ask nothing of stock. A line with tipo "produto",
    // item_ref_id 7 and quantidade 2 becomes produto_id 7 with quantidade 2; tipo is upper-cased
    // first, so its case does not matter.
    QJsonArray produtos;
    for (const QJsonValue& v : linhas) {
        const QJsonObject l = v.toObject();
        if (textoDe(l, "tipo").toUpper() != QLatin1String("PRODUTO"))
            continue;
        QJsonObject p;
        p.insert(QStringLiteral("produto_id"), l.value(QStringLiteral("item_ref_id")));
        p.insert(QStringLiteral("descricao"), l.value(QStringLiteral("descricao")));
        p.insert(QStringLiteral("quantidade"), l.value(QStringLiteral("quantidade")));
        produtos.append(p);
    }
    return produtos;
}

QCoro::Task<QString> empresaDoUsuario()
{
    // A plain function, so that carregarTudo can hand its address to the load request.
    co_return co_await OfflineService::instance().empresaDoUsuarioLogado();
}

// The company's quotes with their lines and what the editor picks from, read together.
QCoro::Task<OrcamentosDados> lerOrcamentos(QString empresa)
{
    // empresa is taken by value because the coroutine outlives the caller's expression; the copy
    // lives in the coroutine's frame. The queries are gathered in lote with a field of d as the
    // target of each, and d is returned only after todas() has been awaited.
    auto& sb = sb::SupabaseClient::instance();
    auto ativos = [&](const QString& tabela, const QString& colunas) {
        return Leituras::ativosDaEmpresa(tabela, colunas, empresa);
    };
    OrcamentosDados d;
    Leituras::Lote lote;
    lote.ler(d.orcamentos, sb.from(QStringLiteral("orcamentos"))
                               .select()
                               .eq(QStringLiteral("empresa_id"), empresa)
                               .order(QStringLiteral("created_at"), false, false)
                               .execute());
    lote.ler(
        d.clientes,
        ativos(QStringLiteral("clientes"), QStringLiteral("id, nome")).order(QStringLiteral("nome"), true).execute());
    lote.ler(d.servicos, ativos(QStringLiteral("servicos"), QStringLiteral("id, nome, valor_padrao"))
                             .order(QStringLiteral("nome"), true)
                             .execute());
    lote.ler(d.produtos, ativos(QStringLiteral("produtos"), QStringLiteral("id, nome, preco_venda, custo"))
                             .order(QStringLiteral("nome"), true)
                             .execute());
    lote.ler(d.tecnicos, ativos(QStringLiteral("empresa_usuarios"), QStringLiteral("id, nome"))
                             .eq(QStringLiteral("status"), QStringLiteral("ATIVO"))
                             .order(QStringLiteral("nome"), true)
                             .execute());
    // The lines are kept for opening a quote on the device: the columns the editor and a re-save use, not
    // the row's own id and times (a third of what a company's lines weigh).
    lote.ler(d.itens, sb.from(QStringLiteral("orcamento_itens"))
                          .select(QStringLiteral("orcamento_id, tipo, item_ref_id, descricao, quantidade, "
                                                 "valor_unitario, valor_total, custo_unitario, observacao, ordem"))
                          .eq(QStringLiteral("empresa_id"), empresa)
                          .order(QStringLiteral("ordem"), true, false)
                          .execute());
    lote.ler(d.formasPagamento, ativos(QStringLiteral("formas_pagamento"), QStringLiteral("id, nome"))
                                    .order(QStringLiteral("nome"), true)
                                    .execute());
    co_await lote.todas();
    co_return d;
}

// The quotes as the device copy keeps them, the device's queued ones merged in; each phase timed in `medida`.
QCoro::Task<std::optional<QJsonObject>> lerComPendentes(QString empresa, std::shared_ptr<OrcamentosPage::Medida> medida)
{
    // The data stays in medida for mostrarCarregados, while the return value is the JSON form for
    // the device copy. Both come after the merge, so the screen and the copy hold the same queued
    // changes.
    medida->dados = co_await lerOrcamentos(empresa);
    medida->tempos.leituras = medida->relogio.nsecsElapsed() / 1e6;
    medida->dados.mesclarPendentes(co_await OfflineService::instance().pendingOperations(QStringLiteral("ORCAMENTO")));
    // The clock is never restarted, so a phase is the elapsed time less what came before: 120 ms
    // after the reads and 135 ms after the merge give mescla 15. Waiting for the pending
    // operations counts as merge time.
    medida->tempos.mescla = medida->relogio.nsecsElapsed() / 1e6 - medida->tempos.leituras;
    co_return medida->dados.paraCache();
}

} // namespace

OrcamentosPage::OrcamentosPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("orcamentosPage"));
    montarTela();
    // Quotes saved on the device and sent since: the list and its offline copy drop the pending marks.
    SyncReload::install(this, [this] { carregarTudo(); });
    // The first load waits for the event loop, so it starts after the constructor has returned and
    // the caller has had the chance to show the page; carregarTudo looks at isVisible(). With this
    // as context, the call is dropped if the page dies first.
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
                                  .passos = &OrcamentoEditor::tutorial,
                                  .tituloTutorial = QStringLiteral("Como criar um orçamento"),
                                  .chaveTutorial = QStringLiteral("cadastro_orcamentos"),
                                  .tutorialAoMostrar = false,
                                  .atualizar = [this] { carregarTudo(); },
                                  .forma = PageToolbar::Forma::Busca},
                                 this);
    topo->setPrincipal(m_busca, 220);
    root->addWidget(topo);

    m_resultado = new QStackedWidget(this);
    // The loading page must be the first one added: escolherVisao selects it by index 0, while the
    // other two are selected by pointer.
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
    // The view may measure one card and use that size for the rest. This holds because a card's
    // height depends on the width alone, 92 px from 700 px wide and 168 px below; a height that
    // varied with a quote's content would break it.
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
    // The button is in no layout. It floats over the stacked pages as their sibling, so it has to
    // be raised above them and placed by hand in posicionarBotaoNovo.
    m_novo->raise();

    connect(m_busca, &QLineEdit::textChanged, this, [this] { atualizarLista(); });
    auto* f5 = new QShortcut(QKeySequence::Refresh, this);
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] { carregarTudo(); });
    connect(m_novo, &QPushButton::clicked, this, [this] { abrirFormulario(); });
    // clicked() carries the index but not the position, so the cursor is read and mapped to the
    // viewport, the same coordinates visualRect uses in clicarCartao.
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
    // The button keeps 24 px from the right and bottom edges. With a hint 150 px wide on an 800 x
    // 600 page it is 174 x 44 at (602, 532). The list receives 44 + 16 = 60 px of bottom margin;
    // as the page layout already leaves 16 px below it, the cards end at 600 - 76 = 524, 8 px
    // above the button.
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
    // Loading is tested first, so a list that is still empty during a load does not show the empty
    // label. rowCount counts the cards left after the search, so a search without matches also
    // shows m_vazio.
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
    // The filtered quotes go in together with the whole m_dados, because the model takes the
    // client names from it. The search never changes m_dados, so clearing the text brings back the
    // full list. Call this after each change to m_dados, or the cards keep the old texts.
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
    // A copy, not a reference: an action may rebuild the model's list, and a reference into it
    // would then dangle while c is still in use.
    const OrcamentosListaModel::Cartao c = m_model->cartao(idx.row());
    const QRect r = m_lista->visualRect(idx);
    if (OrcamentosDelegate::larga(r.width())) {
        const QList<OrcamentosRegras::Acao> acoes = OrcamentosDelegate::acoesLargas(c.acoes);
        // acoes and areas run in parallel: rectangle i belongs to action i. Both must come from
        // acoesLargas, as c.acoes may hold actions without a button and would shift the positions.
        // A click on a disabled action or between the buttons does nothing.
        const QList<QRect> areas = OrcamentosDelegate::areasAcoes(r, int(acoes.size()));
        for (int i = 0; i < areas.size(); ++i)
            if (areas.at(i).contains(pos) && acoes.at(i).habilitada)
                executarAcao(acoes.at(i).valor, c.orcamento);
        return;
    }
    // On a narrow card only the menu button reacts; a click elsewhere on the card is ignored.
    if (!OrcamentosDelegate::areaMenu(r).contains(pos))
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuAcoesOrcamento"));
    // The menu is a child of the page, so without this each opening would leave one more menu
    // alive until the page itself goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTip(QStringLiteral("Ações do orçamento"));
    for (const OrcamentosRegras::Acao& a : c.acoes) {
        QColor cor = a.cor.isEmpty() ? QColor(0x33, 0x41, 0x55) : QColor(a.cor);
        QAction* act = menu->addAction(MaterialIcon::icon(a.icone, cor), a.rotulo);
        act->setObjectName(a.valor);
        act->setEnabled(a.habilitada);
        // The value and the quote are captured by copy, because the action fires after this
        // function has returned and c is gone.
        connect(act, &QAction::triggered, this, [this, v = a.valor, o = c.orcamento] { executarAcao(v, o); });
    }
    PageParts::popupNaJanela(menu, m_lista->viewport()->mapToGlobal(OrcamentosDelegate::areaMenu(r).bottomLeft()));
}

void OrcamentosPage::executarAcao(const QString& valor, const QJsonObject& orcamento)
{
    // These strings must match the valor of the actions built by OrcamentosRegras::acoes; an
    // unknown one is ignored without a message. The coroutines are started and not awaited, so
    // this returns as soon as the started one first suspends.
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
        const QString id = OrcamentosRegras::idTexto(orcamento.value(QStringLiteral("ordem_servico_id")));
        if (id.isEmpty())
            mensagem(QStringLiteral("Este orçamento está convertido, mas não possui uma OS vinculada."), true);
        else
            abrirOrdemServicoConvertida(id);
    }
}

QCoro::Task<void> OrcamentosPage::carregarTudo()
{
    QPointer<OrcamentosPage> self(this);
    // Marks this load as the newest. Loads can overlap, for instance when F5 is pressed during a
    // reload after a sync, and carga lets the older one be recognised and dropped.
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    // A hidden page keeps the view it has and swaps the cards when the data arrives.
    if (isVisible()) {
        m_carregando = true;
        escolherVisao();
    }
    // Shared ownership, because the read callback, the show callback and this coroutine all use
    // the same measurements across suspensions.
    auto medida = std::make_shared<Medida>();
    medida->relogio.start();
    OfflineService::PedidoCarga pedido;
    pedido.copia = QStringLiteral("orcamentos");
    pedido.semEmpresa = QStringLiteral("Empresa nao encontrada.");
    pedido.empresa = &empresaDoUsuario;
    pedido.ler = [medida](QString empresa) { return lerComPendentes(empresa, medida); };
    pedido.empresaAnterior = m_empresaId;
    // The list is painted first; the device copy is then encrypted and written off the interface thread.
    pedido.mostrarAntes = [self, medida](const OfflineService::CargaLida& c) {
        if (self)
            self->mostrarCarregados(c.empresaId, *medida);
    };
    const std::optional<OfflineService::CargaLida> lida =
        co_await OfflineService::instance().carregarComCopia(pedido, carga);
    if (!self || !lida)
        co_return; // a newer load started: its answer is the one shown and cached
    // Cleared before the switch: mostrarCarregados does it only when server data is shown, and in
    // the other two cases atualizarLista would otherwise leave the loading page up.
    m_carregando = false;
    switch (lida->origem) {
    // Nothing is put on screen here, as mostrarAntes has already done so. An error at this point
    // concerns only the device copy, and the list stays usable.
    case OfflineService::CargaLida::Origem::Servidor:
        if (!lida->erro.isEmpty())
            mensagem(QStringLiteral("Erro ao salvar os orcamentos neste aparelho: ") + lida->erro, true);
        // What remains of the total after the phases before the screen and the screen itself: 200
        // ms elapsed, antes 150 and tela 20 leave 30 ms for the device copy. m_tempos.tela was set
        // for this same load by mostrarCarregados.
        m_tempos.cache = medida->relogio.nsecsElapsed() / 1e6 - medida->antes - m_tempos.tela;
        break;
    case OfflineService::CargaLida::Origem::Aparelho:
        m_empresaId = lida->empresaId;
        m_dados = OrcamentosDados::deCache(lida->dados);
        atualizarLista();
        mensagem(QStringLiteral("Orcamentos carregados do modo offline."));
        break;
    case OfflineService::CargaLida::Origem::Nenhuma:
        // m_dados is left as it was, so quotes from an earlier load stay visible; with none, the
        // empty label appears.
        atualizarLista();
        mensagem(QStringLiteral("Sem conexao e sem orcamentos salvos neste aparelho."), true);
        break;
    }
    // Emitted for all three origins, also when nothing could be loaded, but not for a load that
    // was overtaken.
    emit carregamentoConcluido();
}

void OrcamentosPage::mostrarCarregados(const QString& empresa, Medida& medida)
{
    m_empresaId = empresa;
    // Moved out, so medida.dados must not be read after this. The JSON for the device copy was
    // already made from it in lerComPendentes.
    m_dados = std::move(medida.dados);
    m_carregando = false;
    medida.antes = medida.relogio.nsecsElapsed() / 1e6;
    atualizarLista();
    // repaint() paints at once, where update() would only schedule it. The quotes are therefore on
    // screen before the device copy is written, and the painting is counted in tela.
    if (isVisible())
        repaint();
    medida.tempos.tela = medida.relogio.nsecsElapsed() / 1e6 - medida.antes;
    m_tempos = medida.tempos;
}

QCoro::Task<void> OrcamentosPage::aplicarSalvoNoAparelho(QJsonObject pendente, QJsonArray linhas)
{
    // Shows a quote kept on the device without asking the server. The merge into m_dados comes
    // first, because both the list and the saved copy are made from it; the whole copy is written
    // again, not just this quote.
    m_dados.aplicarPendente(pendente, linhas);
    atualizarLista();
    co_await OfflineService::instance().saveCache(QStringLiteral("orcamentos"), m_dados.paraCache(), m_empresaId);
}

QCoro::Task<void> OrcamentosPage::abrirFormulario(std::optional<QJsonObject> orcamento)
{
    // Without a quote, as when m_novo is clicked, the editor receives an empty optional.
    co_await OrcamentoEditor::abrir(this, std::move(orcamento));
}

QCoro::Task<void> OrcamentosPage::excluir(QJsonObject orcamento)
{
    QPointer<OrcamentosPage> self(this);
    // This tests the status the card was loaded with, before the user is asked anything. A queued
    // edit may hide a later conversion, which is why the server is asked again below.
    if (textoDe(orcamento.value(QStringLiteral("status"))) == QLatin1String("CONVERTIDO")) {
        mensagem(QStringLiteral("Orcamento convertido nao pode ser excluido."), true);
        co_return;
    }
    const bool sim = co_await Dialogs::confirm(this, QStringLiteral("Excluir orcamento?"),
                                               QStringLiteral("Os itens deste orcamento tambem serao removidos."),
                                               QStringLiteral("Excluir"), QStringLiteral("Cancelar"));
    if (!self || !sim)
        co_return;
    const QString id = idTexto(orcamento.value(QStringLiteral("id")));
    OfflineService& offline = OfflineService::instance();
    try {
        const bool pendente = OrcamentosRegras::pendente(orcamento);
        // A queued edit of a stored quote carries the time it was read; a quote made on the device has none.
        const QJsonValue base = orcamento.value(QStringLiteral("_offline_base_updated_at"));
        // Tells the cases apart. Not pending: only the server row is deleted. Pending with a base
        // time: an edit of a stored quote, so the queue row goes first and then, online, the
        // stored quote. Pending without one: a quote made on the device, whose queue row goes
        // before a delete that needs no confirmation.
        const bool edicaoDeSalvo = pendente && !base.isNull() && !base.isUndefined();
        // A quote converted elsewhere cannot be deleted: only its queued edit goes (it could never be sent).
        bool convertidoNoServidor = false;
        // Asked before the queue row is touched, so a failed read ends in the catch with the
        // queued edit still in place. If the row is not found, the quote counts as not converted
        // and the deletion goes on.
        if (edicaoDeSalvo && !offline.isOffline()) {
            const std::optional<QJsonObject> salvo = co_await sb::SupabaseClient::instance()
                                                         .from(QStringLiteral("orcamentos"))
                                                         .select(QStringLiteral("status"))
                                                         .eq(QStringLiteral("id"), id)
                                                         .eq(QStringLiteral("empresa_id"), m_empresaId)
                                                         .maybeSingle();
            convertidoNoServidor =
                salvo && textoDe(salvo->value(QStringLiteral("status"))) == QLatin1String("CONVERTIDO");
            if (!self)
                co_return;
        }
        if (pendente) {
            // The queue row first: while it is being sent it cannot go, and the quote would come back.
            const QJsonValue fila = orcamento.value(QStringLiteral("_offline_queue_id"));
            int removidas = 0;
            // Without a numeric queue id nothing is removed, and the count of 0 stops the deletion
            // just as a row being sent does.
            if (fila.isDouble())
                removidas = co_await offline.deletePendingOperation(qint64(fila.toDouble()));
            if (removidas == 0)
                throw std::runtime_error("Exception: O orcamento esta sendo sincronizado. Tente excluir novamente "
                                         "apos a sincronizacao.");
            if (!self)
                co_return;
            if (convertidoNoServidor) {
                mensagem(QStringLiteral("Edicao removida do aparelho. O orcamento ja foi convertido em OS e continua "
                                        "salvo no servidor."));
                // The reload puts the server's converted version in place of the edited card.
                co_await carregarTudo();
                co_return;
            }
            // Offline the deletion ends here: the quote leaves m_dados, the list and the device
            // copy, in that order, since the copy is written from m_dados. For an edit, only the
            // device's version is gone.
            if (offline.isOffline()) {
                m_dados.remover(id);
                atualizarLista();
                co_await offline.saveCache(QStringLiteral("orcamentos"), m_dados.paraCache(), m_empresaId);
                if (self)
                    mensagem(edicaoDeSalvo ? QStringLiteral("Edicao removida do aparelho. O orcamento salvo no "
                                                            "servidor continua la.")
                                           : QStringLiteral("Orcamento removido do aparelho."));
                co_return;
            }
        }
        auto remocao = sb::SupabaseClient::instance()
                           .from(QStringLiteral("orcamentos"))
                           .remove()
                           .eq(QStringLiteral("id"), id)
                           .eq(QStringLiteral("empresa_id"), m_empresaId);
        // The delete is still sent for a quote made on the device, in case it reached the server
        // in the meantime; finding no row is a normal result there, but not for a stored quote.
        if (pendente && !edicaoDeSalvo)
            co_await remocao.execute(); // nothing stored yet, most likely: nothing to confirm
        else
            co_await EscritaConfirmada::executar(
                remocao, QStringLiteral("Orcamento nao encontrado ou sem permissao para exclui-lo."));
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao excluir: ") + PageParts::errorText(e), true);
        co_return;
    }
    if (!self)
        co_return;
    mensagem(QStringLiteral("Orcamento excluido."));
    co_await carregarTudo();
}

QCoro::Task<void> OrcamentosPage::coletarAssinatura(QJsonObject orcamento)
{
    QPointer<OrcamentosPage> self(this);
    try {
        DocumentoAssinaturaService servico(capturaSobre(this));
        const QString id = idTexto(orcamento.value(QStringLiteral("id")));
        const QString tipo = QStringLiteral("ORCAMENTO");
        const bool salva = co_await servico.coletar(id, tipo);
        // When coletar returns false the method ends without a message; only a saved signature or
        // an error is reported.
        if (self && salva)
            mensagem(QStringLiteral("Assinatura salva com sucesso."));
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao salvar assinatura: ") + PageParts::errorText(e), true);
    }
}

QCoro::Task<void> OrcamentosPage::converter(QJsonObject orcamento)
{
    QPointer<OrcamentosPage> self(this);
    // The dialog can't be confirmed without choosing a technician, so an empty list is refused
    // before it opens.
    if (m_dados.tecnicos.isEmpty()) {
        mensagem(QStringLiteral("Cadastre ou ative um tecnico antes de converter o orcamento."), true);
        co_return;
    }
    // The dialog is a child of the page and dies with it, hence the QPointer. The guard below
    // disposes of it on every way out, early returns and exceptions included, and skips it if it
    // is already gone.
    QPointer<ThemedDialog> dialog = new ThemedDialog(QStringLiteral("Converter em OS?"), this);
    dialog->setObjectName(QStringLiteral("converterOrcamentoDialog"));
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    // Between 300 and 440 px, leaving 32 px of the window free where possible: a window of 1200
    // gives 440, one of 400 gives 368 and one of 310 gives 300.
    dialog->setFixedWidth(qMin(440, qMax(300, window()->width() - 32)));
    dialog->addText(QStringLiteral("Uma nova ordem de servico sera criada com o cliente e os itens deste orcamento. "
                                   "Esta operacao nao pode ser repetida."));
    auto* tecnico = new QComboBox(dialog);
    tecnico->setObjectName(QStringLiteral("tecnicoResponsavel"));
    tecnico->setPlaceholderText(QStringLiteral("Selecione"));
    tecnico->setMinimumHeight(36);
    for (const QJsonValue& v : m_dados.tecnicos) {
        const QJsonObject t = v.toObject();
        tecnico->addItem(textoDe(t.value(QStringLiteral("nome"))), idTexto(t.value(QStringLiteral("id"))));
    }
    // No technician is preselected, so the choice has to be made on purpose. The button starts
    // disabled and follows the index from here on.
    tecnico->setCurrentIndex(-1);
    dialog->body()->addWidget(PageParts::labeledField(QStringLiteral("Tecnico responsavel"), tecnico, nullptr, dialog));
    dialog->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary)
        ->setObjectName(QStringLiteral("cancelarConversao"));
    QPushButton* sim = dialog->addButton(QStringLiteral("Converter"), ThemedDialog::Role::Primary);
    sim->setObjectName(QStringLiteral("confirmarConversao"));
    sim->setEnabled(false);
    connect(tecnico, &QComboBox::currentIndexChanged, sim, [sim](int i) { sim->setEnabled(i >= 0); });
    dialog->open();
    const int r = co_await DialogWait::finished(dialog.data());
    // The order of the tests matters: tecnico belongs to the dialog, so it may be read only once
    // the page and the dialog are known to exist.
    if (!self || !dialog || r != QDialog::Accepted || tecnico->currentIndex() < 0)
        co_return;
    // Copied now, while the combo box is sure to exist; the page, and the dialog with it, may go
    // during the next wait.
    const QString tecnicoId = tecnico->currentData().toString();

    QString ordemId;
    try {
        // Stock is read before converting, as the order page reads it before saving; the server checks it again.
        const QString falta = co_await EstoqueDisponivel::conferir(
            produtosDoOrcamento(m_dados.linhasDe(idTexto(orcamento.value(QStringLiteral("id"))))));
        if (!self)
            co_return;
        // An empty text means stock is enough. Otherwise the text is thrown, so a shortage reaches
        // the user through the same catch as a server error and the conversion is never requested.
        if (!falta.isEmpty())
            throw std::runtime_error(falta.toStdString()); // the server's own words
        QJsonObject params;
        params.insert(QStringLiteral("p_orcamento_id"), idTexto(orcamento.value(QStringLiteral("id"))));
        params.insert(QStringLiteral("p_tecnico_id"), tecnicoId);
        const QJsonValue resposta =
            co_await sb::SupabaseClient::instance().rpc(QStringLiteral("converter_orcamento_em_os"), params);
        ordemId = textoDe(resposta).trimmed();
        // An answer that is empty or only spaces counts as a failure, since without the id the new
        // order can't be opened.
        if (ordemId.isEmpty())
            throw std::runtime_error("A conversão não retornou o identificador da OS.");
        if (!self)
            co_return;
        // The list is reloaded before the order opens, so the card behind it already shows the
        // quote's new state.
        co_await carregarTudo();
        if (!self)
            co_return;
        mensagem(QStringLiteral("Orçamento convertido em OS com sucesso."));
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao converter: ") + PageParts::errorText(e), true);
        co_return;
    }
    // Outside the try because the called method reports its own errors, which would otherwise read
    // as a failed conversion. Nothing suspends between the last test of self and this call, so the
    // page still exists.
    co_await abrirOrdemServicoConvertida(ordemId);
}

QCoro::Task<void> OrcamentosPage::abrirOrdemServicoConvertida(QString ordemId)
{
    QPointer<OrcamentosPage> self(this);
    try {
        const std::optional<QJsonObject> ordem = co_await sb::SupabaseClient::instance()
                                                     .from(QStringLiteral("ordens_servico"))
                                                     .select()
                                                     .eq(QStringLiteral("id"), ordemId)
                                                     .maybeSingle();
        if (!ordem) {
            if (self)
                mensagem(QStringLiteral("A OS vinculada não foi localizada. Atualize a tela e, se o problema "
                                        "continuar, será necessário verificar a conversão no banco."),
                         true);
            co_return;
        }
        // Raised before self is tested, so the signal goes out even if this page was closed during
        // the read. It is raised again after the window closes, as the order may have been changed
        // there.
        OrdensRefreshSignal::instance().raise();
        if (!self)
            co_return;
        // The parent is the main window and not this page, so the order's window can outlive the
        // page. After the wait below no member of the page is used, which is why self isn't tested
        // again.
        QPointer<QDialog> janela = new QDialog(window());
        janela->setObjectName(QStringLiteral("ordemConvertida"));
        janela->setWindowTitle(QStringLiteral("Ordem de Serviço convertida"));
        const auto descartar = qScopeGuard([janela] {
            if (janela)
                janela->deleteLater();
        });
        auto* l = new QVBoxLayout(janela);
        l->setContentsMargins(0, 0, 0, 0);
        QPushButton* voltar = nullptr;
        l->addWidget(PageParts::appBar(janela, QStringLiteral("Ordem de Serviço convertida"), &voltar));
        // A screen of its own: it carries the environment ribbon as the main window does.
        ThemedDialog::carryRibbon(janela);
        QWidget* pagina = ModuleRegistry::createPageWith(modulos::kOrdensServico, *ordem, janela);
        if (pagina)
            l->addWidget(pagina, 1);
        if (voltar)
            connect(voltar, &QPushButton::clicked, janela, &QDialog::reject);
        // The size the window returns to when it is no longer maximised.
        janela->resize(window()->size());
        janela->setWindowState(janela->windowState() | Qt::WindowMaximized);
        janela->open();
        // open() does not block, so the signal goes out while the window is showing. pagina is
        // null when the registry made no page, and a receiver has to allow for that.
        emit ordemServicoAberta(pagina);
        co_await DialogWait::finished(janela.data());
        OrdensRefreshSignal::instance().raise();
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao abrir a OS convertida: ") + PageParts::errorText(e), true);
    }
}

QCoro::Task<void> OrcamentosPage::gerarPdf(QJsonObject orcamento)
{
    QPointer<OrcamentosPage> self(this);
    try {
        const OrcamentoPdfEntrada e = co_await OrcamentoPdf::preparar(m_empresaId, orcamento, m_dados.formasPagamento);
        // Works only on e, which lives in this coroutine's frame, so it can run before the page is
        // tested.
        const QByteArray bytes = OrcamentoPdf::montar(e).bytes;
        if (!self)
            co_return;
        // Keeps a missing contact apart from an empty one: a null or absent telefone gives
        // nullopt, while "" gives an empty text.
        auto contato = [&](const char* campo) -> std::optional<QString> {
            const QJsonValue v = e.cliente.value(QLatin1String(campo));
            if (v.isNull() || v.isUndefined())
                return std::nullopt;
            return textoDe(v);
        };
        const QString numero = textoDe(orcamento.value(QStringLiteral("numero")));
        // A quote with numero "15" opens under the title "Orcamento 15" with the file name
        // "orcamento_15.pdf".
        co_await PdfDocumentPreviewPage::open(QStringLiteral("Orcamento ") + numero,
                                              QStringLiteral("orcamento_") + numero + QStringLiteral(".pdf"), bytes,
                                              contato("nome"), contato("telefone"), contato("email"));
    } catch (const std::exception& e) {
        if (self)
            mensagem(QStringLiteral("Erro ao gerar PDF: ") + PageParts::errorText(e), true);
    }
}

/*
 * Runs the bench orders screen: it loads the company's data, narrows it by status, technician and
 * search, and drives the dialogs that take in equipment or move an order on. A load fills m_filtro
 * and the lists; aplicarFiltro then passes the matching indexes to the model, and a changed
 * criterion goes through it again without a new read. A step that was written, or an intake that
 * was accepted, is followed by a full reload. The coroutines hold a QPointer to the page and check
 * it after a wait before touching members, since the page may be destroyed meanwhile.
 */
#include "os_bancada_page.h"

#include "bancada/core/bancada_status.h"
#include "bancada/core/bancada_valores.h"
#include "bancada_entrada_dialog.h"
#include "bancada_lista.h"
#include "bancada_ui.h"
#include "core/texto_json.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/message_bar.h"
#include "widgets/app_tutorial.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QButtonGroup>
#include <QComboBox>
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

namespace {

QList<AppTutorialStep> tutorial()
{
    return {
        {QStringLiteral("Receba o equipamento"),
         QStringLiteral("Toque em \"Nova OS\" ao receber o equipamento na loja. Informe cliente (opcional), técnico "
                        "responsável, o equipamento e o preço do diagnóstico, se cobrar na hora."),
         QStringLiteral("inventory_2_outlined"),
         {}},
        {QStringLiteral("Acompanhe as etapas"),
         QStringLiteral("No menu de cada OS, registre o que for acontecendo: sem conserto, orçamento enviado, resposta "
                        "do cliente, avisado que está pronto. Cada ação guarda a data automaticamente."),
         QStringLiteral("checklist"),
         {}},
        {QStringLiteral("Filtre por técnico e status"),
         QStringLiteral("Use os filtros para ver rapidamente o que está com cada técnico e em qual etapa está cada "
                        "equipamento."),
         QStringLiteral("filter_alt_outlined"),
         {}},
        {QStringLiteral("Devolva o equipamento"),
         QStringLiteral("Ao final, registre a devolução (com ou sem conserto) e o valor cobrado, se houver."),
         QStringLiteral("check_circle_outline"),
         {}},
    };
}

QString chipEstilo()
{
    return QStringLiteral(
        "QPushButton { border: 1px solid #CBD5E1; border-radius: 16px; background: white; color: #334155;"
        " padding: 5px 14px; }"
        "QPushButton:checked { background: #E8EEFC; border-color: #2455E6; color: #1E40AF; }");
}

} // namespace

OsBancadaPage::OsBancadaPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("osBancadaPage"));
    montarTela();
    // Put off to the event loop, so whoever creates the page can connect to its signals before the
    // load starts. With the page as context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { carregarTudo(); });
}

void OsBancadaPage::montarTela()
{
    // carregarTudo switches this stack by index: 0 while loading, 1 for the content, which is
    // added at the end of this method.
    m_stack = PageParts::loadingStack(this);
    auto* conteudo = new QWidget(m_stack);
    auto* root = new QVBoxLayout(conteudo);
    root->setContentsMargins(18, 18, 18, 18);
    root->setSpacing(12);

    auto* cabecalho = new PageToolbar(this,
                                      {.nome = QStringLiteral("Bancada"),
                                       .dicaAjuda = QStringLiteral("Tutorial da OS de bancada"),
                                       .passos = &tutorial,
                                       .tituloTutorial = QStringLiteral("Como usar a OS de Bancada"),
                                       .chaveTutorial = QStringLiteral("os_bancada"),
                                       .atualizar = [this] { carregarTudo(); }},
                                      conteudo);
    auto* titulo =
        PageParts::label(QStringLiteral("OS de Bancada"), 18, QFont::ExtraBold, QColor(0x0F, 0x17, 0x2A), conteudo);
    QFont tf = titulo->font();
    tf.setPixelSize(24);
    titulo->setFont(tf);
    cabecalho->setPrincipal(titulo);
    root->addWidget(cabecalho);

    auto* linhaBusca = new QHBoxLayout;
    m_busca = PageToolbar::campoBusca(QStringLiteral("buscaBancada"),
                                      QStringLiteral("Buscar por equipamento, cliente ou nº OS..."), conteudo);
    m_busca->setMinimumHeight(40);
    new UpperCaseTextEditingController(m_busca);
    linhaBusca->addWidget(m_busca, 1);
    auto* nova = PageToolbar::botaoNovo(QStringLiteral("Nova OS"), QStringLiteral("novaOsBancada"), conteudo);
    nova->setMinimumHeight(40);
    linhaBusca->addWidget(nova);
    root->addLayout(linhaBusca);

    m_tecnico = new QComboBox;
    m_tecnico->setObjectName(QStringLiteral("filtroTecnico"));
    m_tecnico->setMinimumHeight(38);
    root->addWidget(BancadaUi::comRotulo(conteudo, QStringLiteral("Filtrar por técnico"), m_tecnico));
    preencherTecnicos();

    auto* chips = new QWidget(conteudo);
    chips->setObjectName(QStringLiteral("chipsStatus"));
    auto* fluxo = new FlowLayout(chips, 8);
    fluxo->setContentsMargins(0, 0, 0, 0);
    m_chips = new QButtonGroup(this);
    m_chips->setExclusive(true);
    auto chip = [&](const QString& valor, const QString& rotulo) {
        auto* b = new QPushButton(rotulo, chips);
        b->setObjectName(QStringLiteral("chip_") + (valor.isEmpty() ? QStringLiteral("TODOS") : valor));
        b->setCheckable(true);
        b->setProperty("status", valor);
        b->setStyleSheet(chipEstilo());
        b->setCursor(Qt::PointingHandCursor);
        fluxo->addWidget(b);
        m_chips->addButton(b);
        return b;
    };
    chip(QString(), QStringLiteral("Todos"))->setChecked(true);
    for (const BancadaStatus::Info& s : BancadaStatus::todos())
        chip(s.valor, s.rotulo);
    root->addWidget(chips);

    m_resultado = new QStackedWidget(conteudo);
    m_model = new BancadaListaModel(this);
    m_lista = new QListView(m_resultado);
    m_lista->setObjectName(QStringLiteral("listaBancada"));
    m_lista->setModel(m_model);
    m_lista->setItemDelegate(new BancadaCardDelegate(m_lista));
    // Lets the view reuse the size of one item for the whole list, which keeps thousands of orders
    // quick to lay out. It holds only as long as the delegate gives each card the same size.
    m_lista->setUniformItemSizes(true);
    m_lista->setSelectionMode(QAbstractItemView::NoSelection);
    m_lista->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lista->setResizeMode(QListView::Adjust);
    m_lista->setMouseTracking(true);
    m_lista->setFrameShape(QFrame::NoFrame);
    m_lista->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_lista->viewport()->setAutoFillBackground(false);
    m_resultado->addWidget(m_lista);
    m_vazio = new QLabel(QStringLiteral("Nenhum equipamento encontrado."), m_resultado);
    m_vazio->setObjectName(QStringLiteral("semEquipamentos"));
    m_vazio->setAlignment(Qt::AlignCenter);
    m_vazio->setMinimumHeight(90);
    m_vazio->setStyleSheet(QStringLiteral("QLabel { background: white; border: 1px solid #E2E8F0; border-radius: 12px;"
                                          " color: #64748B; font-size: 11pt; }"));
    // The stretch below keeps the label at the top at its own height instead of letting it fill
    // the area. This box is index 1 of m_resultado and the list is index 0, as aplicarFiltro
    // expects.
    auto* caixaVazia = new QWidget(m_resultado);
    auto* cv = new QVBoxLayout(caixaVazia);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->addWidget(m_vazio);
    cv->addStretch();
    m_resultado->addWidget(caixaVazia);
    root->addWidget(m_resultado, 1);
    m_stack->addWidget(conteudo);

    connect(nova, &QPushButton::clicked, this, [this] { abrirNovaOs(); });
    connect(m_busca, &QLineEdit::textChanged, this, [this] { aplicarFiltro(); });
    // activated comes only from the user's choice, not from setCurrentIndex, so refilling the box
    // in preencherTecnicos does not start a filter run. The first item carries an invalid variant,
    // which clears the filter.
    connect(m_tecnico, &QComboBox::activated, this, [this](int i) {
        const QVariant id = m_tecnico->itemData(i);
        m_tecnicoFiltro = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
        aplicarFiltro();
    });
    connect(m_chips, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* b) {
        const QString s = b->property("status").toString();
        m_statusFiltro = s.isEmpty() ? std::nullopt : std::optional<QString>(s);
        aplicarFiltro();
    });
    connect(m_lista, &QListView::clicked, this, [this](const QModelIndex& idx) {
        const QRect r = m_lista->visualRect(idx);
        // The whole card opens its steps; the menu drops from the steps button.
        abrirMenu(m_model->ordem(idx.row()),
                  m_lista->viewport()->mapToGlobal(BancadaCardDelegate::areaMenu(r).bottomLeft()));
    });
}

void OsBancadaPage::preencherTecnicos()
{
    m_tecnico->clear();
    m_tecnico->addItem(QStringLiteral("Todos os técnicos"), QVariant());
    int atual = 0;
    for (const QJsonValue& v : m_tecnicos) {
        const QJsonObject t = v.toObject();
        const QString id = textoDe(t.value(QStringLiteral("id")));
        m_tecnico->addItem(textoDe(t.value(QStringLiteral("nome"))), id);
        if (m_tecnicoFiltro && *m_tecnicoFiltro == id)
            atual = m_tecnico->count() - 1;
    }
    // A technician who left the list takes the filter with them.
    if (atual == 0)
        m_tecnicoFiltro.reset();
    m_tecnico->setCurrentIndex(atual);
}

void OsBancadaPage::setStatusFiltro(std::optional<QString> status)
{
    m_statusFiltro = std::move(status);
    for (QAbstractButton* b : m_chips->buttons())
        if (b->property("status").toString() == m_statusFiltro.value_or(QString()))
            b->setChecked(true);
    aplicarFiltro();
}

void OsBancadaPage::setTecnicoFiltro(std::optional<QString> tecnicoId)
{
    m_tecnicoFiltro = std::move(tecnicoId);
    // Rebuilding the box selects the new technician. An id that is not in m_tecnicos is dropped
    // there, so a call before the first successful load ends with no technician filter.
    preencherTecnicos();
    aplicarFiltro();
}

void OsBancadaPage::aplicarFiltro()
{
    // The indexes are positions in the orders m_filtro holds at this moment, so they have to be
    // computed again after each setOrdens. An order must meet the three criteria together.
    m_model->setFiltro(&m_filtro, m_filtro.filtrar({m_statusFiltro, m_tecnicoFiltro, m_busca->text()}));
    m_resultado->setCurrentIndex(m_model->rowCount() > 0 ? 0 : 1);
}

// Reads the rows back from the model, so the result follows what the last aplicarFiltro gave the
// list, in the same order.
QList<QJsonObject> OsBancadaPage::ordensFiltradas() const
{
    QList<QJsonObject> out;
    for (int i = 0; i < m_model->rowCount(); ++i)
        out.append(m_model->ordem(i));
    return out;
}

QCoro::Task<void> OsBancadaPage::carregarTudo()
{
    QPointer<OsBancadaPage> self(this);
    // Each call takes its own ticket. If a refresh starts while an earlier load is still waiting,
    // the earlier one finds atual() false when it resumes and leaves the page to the newer one,
    // including m_carregando and the loading view.
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    m_carregando = true;
    m_stack->setCurrentIndex(0);
    QString erro;
    BancadaDados dados;
    // The error is only kept as text here and shown after the check below, so a load that was
    // overtaken reports nothing.
    try {
        dados = co_await m_service.carregar();
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    // Gone, or a newer load started: its answer is the one shown.
    if (!self || !carga.atual())
        co_return;
    m_carregando = false;
    // After a failed load the company, lists and orders of the last good one stay in place, and
    // the page goes on showing them under the error message.
    if (erro.isEmpty()) {
        m_empresaId = dados.empresaId;
        m_clientes = dados.clientes;
        m_tecnicos = dados.tecnicos;
        m_filtro.setOrdens(dados.ordens);
        // Has to run after m_tecnicos is replaced and before aplicarFiltro, because it may clear a
        // technician filter that no longer applies.
        preencherTecnicos();
    }
    aplicarFiltro();
    m_stack->setCurrentIndex(1);
    if (!erro.isEmpty())
        MessageBar::show(QStringLiteral("Erro ao carregar OS de bancada: ") + erro);
    // Sent after a failed load too, but not by one that was overtaken.
    emit carregamentoConcluido();
}

void OsBancadaPage::abrirMenu(const QJsonObject& ordem, const QPoint& global)
{
    const QList<BancadaEtapas::Entrada> entradas = BancadaEtapas::menu(ordem);
    if (entradas.isEmpty())
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menuEtapas"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Each action keeps its own copy of the step and the order, so a reload while the menu is open
    // does not change what the click acts on.
    for (const BancadaEtapas::Entrada& e : entradas)
        connect(menu->addAction(MaterialIcon::icon(e.icone), e.rotulo), &QAction::triggered, this,
                [this, etapa = e.etapa, ordem] { executarEtapa(etapa, ordem); });
    PageParts::popupNaJanela(menu, global);
}

QCoro::Task<void> OsBancadaPage::executarEtapa(BancadaEtapas::Etapa etapa, QJsonObject ordem)
{
    QPointer<OsBancadaPage> self(this);
    // The dialog is a child of the page and is deleted with it, so after the wait this pointer may
    // be null even though nothing here deleted it.
    QPointer<BancadaEtapaDialog> dialogo = new BancadaEtapaDialog(etapa, ordem, this);
    // The values are collected at the moment of acceptance, while the dialog surely exists. The
    // shared holder outlives the dialog and stays empty when the step is cancelled, which is how
    // the code after the wait tells the two apart.
    auto valores = std::make_shared<std::optional<QJsonObject>>();
    connect(dialogo.data(), &QDialog::accepted, dialogo.data(),
            [valores, d = dialogo.data()] { *valores = d->valores(); });
    dialogo->open();
    emit dialogoAberto(dialogo.data());
    co_await DialogWait::finished(dialogo.data());
    if (dialogo)
        dialogo->deleteLater();
    if (!self || !*valores)
        co_return;
    co_await atualizarStatus(ordem, **valores);
}

QCoro::Task<void> OsBancadaPage::atualizarStatus(QJsonObject ordem, QJsonObject valores)
{
    QPointer<OsBancadaPage> self(this);
    try {
        co_await m_service.atualizarStatus(textoDe(ordem.value(QStringLiteral("id"))), valores);
    } catch (const std::exception& e) {
        if (self)
            MessageBar::show(QStringLiteral("Erro ao atualizar OS: ") + PageParts::errorText(e));
        // Nothing is reloaded after a refusal: the message is shown and the list stays as the last
        // load left it.
        co_return;
    }
    if (self)
        co_await carregarTudo();
}

QCoro::Task<void> OsBancadaPage::abrirNovaOs()
{
    QPointer<OsBancadaPage> self(this);
    // Before the first successful load there is no company to register for.
    if (m_empresaId.isEmpty())
        co_return;
    QPointer<BancadaEntradaDialog> dialogo = new BancadaEntradaDialog(m_empresaId, m_clientes, m_tecnicos, this);
    dialogo->open();
    emit dialogoAberto(dialogo.data());
    // For an intake the result code is enough: the page writes nothing itself on acceptance, it
    // only announces the new equipment and reloads. A step differs in that its values come back to
    // the page, which does the writing.
    const int r = co_await DialogWait::finished(dialogo.data());
    if (dialogo)
        dialogo->deleteLater();
    if (!self || r != QDialog::Accepted)
        co_return;
    MessageBar::show(QStringLiteral("Equipamento recebido com sucesso."));
    co_await carregarTudo();
}

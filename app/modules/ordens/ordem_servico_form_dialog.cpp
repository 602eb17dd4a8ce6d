/*
 * Builds and runs the form that creates, edits or duplicates a service order. The rows, due dates
 * and settings are gathered first; then the constructor fixes the ids, builds the widgets from the
 * page's lists and fills them. While the form is open, two JSON arrays hold the items, and each
 * change to them is followed by a redraw of cards and totals. Saving validates, takes a snapshot
 * of the fields and sends it to the server or keeps it on the device. Two flags stop a running or
 * finished save from starting again, and guarded pointers are rechecked after waits because form
 * and page can vanish meanwhile.
 */
#include "ordem_servico_form_dialog.h"

#include "core/data_br.h"
#include "core/fuso_empresa.h"
#include "core/numero_br.h"
#include "core/offline_service.h"
#include "core/os_form_config.h"
#include "ordem_servico_campos_dialog.h"
#include "ordem_servico_itens.h"
#include "ordem_servico_itens_card.h"
#include "ordens/core/ordem_servico_dados.h"
#include "ordens/core/ordem_servico_status.h"
#include "ordens/core/ordem_servico_totais.h"
#include "ordens/core/ordens_service.h"
#include "ordens_servico_page.h"
#include "platform/clock.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/campo_data.h"
#include "widgets/linha_dupla_delegate.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/primeiro_erro.h"
#include "widgets/responsive_form_row.h"
#include "widgets/seletor_data.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QCoro/QCoroTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using OrdemServicoDados::idTexto;

namespace {

// One optional text field of the order. The key and the column are separate names for the same
// field: the key finds its box when the settings show or hide it, the column finds its value in
// the order row and its editor when saving.
struct Detalhe
{
    const char* chave;
    const char* coluna;
    const char* rotulo;
    bool duasLinhas;
};

// The order here is the order on screen. One-line fields are laid out in rows of four, and a row
// is only created when the fourth one arrives, so they must come in multiples of four. A new
// column also has to be added to the list in montarOrdem(), or it is shown but not saved.
const Detalhe kDetalhes[] = {
    {"equipamento", "equipamento", "Equipamento", false},
    {"marca", "marca", "Marca", false},
    {"modelo", "modelo", "Modelo", false},
    {"numeroSerie", "numero_serie", "Número de série", false},
    {"defeitoRelatado", "defeito_relatado", "Defeito relatado", true},
    {"diagnostico", "diagnostico", "Diagnóstico", true},
    {"solucao", "solucao", "Solução", true},
    {"observacaoInterna", "observacao_interna", "Observacao interna", true},
    {"observacaoCliente", "observacao_cliente", "Observacao cliente", true},
};

// A date field's text as the backend stores it; a text that is no date (an old row's) goes back as it was.
QJsonValue isoDoCampo(const QLineEdit* campo)
{
    // A blank field becomes JSON null, which montarOrdem() relies on to tell that no payment date
    // was given.
    const QString t = campo->text().trimmed();
    if (t.isEmpty())
        return {};
    const auto d = DataBr::ler(t);
    return d ? DataBr::iso(*d) : t;
}

// A stored date as the field shows it; a text that is no date stays as it is.
QString dataDoCampo(const QJsonValue& v)
{
    return DataBr::deIso(v, textoDe(v));
}

// The initial text of a stored amount: empty for 0, else the value as stored.
QString textoValorInicial(const QJsonValue& v)
{
    // A zero discount therefore opens as a blank field, and a blank field reads back as 0 in the
    // totals, so opening and saving leaves it at 0.
    const double d = NumeroBr::valor(v);
    if (d == 0)
        return {};
    return v.isString() ? v.toString() : NumeroBr::quantidadeCampo(d);
}

QWidget* campoRotulado(const QString& rotulo, QWidget* campo, QLabel* erro, QWidget* parent)
{
    return PageParts::labeledField(rotulo, campo, erro, parent);
}

// Used for optional columns, so that no choice or no text is sent as null and not as an empty
// string.
QJsonValue ouNulo(const QString& s)
{
    return s.isEmpty() ? QJsonValue() : QJsonValue(s);
}

// A discount as typed: a percentage up to 100, or money. An amount that cannot be read is refused, never taken
// as 0. Empty when it reads.
QString motivoDesconto(const QString& texto, bool dinheiro)
{
    // A reading has three outcomes: invalid, ok, or neither. The last falls through every test and
    // passes as no discount. The upper limit is for percentages only: 100 passes and 120 is
    // refused as a percentage, while 120 as money is accepted.
    const NumeroBr::Leitura l = dinheiro ? NumeroBr::lerDinheiro(texto) : NumeroBr::lerPercentual(texto);
    if (l.invalido())
        return l.motivo.isEmpty() ? QStringLiteral("Valor invalido. Use numeros, como 10 ou 1.234,56.") : l.motivo;
    if (l.ok() && l.valor < 0)
        return QStringLiteral("O desconto nao pode ser negativo.");
    if (l.ok() && !dinheiro && l.valor > 100)
        return QStringLiteral("O desconto percentual deve estar entre 0 e 100.");
    return {};
}

} // namespace

// Shown by abrir() before a blank new order. Editing and duplicating skip it, since both arrive
// with an order. A step without a closing tip has nullopt in the last place.
QList<AppTutorialStep> OrdemServicoFormDialog::tutorial()
{
    return {
        {QStringLiteral("Cliente e técnico"),
         QStringLiteral(
             "Escolha o cliente do atendimento (ou cadastre um novo na hora) e defina o técnico responsável."),
         QStringLiteral("badge_outlined"), QStringLiteral("O cliente precisa estar selecionado para salvar a ordem.")},
        {QStringLiteral("Serviços realizados"),
         QStringLiteral(
             "Adicione os serviços executados com quantidade e valor. É a base do cálculo de comissão do técnico."),
         QStringLiteral("build_outlined"), std::nullopt},
        {QStringLiteral("Produtos utilizados"),
         QStringLiteral(
             "Inclua as peças e materiais aplicados. Ao concluir a OS, esses itens saem do estoque automaticamente."),
         QStringLiteral("inventory_2_outlined"),
         QStringLiteral("Só produtos já cadastrados podem ser lançados na OS.")},
        {QStringLiteral("Pagamento e desconto"),
         QStringLiteral("Selecione a forma de pagamento e, se houver, o desconto. O total final é calculado sozinho."),
         QStringLiteral("payments_outlined"), std::nullopt},
        {QStringLiteral("Status, assinatura e salvar"),
         QStringLiteral(
             "Defina o status (aberta, concluída…), colha a assinatura do cliente se quiser e toque em Salvar. "
             "A OS aparece no financeiro e nos indicadores."),
         QStringLiteral("save_outlined"), std::nullopt},
    };
}

// Collects what the form needs before creating it, so the constructor never waits. There are three
// cases: no order gives a blank form, an order with an id is edited, and an order carrying
// _duplicar_de_id without an id is a copy. The coroutine lasts until the form closes and then has
// it deleted.
QCoro::Task<void> OrdemServicoFormDialog::abrir(OrdensServicoPage* pagina, std::optional<QJsonObject> ordem)
{
    QPointer<OrdensServicoPage> page(pagina);
    if (!ordem) {
        co_await showAppTutorial(pagina, tutorial(), QStringLiteral("Como criar uma ordem de serviço"),
                                 QStringLiteral("nova_ordem_servico"));
        if (!page)
            co_return;
    }
    Inicio inicio;
    inicio.ordem = ordem.value_or(QJsonObject());
    // Both tests are needed: a missing key yields an undefined value, for which isNull() is false,
    // so without contains() a duplicate with no id would count as an edit.
    const bool editando =
        !inicio.ordem.value(QStringLiteral("id")).isNull() && inicio.ordem.contains(QStringLiteral("id"));
    const QString duplicarDe = idTexto(inicio.ordem.value(QStringLiteral("_duplicar_de_id")));
    // The order whose items are loaded: its own id when editing, the source's id when duplicating.
    // It is empty for a blank order, and then nothing is read.
    const QString origem = editando ? idTexto(inicio.ordem.value(QStringLiteral("id"))) : duplicarDe;
    // An order still waiting to be sent may not exist on the server in its latest form, so its
    // rows come from the page's own lists even when there is a connection.
    const bool local = OfflineService::instance().isOffline() || OrdemServicoDados::pendente(inicio.ordem);
    try {
        if (!origem.isEmpty()) {
            if (local) {
                for (const QJsonValue& l : page->dados().osServicos)
                    if (idTexto(l.toObject().value(QStringLiteral("ordem_servico_id"))) == origem)
                        inicio.servicos.append(l);
                for (const QJsonValue& l : page->dados().osProdutos)
                    if (idTexto(l.toObject().value(QStringLiteral("ordem_servico_id"))) == origem)
                        inicio.produtos.append(l);
            } else {
                OrdensService::Linhas linhas = co_await OrdensService::lerLinhas(origem);
                inicio.servicos = std::move(linhas.servicos);
                inicio.produtos = std::move(linhas.produtos);
            }
        }
        // Due dates are read for an edit only, so a duplicate does not inherit the source's
        // instalments. The page is checked again because reading the items may have waited.
        if (editando && page) {
            QStringList vencimentos;
            if (local) {
                for (const QJsonValue& v : page->dados().osContas) {
                    const QJsonObject c = v.toObject();
                    if (idTexto(c.value(QStringLiteral("ordem_servico_id"))) == origem)
                        vencimentos.append(textoDe(c.value(QStringLiteral("vencimento"))));
                }
                // The list is sorted as text, which matches date order for dates written year
                // first. The other branch does not sort, so first() below counts on the server's
                // list arriving earliest first.
                vencimentos.sort();
            } else {
                vencimentos = co_await OrdensService::lerVencimentos(origem);
            }
            if (!vencimentos.isEmpty()) {
                // The number of stored receivables is the number of instalments: three rows open
                // the form with 3 and the earliest of the three dates. With no rows, the defaults
                // of Inicio stay.
                inicio.parcelas = int(vencimentos.size());
                inicio.primeiroVencimento = vencimentos.first();
            }
        }
    } catch (const std::exception& e) {
        if (page)
            MessageBar::show(QStringLiteral("Erro ao abrir OS: ") + PageParts::errorText(e));
        co_return;
    }
    // An account switched off since is named in the choice; the rows kept offline do not carry its name.
    const QString conta = idTexto(inicio.ordem.value(QStringLiteral("conta_id")));
    // The name is fetched only when the order's account is not among the page's accounts. Without
    // a connection or for a pending order it stays empty, and the choice shows a general inactive
    // label.
    if (!local && !conta.isEmpty() && page) {
        bool ativa = false;
        for (const QJsonValue& c : page->dados().contas)
            ativa = ativa || idTexto(c.toObject().value(QStringLiteral("id"))) == conta;
        if (!ativa)
            inicio.contaInativa = co_await OrdensService::nomeConta(conta);
    }
    inicio.campos = co_await OsFormConfig::load();
    inicio.podeConfigurar = co_await OrdensService::temChave(QStringLiteral("configuracoes_os"));
    if (!page)
        co_return;
    // The page is the dialog's parent, so it can destroy the dialog first. The guarded pointer is
    // then null and the scope guard has nothing left to delete.
    QPointer<OrdemServicoFormDialog> form = new OrdemServicoFormDialog(page, std::move(inicio));
    const auto descartar = qScopeGuard([form] {
        if (form)
            form->deleteLater();
    });
    form->open();
    // Sent once the form is built and open but before the wait, so a receiver gets a live form and
    // not one already closed.
    emit page->formularioAberto(form);
    co_await DialogWait::finished(form.data());
}

// The order of the body matters. The ids, the editing flags and the customer have to be set before
// montar(), because the builders read them for titles, starting values and the clear button. The
// instalment fields can be filled only after it, since montar() creates them.
OrdemServicoFormDialog::OrdemServicoFormDialog(OrdensServicoPage* page, Inicio inicio)
    : QDialog(page), m_page(page), m_inicial(std::move(inicio.ordem)), m_servicos(std::move(inicio.servicos)),
      m_produtos(std::move(inicio.produtos)), m_campos(std::move(inicio.campos)),
      m_podeConfigurar(inicio.podeConfigurar), m_contaInativa(std::move(inicio.contaInativa))
{
    setObjectName(QStringLiteral("ordemServicoForm"));
    m_editando = m_inicial.contains(QStringLiteral("id")) && !m_inicial.value(QStringLiteral("id")).isNull();
    m_pendente = OrdemServicoDados::pendente(m_inicial);
    // Keeps the products as they were stored, for the save to receive beside the current ones. A
    // new or duplicated order leaves this empty, as none of its products are stored yet.
    if (m_editando)
        m_produtosIniciais = m_produtos;
    m_duplicarDe = idTexto(m_inicial.value(QStringLiteral("_duplicar_de_id")));
    // Fixed now, so a repeated press or a queued resend stores this order once.
    m_ordemId = m_editando ? idTexto(m_inicial.value(QStringLiteral("id"))) : OfflineService::createLocalUuid();
    // An order that already carries an operation id keeps it, so saving it again stays within the
    // same queued operation. Otherwise a new one is made once and reused for each attempt from
    // this form.
    m_operacaoId = idTexto(m_inicial.value(QStringLiteral("_offline_operation_id")));
    if (m_operacaoId.isEmpty())
        m_operacaoId = OfflineService::createLocalUuid();
    m_clienteId = idTexto(m_inicial.value(QStringLiteral("cliente_id")));
    montar();
    if (m_parcelas) {
        m_parcelas->setText(QString::number(inicio.parcelas));
        m_primeiroVenc->setText(dataDoCampo(inicio.primeiroVencimento));
    }
}

// Always computed from the current rows and the typed discounts. A discount that cannot be read
// counts as 0 here so the total keeps showing while the user types; validar() is what refuses it
// on saving.
double OrdemServicoFormDialog::totalGeral() const
{
    return OrdemServicoTotais::de(m_servicos, m_produtos, NumeroBr::lerPercentual(m_descPct->text()).ou(0),
                                  NumeroBr::lerDinheiro(m_descValor->text()).ou(0))
        .totalGeral();
}

// Creates all widgets first, then connects them, then runs each refresh once. ligarSinais() and
// the refreshes use the member pointers directly, so calling them before the builders would reach
// widgets that do not exist yet.
void OrdemServicoFormDialog::montar()
{
    const QWidget* janela = m_page ? m_page->window() : nullptr;
    const int larguraJanela = janela ? janela->width() : 1100;
    const int alturaJanela = janela ? janela->height() : 860;
    // Decided once from the main window's width, not the dialog's. Resizing later does not
    // rearrange the header or the footer.
    const bool estreito = larguraJanela < kLarguraEstreita;
    setMaximumWidth(1100);
    // Leaves 16 pixels free within the window, with limits on both sides. A window of 1000 by 700
    // gives 984 by 684, one of 1400 by 1000 gives 1100 by 860, and a tiny one still gives 320 by
    // 320.
    resize(qMin(1100, qMax(320, larguraJanela - 16)), qBound(320, alturaJanela - 16, 860));
    setWindowTitle(m_editando ? QStringLiteral("Editar ordem de serviço") : QStringLiteral("Nova ordem de serviço"));

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(16, 12, 16, 12);
    montarCabecalho(raiz, estreito);

    // Only the sections scroll. The header and the footer are added to the outer layout, so the
    // title, the sync notice and the save buttons stay in view however long the form gets.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* corpo = new QWidget(scroll);
    auto* cl = new QVBoxLayout(corpo);
    cl->setContentsMargins(0, 0, 8, 0);
    cl->setSpacing(10);
    scroll->setWidget(corpo);
    raiz->addWidget(scroll, 1);
    // Stands in when the page is gone, so the builders get empty lists and need no null checks of
    // their own.
    const OrdensListas vazio;
    const OrdensListas& d = m_page ? m_page->dados() : vazio;
    montarAtendimento(corpo, d);
    montarPagamento(corpo, d);
    montarDetalhes(corpo);
    montarItensETotais(corpo);
    // Takes the spare height, so that hiding optional fields leaves the sections packed at the top
    // and not spread out.
    cl->addStretch();
    montarRodape(raiz, estreito);

    ligarSinais();
    filtrarSugestoes(QString());
    atualizarItens();
    atualizarPrazo();
    atualizarCampos();
}

// The shared title row (the ribbon's corner kept clear), the form's icon before the title and the fields' gear
// before the close button.
void OrdemServicoFormDialog::montarCabecalho(QVBoxLayout* raiz, bool estreito)
{
    QWidget* barra =
        ThemedDialog::titleBar(windowTitle(), this, MaterialIcon::icon(QStringLiteral("close")), &m_fechar);
    // Relies on the title bar using a horizontal layout. The cast is not checked, so changing that
    // layout's type in the title bar has to be followed here.
    auto* cab = static_cast<QHBoxLayout*>(barra->layout());
    m_fechar->setObjectName(QStringLiteral("fecharForm"));
    auto* icone = new QLabel(barra);
    icone->setPixmap(
        MaterialIcon::icon(QStringLiteral("assignment_outlined"), QColor(0x24, 0x55, 0xE6), 28).pixmap(28, 28));
    cab->insertWidget(0, icone, 0, Qt::AlignTop);
    m_engrenagem = new QToolButton(barra);
    m_engrenagem->setObjectName(QStringLiteral("configurarCampos"));
    m_engrenagem->setIcon(MaterialIcon::icon(QStringLiteral("settings_outlined")));
    m_engrenagem->setToolTip(QStringLiteral("Configurar campos da OS"));
    m_engrenagem->setAutoRaise(true);
    m_engrenagem->setVisible(m_podeConfigurar);
    // Inserting at the close button's own index pushes that button one place to the right, which
    // puts the gear just before it. The index is looked up because the icon has already shifted
    // the row.
    cab->insertWidget(cab->indexOf(m_fechar), m_engrenagem, 0, Qt::AlignTop);
    // The subtitle right under the title, both at the top of the row (which the ribbon's corner makes tall).
    auto* titulos = new QVBoxLayout;
    titulos->setSpacing(0);
    auto* titulo = barra->findChild<QLabel*>(QStringLiteral("tituloDialogo"));
    // The title is found by its object name and moved from the row into a column of its own, at
    // index 1, right after the icon. The row then reads icon, titles, gear, close.
    cab->removeWidget(titulo);
    cab->insertLayout(1, titulos, 1);
    titulos->addWidget(titulo);
    if (!estreito) {
        auto* sub = new QLabel(QStringLiteral("Organize o atendimento, os itens e o pagamento"), barra);
        sub->setStyleSheet(QStringLiteral("color: #64748B;"));
        sub->setWordWrap(true);
        titulos->addWidget(sub);
    }
    titulos->addStretch(1);
    raiz->addWidget(barra);
    // A queued save the backend refused: the reason stays in sight until the order is saved again.
    if (QLabel* aviso = PageParts::syncFailureBanner(m_inicial, this))
        raiz->addWidget(aviso);
}

// Customer and service: customer, technician, appointment and status.
void OrdemServicoFormDialog::montarAtendimento(QWidget* corpo, const OrdensListas& d)
{
    const QJsonObject& o = m_inicial;
    const bool duplicando = !m_duplicarDe.isEmpty();
    auto* cl = static_cast<QVBoxLayout*>(corpo->layout());
    cl->addWidget(PageParts::sectionHeader(QStringLiteral("badge_outlined"), QStringLiteral("Cliente e atendimento"),
                                           QStringLiteral("Selecione o cliente, o responsável e acompanhe o status"),
                                           corpo));
    auto* clienteBox = new QWidget(corpo);
    auto* cbl = new QHBoxLayout(clienteBox);
    cbl->setContentsMargins(0, 0, 0, 0);
    m_cliente = new QLineEdit(clienteBox);
    m_cliente->setObjectName(QStringLiteral("campoCliente"));
    m_cliente->setPlaceholderText(QStringLiteral("Digite nome, telefone ou documento"));
    m_sugestoes = new QStandardItemModel(this);
    m_completer = new QCompleter(m_sugestoes, this);
    // The completer shows the model as it is, because filtrarSugestoes() has already chosen the
    // rows. Its own matching works on the start of the text and would drop customers found by
    // phone or document.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setMaxVisibleItems(6);
    // Each suggestion's text has a line break, with the name above and the contact details below,
    // hence a delegate for two lines.
    m_completer->popup()->setItemDelegate(new LinhaDuplaDelegate(m_completer->popup()));
    m_cliente->setCompleter(m_completer);
    cbl->addWidget(m_cliente, 1);
    m_limparCliente = new QToolButton(clienteBox);
    m_limparCliente->setObjectName(QStringLiteral("limparCliente"));
    m_limparCliente->setIcon(MaterialIcon::icon(QStringLiteral("close")));
    m_limparCliente->setAutoRaise(true);
    cbl->addWidget(m_limparCliente);
    m_novoCliente =
        new QPushButton(MaterialIcon::icon(QStringLiteral("person_add_alt")), QStringLiteral("Novo"), clienteBox);
    m_novoCliente->setObjectName(QStringLiteral("novoCliente"));
    cbl->addWidget(m_novoCliente);
    m_erroCliente = PageParts::errorLabel(corpo, QStringLiteral("erroCliente"));
    QWidget* fCliente = campoRotulado(QStringLiteral("Cliente *"), clienteBox, m_erroCliente, corpo);
    // The empty test keeps a new order from matching a customer row without an id, since both
    // would compare as empty text.
    for (const QJsonValue& v : d.clientes)
        if (idTexto(v.toObject().value(QStringLiteral("id"))) == m_clienteId && !m_clienteId.isEmpty())
            m_cliente->setText(OrdemServicoDados::textoClienteBusca(v.toObject()));
    m_limparCliente->setVisible(!m_clienteId.isEmpty());

    m_tecnico = new QComboBox(corpo);
    m_tecnico->setObjectName(QStringLiteral("campoTecnico"));
    m_tecnico->setPlaceholderText(QStringLiteral("Selecione"));
    PageParts::fillChoice(m_tecnico, QString(), d.tecnicos, idTexto(o.value(QStringLiteral("tecnico_id"))),
                          QStringLiteral("(tecnico inativo)"));
    m_erroTecnico = PageParts::errorLabel(corpo, QStringLiteral("erroTecnico"));
    m_agendamento = new QComboBox(corpo);
    m_agendamento->setObjectName(QStringLiteral("campoAgendamento"));
    // An appointment is listed as its date, a dash and its title, and the word "Agendamento" takes
    // the place of an empty title.
    PageParts::fillChoice(m_agendamento, QStringLiteral("Nenhum"), d.agendamentos,
                          idTexto(o.value(QStringLiteral("agendamento_id"))), QStringLiteral("(agendamento inativo)"),
                          [](const QJsonObject& a) {
                              const QString t = textoDe(a.value(QStringLiteral("titulo")));
                              return dataDoCampo(a.value(QStringLiteral("data_agendada"))) + QStringLiteral(" - ") +
                                     (t.isEmpty() ? QStringLiteral("Agendamento") : t);
                          });
    m_status = new QComboBox(corpo);
    m_status->setObjectName(QStringLiteral("campoStatus"));
    for (const auto& [rotulo, valor] : OrdemServicoStatus::opcoes())
        m_status->addItem(rotulo, valor);
    // A copy starts as open whatever the source's status was. A status that is not among the
    // options makes findData() return -1, which qMax turns into 0, the first option.
    QString status = duplicando ? QString() : textoDe(o.value(QStringLiteral("status")));
    if (status.isEmpty())
        status = QStringLiteral("ABERTA");
    m_status->setCurrentIndex(qMax(0, m_status->findData(status)));
    cl->addWidget(
        new ResponsiveFormRow({fCliente, campoRotulado(QStringLiteral("Técnico *"), m_tecnico, m_erroTecnico, corpo)},
                              260, {3, 2}, 12, corpo));
    cl->addWidget(new ResponsiveFormRow({campoRotulado(QStringLiteral("Agendamento"), m_agendamento, nullptr, corpo),
                                         campoRotulado(QStringLiteral("Status *"), m_status, nullptr, corpo)},
                                        220, {3, 2}, 12, corpo));
}

// Payment and dates, and the instalments of a sale on credit.
void OrdemServicoFormDialog::montarPagamento(QWidget* corpo, const OrdensListas& d)
{
    const QJsonObject& o = m_inicial;
    const bool duplicando = !m_duplicarDe.isEmpty();
    auto* cl = static_cast<QVBoxLayout*>(corpo->layout());
    cl->addWidget(PageParts::sectionHeader(QStringLiteral("payments_outlined"), QStringLiteral("Pagamento e datas"),
                                           QStringLiteral("Defina o recebimento, vencimentos e datas da execução"),
                                           corpo));
    m_tipo = new QComboBox(corpo);
    m_tipo->setObjectName(QStringLiteral("campoTipoRecebimento"));
    m_tipo->addItem(QStringLiteral("Não informado"), QString());
    m_tipo->addItem(QStringLiteral("À vista"), QStringLiteral("A_VISTA"));
    m_tipo->addItem(QStringLiteral("A prazo"), QStringLiteral("A_PRAZO"));
    // A copy starts with no payment type. For other orders, an absent or unknown type gives -1
    // from findData() and ends on the first entry, "Não informado".
    m_tipo->setCurrentIndex(
        duplicando ? 0 : qMax(0, m_tipo->findData(textoDe(o.value(QStringLiteral("tipo_recebimento"))))));
    m_forma = new QComboBox(corpo);
    m_forma->setObjectName(QStringLiteral("campoFormaPagamento"));
    PageParts::fillChoice(m_forma, QStringLiteral("Nenhuma"), d.formasPagamento,
                          idTexto(o.value(QStringLiteral("forma_pagamento_id"))),
                          QStringLiteral("(forma de pagamento inativa)"));
    m_conta = new QComboBox(corpo);
    m_conta->setObjectName(QStringLiteral("campoConta"));
    // Uses the name abrir() looked up for an account that was switched off, so the user can tell
    // which one the order still points to. Without a name only the general label is shown.
    PageParts::fillChoice(m_conta, QStringLiteral("Nenhuma"), d.contas, idTexto(o.value(QStringLiteral("conta_id"))),
                          m_contaInativa.isEmpty() ? QStringLiteral("(conta inativa)")
                                                   : m_contaInativa + QStringLiteral(" (conta inativa)"));
    cl->addWidget(new ResponsiveFormRow({campoRotulado(QStringLiteral("Tipo recebimento"), m_tipo, nullptr, corpo),
                                         campoRotulado(QStringLiteral("Forma pagamento"), m_forma, nullptr, corpo),
                                         campoRotulado(QStringLiteral("Conta"), m_conta, nullptr, corpo)},
                                        180, {}, 12, corpo));
    // Typed or picked, as every date field; a typed text that is no date is named under it on saving.
    auto campoData = [this, corpo](const QString& nome, const QString& valor) {
        auto* edit = new QLineEdit(corpo);
        edit->setObjectName(nome);
        QString nomeErro = nome;
        // Replaces the first five letters, so campoDataAbertura gets the label erroDataAbertura.
        // The names passed in must therefore start with "campo".
        nomeErro.replace(0, 5, QStringLiteral("erro"));
        auto* erro = PageParts::errorLabel(corpo, nomeErro);
        // validar() walks this list, so a date field made here is checked on saving without
        // further code, the first due date included.
        m_errosData.append({edit, erro});
        new UpperCaseTextEditingController(edit, valor);
        prepararCampoData(edit, erro);
        QAction* cal =
            edit->addAction(MaterialIcon::icon(QStringLiteral("calendar_month_outlined")), QLineEdit::TrailingPosition);
        connect(cal, &QAction::triggered, this, [this, edit] { escolherData(edit); });
        return edit;
    };
    // campoData returns only the editor, so its error label is looked up again here to be placed
    // under it. A field not made by campoData gives null.
    auto erroDe = [this](QLineEdit* campo) -> QLabel* {
        for (const auto& [c, erro] : m_errosData)
            if (c == campo)
                return erro;
        return nullptr;
    };
    // A copy opens today, by the company's own calendar day and not the device's, and starts
    // without execution or payment dates. An edit shows the stored dates.
    m_dataAbertura = campoData(QStringLiteral("campoDataAbertura"),
                               duplicando ? DataBr::texto(FusoEmpresa::hoje())
                                          : dataDoCampo(o.value(QStringLiteral("data_abertura"))));
    m_dataExecucao = campoData(QStringLiteral("campoDataExecucao"),
                               duplicando ? QString() : dataDoCampo(o.value(QStringLiteral("data_execucao"))));
    m_dataPagamento = campoData(QStringLiteral("campoDataPagamento"),
                                duplicando ? QString() : dataDoCampo(o.value(QStringLiteral("data_pagamento"))));
    cl->addWidget(new ResponsiveFormRow(
        {campoRotulado(QStringLiteral("Data abertura"), m_dataAbertura, erroDe(m_dataAbertura), corpo),
         campoRotulado(QStringLiteral("Data execução"), m_dataExecucao, erroDe(m_dataExecucao), corpo),
         campoRotulado(QStringLiteral("Data pagamento"), m_dataPagamento, erroDe(m_dataPagamento), corpo)},
        160, {}, 12, corpo));
    m_parcelas = new QLineEdit(corpo);
    m_parcelas->setObjectName(QStringLiteral("campoParcelas"));
    new UpperCaseTextEditingController(m_parcelas);
    m_erroParcelas = PageParts::errorLabel(corpo, QStringLiteral("erroParcelas"));
    // Left blank here. The constructor writes the due date and the number of instalments once
    // montar() has returned.
    m_primeiroVenc = campoData(QStringLiteral("campoPrimeiroVencimento"), QString());
    // Kept as one widget so that atualizarPrazo() can hide both fields with a single call.
    m_prazo = new ResponsiveFormRow(
        {campoRotulado(QStringLiteral("Parcelas"), m_parcelas, m_erroParcelas, corpo),
         campoRotulado(QStringLiteral("1º vencimento"), m_primeiroVenc, erroDe(m_primeiroVenc), corpo)},
        160, {}, 12, corpo);
    cl->addWidget(m_prazo);
}

// The optional fields the gear shows or hides: equipment, diagnosis, notes, discounts and active.
void OrdemServicoFormDialog::montarDetalhes(QWidget* corpo)
{
    const QJsonObject& o = m_inicial;
    auto* cl = static_cast<QVBoxLayout*>(corpo->layout());
    cl->addWidget(PageParts::sectionHeader(QStringLiteral("build_outlined"), QStringLiteral("Detalhes do serviço"),
                                           QStringLiteral("Registre equipamento, diagnóstico, solução e observações"),
                                           corpo));
    // Gathers one-line fields until there are four and then places them as one row. With the
    // present table, equipment, brand, model and serial number fill the first row, and the five
    // long texts go below it one by one.
    QList<QWidget*> curtos;
    for (const Detalhe& det : kDetalhes) {
        const QString valor = textoDe(o.value(QLatin1String(det.coluna)));
        QWidget* campo;
        if (det.duasLinhas) {
            auto* t = new QPlainTextEdit(corpo);
            t->setObjectName(QStringLiteral("campo_") + QLatin1String(det.coluna));
            t->setFixedHeight(58);
            UpperCaseTextEditingController::keepUpper(t);
            t->setPlainText(valor);
            m_texto2.insert(QLatin1String(det.coluna), t);
            campo = t;
        } else {
            auto* e = new QLineEdit(corpo);
            e->setObjectName(QStringLiteral("campo_") + QLatin1String(det.coluna));
            new UpperCaseTextEditingController(e, valor);
            m_linhaTexto.insert(QLatin1String(det.coluna), e);
            campo = e;
        }
        QWidget* box = campoRotulado(QString::fromUtf8(det.rotulo), campo, nullptr, corpo);
        // The map holds the whole box, with caption and error, so hiding a field leaves no stray
        // label. It is keyed by the settings' key, while the editors above are keyed by column.
        m_detalhe.insert(QLatin1String(det.chave), box);
        if (det.duasLinhas)
            cl->addWidget(box);
        else
            curtos.append(box);
        if (curtos.size() == 4) {
            cl->insertWidget(cl->count(), new ResponsiveFormRow(curtos, 180, {}, 12, corpo));
            curtos.clear();
        }
    }
    m_descPct = new QLineEdit(corpo);
    m_descPct->setObjectName(QStringLiteral("campoDescontoPercentual"));
    new UpperCaseTextEditingController(m_descPct, textoValorInicial(o.value(QStringLiteral("desconto_percentual"))));
    m_erroDescPct = PageParts::errorLabel(corpo, QStringLiteral("erroDescontoPercentual"));
    m_descValor = new QLineEdit(corpo);
    m_descValor->setObjectName(QStringLiteral("campoDescontoValor"));
    new UpperCaseTextEditingController(m_descValor, textoValorInicial(o.value(QStringLiteral("desconto_valor"))));
    m_erroDescValor = PageParts::errorLabel(corpo, QStringLiteral("erroDescontoValor"));
    m_detalhe.insert(QStringLiteral("descontoPercentual"),
                     campoRotulado(QStringLiteral("Desc. %"), m_descPct, m_erroDescPct, corpo));
    m_detalhe.insert(QStringLiteral("descontoValor"),
                     campoRotulado(QStringLiteral("Desc. valor"), m_descValor, m_erroDescValor, corpo));
    m_ativo = new QCheckBox(QStringLiteral("Ativo"), corpo);
    m_ativo->setObjectName(QStringLiteral("campoAtivo"));
    // An order without this value, such as a new one, starts as active.
    m_ativo->setChecked(o.value(QStringLiteral("ativo")).toBool(true));
    m_detalhe.insert(QStringLiteral("ativo"), m_ativo);
    cl->addWidget(new ResponsiveFormRow({m_detalhe.value(QStringLiteral("descontoPercentual")),
                                         m_detalhe.value(QStringLiteral("descontoValor")), m_ativo},
                                        160, {}, 12, corpo));
}

// Items and totals: the products card, the services card and the totals box.
void OrdemServicoFormDialog::montarItensETotais(QWidget* corpo)
{
    auto* cl = static_cast<QVBoxLayout*>(corpo->layout());
    cl->addWidget(
        PageParts::sectionHeader(QStringLiteral("inventory_2_outlined"), QStringLiteral("Itens da ordem de serviço"),
                                 QStringLiteral("Adicione os produtos e serviços utilizados no atendimento"), corpo));
    // Each call creates one card and stores it in its own member. Both must exist before
    // atualizarItens() runs, since it fills the two without checking.
    cl->addWidget(montarItens(true));
    cl->addWidget(montarItens(false));
    cl->addWidget(montarResumo(corpo));
}

// Products, services, both discounts and the grand total, as the save will store them.
QWidget* OrdemServicoFormDialog::montarResumo(QWidget* corpo)
{
    auto* resumo = new QFrame(corpo);
    resumo->setObjectName(QStringLiteral("resumoTotais"));
    resumo->setStyleSheet(
        QStringLiteral("#resumoTotais { background: #F8FAFC; border: 1px solid #E2E8F0; border-radius: 10px; }"));
    auto* rl = new QVBoxLayout(resumo);
    auto* rt = new QLabel(QStringLiteral("Totais"), resumo);
    QFont rf = rt->font();
    rf.setBold(true);
    rt->setFont(rf);
    rl->addWidget(rt);
    const char* rotulos[] = {"Total produtos", "Total Servicos", "Desconto percentual", "Desconto valor",
                             "Total geral"};
    // The position is the link to atualizarTotais(): it writes products, services, percentage,
    // amount and grand total into 0 to 4 in this same order. Adding or moving a row means changing
    // both places. Index 4 gets the divider and the larger type.
    for (int i = 0; i < 5; ++i) {
        if (i == 4) {
            auto* linha = new QFrame(resumo);
            linha->setFrameShape(QFrame::HLine);
            linha->setStyleSheet(QStringLiteral("color: #E2E8F0;"));
            rl->addWidget(linha);
        }
        auto* row = new QHBoxLayout;
        auto* l = new QLabel(QString::fromUtf8(rotulos[i]), resumo);
        m_resumo[i] = new QLabel(resumo);
        m_resumo[i]->setObjectName(QStringLiteral("resumo%1").arg(i));
        const QString estilo = i == 4 ? QStringLiteral("color: black; font-weight: bold; font-size: 13pt;")
                                      : QStringLiteral("color: #334155; font-weight: 500;");
        l->setStyleSheet(estilo);
        m_resumo[i]->setStyleSheet(estilo);
        row->addWidget(l, 1);
        row->addWidget(m_resumo[i]);
        rl->addLayout(row);
    }
    return resumo;
}

// Save first when narrow (one column), else at the right of one row.
void OrdemServicoFormDialog::montarRodape(QVBoxLayout* raiz, bool estreito)
{
    m_cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancelar->setObjectName(QStringLiteral("cancelarForm"));
    Theme::markOutlined(m_cancelar);
    m_salvar = new BusyButton(estreito ? QStringLiteral("Salvar ordem de serviço") : QStringLiteral("Salvar OS"), this);
    m_salvar->setObjectName(QStringLiteral("salvarOs"));
    m_salvar->setIcon(MaterialIcon::icon(QStringLiteral("check"), Qt::white));
    Theme::markPrimary(m_salvar);
    m_salvar->setMinimumHeight(38);
    m_recibo = new QPushButton(QStringLiteral("Salvar e gerar recibo"), this);
    m_recibo->setObjectName(QStringLiteral("salvarGerarRecibo"));
    Theme::markOutlined(m_recibo);
    if (estreito) {
        auto* rodape = new QVBoxLayout;
        rodape->addWidget(m_salvar);
        rodape->addWidget(m_recibo);
        rodape->addWidget(m_cancelar);
        raiz->addLayout(rodape);
    } else {
        auto* rodape = new QHBoxLayout;
        rodape->addStretch();
        rodape->addWidget(m_cancelar);
        rodape->addWidget(m_recibo);
        rodape->addWidget(m_salvar);
        raiz->addLayout(rodape);
    }
}

void OrdemServicoFormDialog::ligarSinais()
{
    // textEdited fires for the user's typing only, so the text that selecionarCliente() writes
    // does not filter the suggestions again.
    connect(m_cliente, &QLineEdit::textEdited, this, &OrdemServicoFormDialog::filtrarSugestoes);
    // The whole customer row travels in the item's data, put there by filtrarSugestoes(), so the
    // choice does not depend on the displayed text, which two customers may share.
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& idx) { selecionarCliente(idx.data(Qt::UserRole + 1).toJsonObject()); });
    // The id is what gets saved, so it is cleared along with the text. From then on validar()
    // refuses the order until a customer is picked.
    connect(m_limparCliente, &QToolButton::clicked, this, [this] {
        m_clienteId.clear();
        m_cliente->clear();
        m_limparCliente->hide();
    });
    connect(m_novoCliente, &QPushButton::clicked, this, [this] { novoCliente(); });
    connect(m_tipo, &QComboBox::currentIndexChanged, this, [this] { atualizarPrazo(); });
    connect(m_descPct, &QLineEdit::textChanged, this, [this] { atualizarTotais(); });
    connect(m_descValor, &QLineEdit::textChanged, this, [this] { atualizarTotais(); });
    // Each error goes as soon as its field passes the save's check (the customer's when one is picked).
    PageParts::limparErroQuandoValido(m_tecnico, &QComboBox::currentIndexChanged, m_erroTecnico,
                                      [this] { return !m_tecnico->currentData().toString().isEmpty(); });
    PageParts::limparErroQuandoValido(m_descPct, m_erroDescPct,
                                      [](const QString& t) { return motivoDesconto(t, false).isEmpty(); });
    PageParts::limparErroQuandoValido(m_descValor, m_erroDescValor,
                                      [](const QString& t) { return motivoDesconto(t, true).isEmpty(); });
    PageParts::limparErroQuandoValido(m_parcelas, &QLineEdit::textChanged, m_erroParcelas,
                                      [this] { return erroParcelas().isEmpty(); });
    // The payment type is watched too, because leaving "A prazo" makes the instalments irrelevant
    // and their error has to go without the field being touched.
    PageParts::limparErroQuandoValido(m_tipo, &QComboBox::currentIndexChanged, m_erroParcelas,
                                      [this] { return erroParcelas().isEmpty(); });
    connect(m_engrenagem, &QToolButton::clicked, this, [this] { abrirConfigCampos(); });
    // The call reaches the override in this class, so cancelling is ignored while a save is
    // running.
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
    connect(m_recibo, &QPushButton::clicked, this, [this] { salvar(true); });
}

void OrdemServicoFormDialog::filtrarSugestoes(const QString& texto)
{
    // The list is rebuilt from nothing on each call. montar() also calls this with an empty text,
    // so the popup has its first suggestions before anything is typed.
    m_sugestoes->clear();
    if (!m_page)
        return;
    for (const QJsonValue& v : OrdemServicoDados::filtrarClientes(m_page->dados().clientes, texto)) {
        const QJsonObject c = v.toObject();
        // Name, then phone and document below it.
        QStringList detalhes;
        for (const char* k : {"telefone", "cpf_cnpj"})
            if (const QString t = textoDe(c.value(QLatin1String(k))); !t.isEmpty())
                detalhes.append(t);
        // The dash appears only between details that exist: a customer with just a phone shows the
        // phone alone, and one with neither has an empty second line.
        auto* item = new QStandardItem(textoDe(c.value(QStringLiteral("nome"))) + QLatin1Char('\n') +
                                       detalhes.join(QStringLiteral(" - ")));
        item->setData(c, Qt::UserRole + 1);
        m_sugestoes->appendRow(item);
    }
}

void OrdemServicoFormDialog::selecionarCliente(const QJsonObject& cliente)
{
    m_clienteId = idTexto(cliente.value(QStringLiteral("id")));
    // The completer writes the suggestion's text after this; the chosen customer's line wins.
    const QString texto = OrdemServicoDados::textoClienteBusca(cliente);
    m_cliente->setText(texto);
    // Runs on the next turn of the event loop, after the completer has written its own text. The
    // field is the timer's context, so nothing runs if it is destroyed before then.
    QTimer::singleShot(0, m_cliente, [e = m_cliente, texto] { e->setText(texto); });
    m_limparCliente->setVisible(!m_clienteId.isEmpty());
    PageParts::setError(m_erroCliente, QString());
}

// Makes the card for one kind of item and connects its two requests. The flag is captured by
// value, so each card's handlers keep to their own array and their own selector.
QWidget* OrdemServicoFormDialog::montarItens(bool produtos)
{
    auto* card = new OrdemServicoItensCard(produtos, this);
    (produtos ? m_cardProdutos : m_cardServicos) = card;
    connect(card, &OrdemServicoItensCard::consultar, this, [this, produtos] {
        if (!m_page)
            return;
        // The selector calls back later, possibly after the form has closed and been deleted. The
        // guarded pointer turns that late choice into nothing.
        QPointer<OrdemServicoFormDialog> self(this);
        if (produtos)
            OrdemServicoItens::abrirSeletorProduto(this, m_page->dados().produtos, [self](QJsonObject linha) {
                if (self)
                    self->adicionarProduto(linha);
            });
        else
            OrdemServicoItens::abrirSeletorServico(this, m_page->dados().servicos, [self](QJsonObject linha) {
                if (self)
                    self->adicionarServico(linha);
            });
    });
    connect(card, &OrdemServicoItensCard::remover, this, [this, produtos](int i) {
        QJsonArray& linhas = produtos ? m_produtos : m_servicos;
        // The index refers to the rows as last drawn, and the redraw comes a turn later. With one
        // row left, a second press in between passes 0 against a size of 0 and is ignored.
        if (i < linhas.size())
            linhas.removeAt(i);
        // Not now: the pressed button is among the rows the card rebuilds.
        QTimer::singleShot(0, this, [this] { atualizarItens(); });
    });
    return card;
}

// Rows are appended without comparing them to the existing ones, so choosing the same service
// twice gives two rows, each with its own quantity and value.
void OrdemServicoFormDialog::adicionarServico(const QJsonObject& linha)
{
    m_servicos.append(linha);
    atualizarItens();
}

void OrdemServicoFormDialog::adicionarProduto(const QJsonObject& linha)
{
    m_produtos.append(linha);
    atualizarItens();
}

// Each change to the two arrays has to end with this call, otherwise the cards and the totals keep
// showing the earlier rows. It also refreshes the totals, so callers need not.
void OrdemServicoFormDialog::atualizarItens()
{
    m_cardProdutos->mostrar(m_produtos);
    m_cardServicos->mostrar(m_servicos);
    atualizarTotais();
}

void OrdemServicoFormDialog::atualizarTotais()
{
    // Runs on each keystroke, so half-typed text that cannot be read shows as 0 and raises no
    // error. The summary uses the same reading as totalGeral(), which keeps the discount lines and
    // the grand total in agreement.
    const double pct = NumeroBr::lerPercentual(m_descPct->text()).ou(0);
    const double valor = NumeroBr::lerDinheiro(m_descValor->text()).ou(0);
    m_resumo[0]->setText(NumeroBr::moeda(OrdemServicoTotais::somaLinhas(m_produtos)));
    m_resumo[1]->setText(NumeroBr::moeda(OrdemServicoTotais::somaLinhas(m_servicos)));
    m_resumo[2]->setText(NumeroBr::decimais(pct, 2) + QLatin1Char('%'));
    m_resumo[3]->setText(NumeroBr::moeda(valor));
    m_resumo[4]->setText(NumeroBr::moeda(totalGeral()));
}

void OrdemServicoFormDialog::atualizarPrazo()
{
    // Only hides the fields. What was typed stays, so switching from "A prazo" to another type and
    // back does not lose the instalments.
    m_prazo->setVisible(m_tipo->currentData().toString() == QLatin1String("A_PRAZO"));
}

// A setting that is missing or not a boolean leaves the field visible; only an explicit false
// hides it. Hiding affects the display alone: montarOrdem() still sends the hidden field's value,
// so an edit does not erase it.
void OrdemServicoFormDialog::atualizarCampos()
{
    for (auto it = m_detalhe.cbegin(); it != m_detalhe.cend(); ++it) {
        const QJsonValue v = m_campos.value(it.key());
        it.value()->setVisible(v.isBool() ? v.toBool() : true);
    }
}

void OrdemServicoFormDialog::aplicarCampos(const QJsonObject& campos)
{
    m_campos = campos;
    atualizarCampos();
}

QCoro::Task<void> OrdemServicoFormDialog::escolherData(QLineEdit* campo)
{
    QPointer<QLineEdit> alvo(campo);
    // Opens on the date already typed, or on the company's today when the text is blank or
    // unreadable.
    const QDate inicial = DataBr::ler(campo->text()).value_or(FusoEmpresa::hoje());
    // The leading colons call the free function; without them the name would resolve to this
    // method. The limits of 2020 to 2100 apply to the picker, while a typed date is checked by
    // validar() only for being a date.
    const auto d = co_await ::escolherData(this, inicial, QDate(2020, 1, 1), QDate(2100, 1, 1));
    // Cancelling the picker leaves the text alone. The field is checked because the form may have
    // been destroyed while the picker was open.
    if (d && alvo)
        alvo->setText(DataBr::texto(*d));
}

QCoro::Task<void> OrdemServicoFormDialog::novoCliente()
{
    if (!m_page)
        co_return;
    QPointer<OrdemServicoFormDialog> self(this);
    QPointer<OrdensServicoPage> page(m_page);
    // An empty result means no customer was stored, and nothing changes.
    const auto cliente = co_await OrdemServicoItens::novoCliente(this, m_page->empresaId());
    if (!cliente || !page)
        co_return;
    // The page receives the customer even if this form has gone, because the record is already
    // saved and its lists have to include it. Being in the page's list is also what lets later
    // searches suggest it.
    page->adicionarCliente(*cliente);
    if (self)
        selecionarCliente(*cliente);
    MessageBar::show(QStringLiteral("Cliente cadastrado com sucesso."));
}

QCoro::Task<void> OrdemServicoFormDialog::abrirConfigCampos()
{
    // Guards the method itself, since hiding the gear only removes the button. During a save the
    // fields stay as they are.
    if (!m_podeConfigurar || m_salvando)
        co_return;
    QPointer<OrdemServicoCamposDialog> dialog = new OrdemServicoCamposDialog(m_campos, this);
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    // Connected before the dialog opens, with this form as receiver, so the connection ends if the
    // form is destroyed first.
    connect(dialog, &OrdemServicoCamposDialog::aplicados, this, &OrdemServicoFormDialog::aplicarCampos);
    dialog->open();
    co_await DialogWait::finished(dialog.data());
}

// Escape, the window's close and "Cancelar" arrive here, so the form cannot be dismissed until a
// running save has ended. A successful save closes through accept(), which this does not block,
// while m_salvando is still true.
void OrdemServicoFormDialog::reject()
{
    if (!m_salvando)
        QDialog::reject();
}

// The flag is the real guard: salvar(), reject() and abrirConfigCampos() test it. The busy button
// and the list of other buttons give the user the matching picture on screen.
void OrdemServicoFormDialog::setSalvando(bool on)
{
    m_salvando = on;
    m_salvar->setBusy(on, QStringLiteral("Salvando..."), {m_engrenagem, m_fechar, m_novoCliente, m_cancelar, m_recibo});
}

// Returns an empty text when there is nothing to complain about, which covers any payment type
// other than "A prazo". Within it, blank text, 0, 121 and "3x" are refused, while 1, 12 and 120
// pass.
QString OrdemServicoFormDialog::erroParcelas() const
{
    if (m_tipo->currentData().toString() != QLatin1String("A_PRAZO"))
        return {};
    bool lido = false;
    const int n = m_parcelas->text().trimmed().toInt(&lido);
    return !lido || n < 1 || n > 120 ? QStringLiteral("Informe de 1 a 120 parcelas.") : QString();
}

// Goes through all the checks without stopping at the first failure, so the user sees the errors
// together. Each message is set or cleared here, which also removes errors left from an earlier
// attempt.
bool OrdemServicoFormDialog::validar()
{
    bool ok = true;
    PageParts::setError(m_erroCliente, m_clienteId.isEmpty() ? QStringLiteral("Selecione o cliente") : QString());
    ok = ok && !m_clienteId.isEmpty();
    const bool semTecnico = m_tecnico->currentData().toString().isEmpty();
    PageParts::setError(m_erroTecnico, semTecnico ? QStringLiteral("Selecione o técnico") : QString());
    ok = ok && !semTecnico;
    // The error is set before ok is combined, so the second discount is marked even when the first
    // has already failed.
    auto desconto = [&ok](QLineEdit* campo, QLabel* erro, bool dinheiro) {
        const QString msg = motivoDesconto(campo->text(), dinheiro);
        PageParts::setError(erro, msg);
        ok = ok && msg.isEmpty();
    };
    desconto(m_descPct, m_erroDescPct, false);
    desconto(m_descValor, m_erroDescValor, true);
    // A hidden discount still counts, so its error has to be seen.
    if (m_erroDescPct->isVisible() || !m_erroDescPct->text().isEmpty())
        m_detalhe.value(QStringLiteral("descontoPercentual"))->setVisible(true);
    if (!m_erroDescValor->text().isEmpty())
        m_detalhe.value(QStringLiteral("descontoValor"))->setVisible(true);
    const QString parcelas = erroParcelas();
    PageParts::setError(m_erroParcelas, parcelas);
    for (const auto& [campo, erro] : m_errosData) {
        const QString t = campo->text().trimmed();
        // A blank date is valid here. That "A prazo" needs a first due date is a separate rule,
        // tested in salvar().
        const bool lida = t.isEmpty() || DataBr::ler(t);
        PageParts::setError(erro, lida ? QString() : QStringLiteral("Data inválida"));
        ok = ok && lida;
    }
    return ok && parcelas.isEmpty();
}

// Describes how the amount is to be received, apart from the order row itself. The count matters
// for the other payment types too, where erroParcelas() does not check it, so it has to cope with
// any text.
QJsonObject OrdemServicoFormDialog::financeiro() const
{
    const QString tipo = m_tipo->currentData().toString();
    const QDate primeiro = DataBr::ler(m_primeiroVenc->text()).value_or(QDate());
    bool lido = false;
    int parcelas = m_parcelas->text().trimmed().toInt(&lido);
    // Blank, unreadable or less than 1 becomes a single instalment: "abc" and "0" both give 1,
    // while "3" stays 3.
    if (!lido || parcelas < 1)
        parcelas = 1;
    return {
        {QStringLiteral("tipo"), ouNulo(tipo)},
        {QStringLiteral("parcelas"), parcelas},
        {QStringLiteral("primeiro_vencimento"), primeiro.isValid() ? QJsonValue(DataBr::iso(primeiro)) : QJsonValue()}};
}

// Turns the fields into the order row. It only reads, so it can be called for each attempt, and it
// computes the totals again from the current rows instead of taking them from the labels.
QJsonObject OrdemServicoFormDialog::montarOrdem() const
{
    const QString tipo = m_tipo->currentData().toString();
    // Looks for a one-line editor first and then a long one, as each column is in just one of the
    // two maps. A column with neither gives null.
    auto texto = [this](const char* coluna) -> QJsonValue {
        const QString c = QLatin1String(coluna);
        if (auto* e = m_linhaTexto.value(c))
            return ouNulo(e->text().trimmed());
        if (auto* t = m_texto2.value(c))
            return ouNulo(t->toPlainText().trimmed());
        return {};
    };
    QJsonValue pagamento = isoDoCampo(m_dataPagamento);
    // A cash sale with no payment date is taken as paid today, by the company's calendar. A typed
    // date is kept, and other payment types stay null.
    if (pagamento.isNull() && tipo == QLatin1String("A_VISTA"))
        pagamento = DataBr::iso(FusoEmpresa::hoje());
    const double pct = NumeroBr::lerPercentual(m_descPct->text()).ou(0);
    const double valor = NumeroBr::lerDinheiro(m_descValor->text()).ou(0);
    const auto totais = OrdemServicoTotais::de(m_servicos, m_produtos, pct, valor);
    QString duplicado = m_duplicarDe;
    // An edited order that began as a copy keeps the link it already has; without this the save
    // would send null in its place.
    if (duplicado.isEmpty())
        duplicado = idTexto(m_inicial.value(QStringLiteral("duplicado_de_id")));
    QJsonObject o;
    o.insert(QStringLiteral("empresa_id"), m_page ? m_page->empresaId() : QString());
    o.insert(QStringLiteral("cliente_id"), m_clienteId);
    o.insert(QStringLiteral("tecnico_id"), m_tecnico->currentData().toString());
    // Optional references go as null when nothing is chosen. The customer and the technician above
    // are sent as they are because validar() has already required them.
    o.insert(QStringLiteral("agendamento_id"), ouNulo(m_agendamento->currentData().toString()));
    o.insert(QStringLiteral("forma_pagamento_id"), ouNulo(m_forma->currentData().toString()));
    o.insert(QStringLiteral("conta_id"), ouNulo(m_conta->currentData().toString()));
    o.insert(QStringLiteral("status"), m_status->currentData().toString());
    o.insert(QStringLiteral("tipo_recebimento"), ouNulo(tipo));
    o.insert(QStringLiteral("data_abertura"), isoDoCampo(m_dataAbertura));
    o.insert(QStringLiteral("data_execucao"), isoDoCampo(m_dataExecucao));
    o.insert(QStringLiteral("data_pagamento"), pagamento);
    // These names must match the columns in kDetalhes. A column left out here could be edited on
    // screen without its text reaching the save.
    for (const char* c : {"equipamento", "marca", "modelo", "numero_serie", "defeito_relatado", "diagnostico",
                          "solucao", "observacao_interna", "observacao_cliente"})
        o.insert(QLatin1String(c), texto(c));
    o.insert(QStringLiteral("valor_servicos"), totais.servicos);
    o.insert(QStringLiteral("valor_produtos"), totais.produtos);
    o.insert(QStringLiteral("valor_final"), totais.totalGeral());
    o.insert(QStringLiteral("desconto_percentual"), pct);
    o.insert(QStringLiteral("desconto_valor"), valor);
    o.insert(QStringLiteral("duplicado_de_id"), ouNulo(duplicado));
    o.insert(QStringLiteral("ativo"), m_ativo->isChecked());
    return o;
}

// Validates, chooses between server and device, and reports failures; the two helpers do the
// storing and report success. Errors come back as exceptions, so a normal return from a helper
// means there is nothing more to say.
QCoro::Task<void> OrdemServicoFormDialog::salvar(bool gerarRecibo)
{
    // m_fechado covers the short time after a successful save in which the form is closed but not
    // yet deleted.
    if (m_salvando || m_fechado)
        co_return;
    QPointer<OrdemServicoFormDialog> self(this);
    if (!validar()) {
        mostrarPrimeiroErro(this);
        co_return;
    }
    if (!m_page || m_page->empresaId().isEmpty())
        co_return;
    const QString tipo = m_tipo->currentData().toString();
    if (tipo == QLatin1String("A_PRAZO")) {
        if (m_clienteId.isEmpty()) {
            MessageBar::show(QStringLiteral("Informe o cliente para gerar o contas a receber."));
            co_return;
        }
        // validar() accepts a blank date, but instalments cannot be dated without the first one,
        // so it is demanded here for "A prazo" alone.
        if (!DataBr::ler(m_primeiroVenc->text())) {
            MessageBar::show(QStringLiteral("Informe o primeiro vencimento das parcelas."));
            co_return;
        }
    }
    // Set before the first wait. A second press while the connection is being tested then returns
    // at the top and does not start another save.
    setSalvando(true);
    OfflineService& offline = OfflineService::instance();
    // The backend may be back without any report of it: asked now, the save goes to it when it answers.
    if (offline.isOffline()) {
        co_await offline.checkReachability();
        if (!self || m_fechado)
            co_return;
    }
    // An order still pending on the device is updated there even when there is a connection, and
    // salvarNoAparelho() then starts the synchronization. The receipt flag goes to the server path
    // only, so a save on the device produces no receipt.
    const bool noAparelho = offline.isOffline() || m_pendente;
    QString erro;
    bool falhaDeRede = false;
    try {
        if (noAparelho)
            co_await salvarNoAparelho();
        else
            co_await salvarNoServidor(gerarRecibo);
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
        // Only a failure of the server path can mean a lost connection; an error while storing on
        // the device is shown as it is.
        falhaDeRede = !noAparelho && offline.shouldQueue(e);
    }
    // After a success the helper has set m_fechado and the form may already be deleted, so its
    // widgets are not touched again. On failure the form is still open and has to be unlocked.
    if (!self || m_fechado)
        co_return;
    setSalvando(false);
    if (erro.isEmpty())
        co_return;
    if (falhaDeRede) {
        // Recording the outage is what makes the next press test the connection and, if there is
        // still no answer, save on the device. The ids were fixed in the constructor, so that
        // second attempt concerns the same order.
        offline.markServerUnavailable(erro);
        MessageBar::show(QStringLiteral("Conexao perdida. Pressione salvar novamente para guardar no aparelho."));
    } else if (!noAparelho && (erro.contains(QLatin1String("42P10")) ||
                               erro.contains(QLatin1String("no unique or exclusion constraint matching")))) {
        // The code and the text tested above are PostgreSQL's answer when an upsert names columns
        // without a matching unique constraint. Trying again would fail the same way, so the
        // message points to the database structure.
        MessageBar::show(QStringLiteral("Não foi possível atualizar a reserva de estoque. O banco de dados precisa "
                                        "receber a correção de estrutura."));
    } else {
        MessageBar::show(QStringLiteral("Erro ao salvar OS: ") + erro);
    }
}

// Takes the snapshot from the live widgets, so it has to be called before the first wait of a
// save, while the form surely exists. Both helpers do so.
OrdemServicoGravacao::Envio OrdemServicoFormDialog::envio() const
{
    return {montarOrdem(), m_servicos, m_produtos, financeiro()};
}

QCoro::Task<void> OrdemServicoFormDialog::salvarNoServidor(bool gerarRecibo)
{
    QPointer<OrdemServicoFormDialog> self(this);
    QPointer<OrdensServicoPage> page(m_page);
    const OrdemServicoGravacao gravacao(
        {m_inicial, m_produtosIniciais, m_ordemId, m_operacaoId, m_editando, m_pendente});
    const QJsonValue salva = co_await gravacao.noServidor(envio());
    if (!self || !page)
        co_return;
    // The form goes once closed: what follows reads only locals.
    const QString mensagem =
        m_editando ? QString::fromLatin1("OS atualizada com sucesso.") : QString::fromLatin1("OS criada com sucesso.");
    // Set before accept(), which ends the wait in abrir() and leads to the form's deletion. When
    // salvar() resumes, either this flag or its null pointer makes it leave.
    m_fechado = true;
    accept();
    // The form can be deleted during this pause. Afterwards only the message, the page pointer,
    // the saved row and the receipt flag are used, all held by this coroutine.
    co_await QCoro::sleepFor(std::chrono::milliseconds(250));
    if (!page)
        co_return;
    MessageBar::show(mensagem);
    co_await page->carregarTudo();
    // The receipt comes after the reload, so the page's lists already include this order. It needs
    // the row returned by the save, and any other kind of answer skips it.
    if (gerarRecibo && page && salva.isObject())
        co_await page->gerarReciboPdfOs(salva.toObject());
}

QCoro::Task<void> OrdemServicoFormDialog::salvarNoAparelho()
{
    QPointer<OrdemServicoFormDialog> self(this);
    QPointer<OrdensServicoPage> page(m_page);
    const OrdemServicoGravacao gravacao(
        {m_inicial, m_produtosIniciais, m_ordemId, m_operacaoId, m_editando, m_pendente});
    // Kept in a local because the company id is needed again for the cache below, when the form
    // may no longer be there to ask.
    const OrdemServicoGravacao::Envio conteudo = envio();
    const OrdemServicoGravacao::Pendente salvo = co_await gravacao.noAparelho(conteudo);
    OfflineService& offline = OfflineService::instance();
    // Done before the form is checked: the order is already stored on the device, so the page has
    // to show it even if the form has gone.
    if (page) {
        page->aplicarSalvoNoAparelho(salvo.documento, salvo.servicos, salvo.produtos);
        // The cached copy is written from the page's lists. If those were never loaded, they would
        // replace a full copy with one holding little more than this order.
        if (page->listaCarregada())
            co_await offline.saveCache(OrdensService::kCopia, page->dados().paraCache(),
                                       conteudo.ordem.value(QStringLiteral("empresa_id")).toString());
    }
    if (!self)
        co_return;
    m_fechado = true;
    accept();
    co_await QCoro::sleepFor(std::chrono::milliseconds(250));
    if (!page)
        co_return;
    // Without a connection the order waits for a later synchronization, and the page already shows
    // it. Reaching the lines below means a pending order was edited while online.
    if (offline.isOffline()) {
        MessageBar::show(QStringLiteral("OS salva no aparelho. Aguardando sincronizacao."));
        co_return;
    }
    MessageBar::show(QStringLiteral("OS pendente atualizada. Sincronizando novamente."));
    // Sends the queue first and reloads afterwards, so the list reflects what the server holds
    // after the attempt.
    co_await offline.synchronizePending();
    if (page)
        co_await page->carregarTudo();
}

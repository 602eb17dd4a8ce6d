/*
 * Builds the quote form, checks it and saves the quote through one of two routes. abrir() is the
 * entry point: it fetches the lines, shows the dialog, waits for it to finish and then refreshes
 * the page according to the result text. The form starts from m_inicial and m_linhas; documento()
 * turns the widgets back into a row, and salvar() sends that row with its lines to the server or
 * to the device's queue. The operation id stays the same for the editor's whole life, so a
 * repeated save is recognised as the same one. m_salvando, m_perguntando and m_fechado keep
 * overlapping saves, questions and closes apart, because the coroutines give control back to the
 * event loop at each wait.
 */
#include "orcamento_editor.h"

#include "backend/supabase_client.h"
#include "core/data_br.h"
#include "core/fuso_empresa.h"
#include "core/numero_br.h"
#include "core/offline_service.h"
#include "core/texto_json.h"
#include "item_orcamento_dialog.h"
#include "orcamentos_page.h"
#include "platform/clock.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/theme_buttons.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/campo_data.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/primeiro_erro.h"
#include "widgets/seletor_data.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

using OrcamentosRegras::idTexto;

// The text is both the label and the stored value, and the order here is the order in the combo
// box. A stored status outside this list is appended by montarProposta.
const QStringList kStatus = {QStringLiteral("RASCUNHO"), QStringLiteral("ENVIADO"), QStringLiteral("APROVADO"),
                             QStringLiteral("RECUSADO"), QStringLiteral("EXPIRADO")};

// Builds a text box of fixed height: three lines of the current font plus 16 px for frame and
// margins. With a line spacing of 17 px that gives 17 * 3 + 16 = 67 px; longer text scrolls inside
// the box.
QPlainTextEdit* texto3Linhas(QWidget* parent, const QString& nome, const QString& dica, const QJsonValue& valor)
{
    auto* t = new QPlainTextEdit(parent);
    t->setObjectName(nome);
    t->setPlaceholderText(dica);
    t->setPlainText(textoDe(valor));
    // Without this, Tab would insert a tab character into the text and the keyboard could not move
    // on to the next field.
    t->setTabChangesFocus(true);
    const int linha = t->fontMetrics().lineSpacing();
    t->setFixedHeight(linha * 3 + 16);
    return t;
}

// Optional texts are stored as JSON null when blank, so "   " becomes null and " abc " becomes
// "abc".
QJsonValue textoOuNulo(const QString& t)
{
    const QString s = t.trimmed();
    return s.isEmpty() ? QJsonValue() : QJsonValue(s);
}

} // namespace

// The steps that abrir() hands to showAppTutorial before a new quote; their order is the order of
// presentation.
QList<AppTutorialStep> OrcamentoEditor::tutorial()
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

// Whether the quote exists is decided by the optional having a value, not by its contents, so an
// empty object still counts as an existing quote. The lines are taken over as given; abrir() loads
// them beforehand.
OrcamentoEditor::OrcamentoEditor(OrcamentosPage* page, std::optional<QJsonObject> orcamento, QJsonArray linhas)
    : QDialog(page), m_page(page), m_inicial(orcamento.value_or(QJsonObject())), m_existente(orcamento.has_value()),
      m_linhas(std::move(linhas))
{
    setObjectName(QStringLiteral("orcamentoEditor"));
    setWindowTitle(m_existente ? QStringLiteral("Editar orçamento") : QStringLiteral("Novo orçamento"));
    // Read from the initial data because it later decides the route: a pending quote is saved
    // through the queue even when the connection is back.
    m_pendente = OrcamentosRegras::pendente(m_inicial);
    // A new quote gets its id here, before the first save, so repeated saves from this editor all
    // write the same row.
    m_orcamentoId = m_existente ? idTexto(m_inicial.value(QStringLiteral("id"))) : OfflineService::createLocalUuid();
    // A quote that is already queued brings its operation id along, and editing it continues that
    // operation. In the other cases a fresh id is made once and reused by each retry.
    m_operacaoId = idTexto(m_inicial.value(QStringLiteral("_offline_operation_id")));
    if (m_operacaoId.isEmpty())
        m_operacaoId = OfflineService::createLocalUuid();
    // Comes last because building the widgets reads m_existente and m_inicial.
    montar();
}

// The order matters. montarCorpo sets m_corpo, the parent the four sections use, and
// redesenharLinhas needs the m_linhasBox, m_total and m_erroDesconto that montarItens creates.
void OrcamentoEditor::montar()
{
    auto* outer = ThemedDialog::outerLayout(this);
    montarCabecalho(outer);
    QVBoxLayout* l = montarCorpo(outer);
    montarCliente(l);
    montarProposta(l);
    montarTextos(l);
    montarItens(l);
    montarBotoes(outer);
    redesenharLinhas();

    // Sizes the dialog from the page's window, or from 1000 x 800 without a page. That fallback
    // gives 900 x 776. A 500 x 300 window gives 468 x 320, since the height does not go below 320
    // even when the window is lower.
    QWidget* janela = m_page ? m_page->window() : nullptr;
    const int alturaTela = janela ? janela->height() : 800;
    const int larguraTela = janela ? janela->width() : 1000;
    resize(qMin(900, qMax(360, larguraTela - 32)), qBound(320, alturaTela - 24, 820));
}

void OrcamentoEditor::montarCabecalho(QVBoxLayout* outer)
{
    QToolButton* x = nullptr;
    QWidget* barra = ThemedDialog::titleBar(windowTitle(), this, MaterialIcon::icon(QStringLiteral("close")), &x);
    // Kept so setSalvando can pass the close button to setBusy together with Cancelar.
    m_fecharX = x;
    // The icon goes in front of the title only if the bar is laid out as a horizontal row; with
    // another layout the dialog simply has no icon.
    if (auto* row = qobject_cast<QHBoxLayout*>(barra->layout())) {
        auto* icone = new QLabel(barra);
        icone->setPixmap(MaterialIcon::icon(QStringLiteral("request_quote"), QColor(0x24, 0x55, 0xE6), 28).pixmap(28));
        row->insertWidget(0, icone, 0, Qt::AlignTop);
    }
    outer->addWidget(barra);
    auto* sub = new QLabel(QStringLiteral("Monte uma proposta clara e profissional para o cliente"), this);
    sub->setStyleSheet(QStringLiteral("color: #64748B;"));
    outer->addWidget(sub);
    // A queued save the backend refused: the reason stays in sight until the quote is saved again.
    if (QLabel* aviso = PageParts::syncFailureBanner(m_inicial, this))
        outer->addWidget(aviso);
}

// Puts the form in a scroll area between the header and the buttons, which therefore stay in view
// on a low window. The returned layout is where the sections add themselves, from top to bottom.
QVBoxLayout* OrcamentoEditor::montarCorpo(QVBoxLayout* outer)
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("corpoEditor"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* corpo = new QWidget(scroll);
    // The sections' common parent: disabling this one widget makes the whole form read-only during
    // a save.
    m_corpo = corpo;
    auto* l = new QVBoxLayout(corpo);
    l->setContentsMargins(0, 0, 8, 0);
    l->setSpacing(12);
    scroll->setWidget(corpo);
    // Stretch 1 gives the spare height to the form, as the header and the button row have none.
    outer->addWidget(scroll, 1);
    return l;
}

// Fills the client, the payment method and the choice of showing detailed values. Ids travel as
// item data in the combo boxes, so documento() does not depend on the visible names.
void OrcamentoEditor::montarCliente(QVBoxLayout* l)
{
    QWidget* corpo = m_corpo;
    l->addWidget(PageParts::sectionHeader(QStringLiteral("person"), QStringLiteral("Cliente e apresentação"),
                                          QStringLiteral("Escolha o cliente e como os valores serão exibidos"), corpo));
    m_cliente = new QComboBox(corpo);
    m_cliente->setObjectName(QStringLiteral("campoCliente"));
    m_cliente->setPlaceholderText(QStringLiteral("Selecione o cliente"));
    m_cliente->setMinimumHeight(36);
    m_erroCliente = PageParts::errorLabel(corpo, QStringLiteral("erroCliente"));
    auto* linhaCliente = new QHBoxLayout;
    linhaCliente->addWidget(PageParts::labeledField(QStringLiteral("Cliente"), m_cliente, m_erroCliente, corpo), 1);
    auto* novoCliente =
        new QPushButton(MaterialIcon::icon(QStringLiteral("person_add")), QStringLiteral("Novo cliente"), corpo);
    novoCliente->setObjectName(QStringLiteral("novoCliente"));
    Theme::markOutlined(novoCliente);
    novoCliente->setMinimumHeight(36);
    linhaCliente->addWidget(novoCliente, 0, Qt::AlignVCenter);
    l->addLayout(linhaCliente);
    // Runs before the signal is connected. Nothing is selected yet, so the client stored in
    // m_inicial is the one picked.
    preencherClientes();
    // Choosing a client only clears the message; it is set in validar(), so the form does not
    // complain before the first attempt to save. The label is the context object, which ends the
    // connection when the label is destroyed.
    connect(m_cliente, &QComboBox::currentIndexChanged, m_erroCliente, [this] {
        if (!clienteId().isEmpty())
            PageParts::setError(m_erroCliente, {});
    });

    m_forma = new QComboBox(corpo);
    m_forma->setObjectName(QStringLiteral("campoFormaPagamento"));
    m_forma->setMinimumHeight(36);
    // The first item carries an empty id, which documento() writes as null.
    m_forma->addItem(MaterialIcon::icon(QStringLiteral("payments")), QStringLiteral("A combinar"), QString());
    const QString formaId = idTexto(m_inicial.value(QStringLiteral("forma_pagamento_id")));
    if (m_page)
        for (const QJsonValue& v : m_page->dados().formasPagamento) {
            const QJsonObject f = v.toObject();
            const QString nomeForma = textoDe(f.value(QStringLiteral("nome")));
            m_forma->addItem(MaterialIcon::icon(QStringLiteral("payments")), nomeForma,
                             idTexto(f.value(QStringLiteral("id"))));
        }
    if (!formaId.isEmpty() && m_forma->findData(formaId) < 0)
        m_forma->addItem(QStringLiteral("(forma de pagamento inativa)"), formaId); // the stored choice is kept
    // findData returns -1 when there is no match, and qMax turns that into index 0, "A combinar".
    m_forma->setCurrentIndex(qMax(0, m_forma->findData(formaId)));
    l->addWidget(PageParts::labeledField(QStringLiteral("Forma de pagamento"), m_forma, nullptr, corpo));

    m_exibir = new QCheckBox(QStringLiteral("Exibir valores detalhados"), corpo);
    m_exibir->setObjectName(QStringLiteral("exibirValores"));
    const QJsonValue exibir = m_inicial.value(QStringLiteral("exibir_valores_unitarios"));
    // A missing value means checked, as on a new quote. A stored null, or anything else that is
    // not a boolean true, means unchecked.
    m_exibir->setChecked(exibir.isUndefined() || (exibir.isBool() && exibir.toBool()));
    m_exibirTexto = new QLabel(corpo);
    m_exibirTexto->setStyleSheet(QStringLiteral("color: #64748B; font-size: 9pt; margin-left: 24px;"));
    auto textoExibir = [this] {
        m_exibirTexto->setText(m_exibir->isChecked()
                                   ? QStringLiteral("O documento mostrará valores unitários e totais por item.")
                                   : QStringLiteral("O documento mostrará somente o valor total do orçamento."));
    };
    // Called by hand once, because the box got its state before the connection below existed and
    // toggled reports only later changes.
    textoExibir();
    connect(m_exibir, &QCheckBox::toggled, this, textoExibir);
    l->addWidget(m_exibir);
    l->addWidget(m_exibirTexto);
    // The task returned by the coroutine is dropped on purpose here and in the other button
    // handlers: a QCoro coroutine starts at once and runs on without its handle.
    connect(novoCliente, &QPushButton::clicked, this, [this] { cadastrarClienteRapido(); });
}

// Builds title, validity, status and notes. The messages of the title and the date have their own
// labels, which validar() fills.
void OrcamentoEditor::montarProposta(QVBoxLayout* l)
{
    QWidget* corpo = m_corpo;
    l->addWidget(PageParts::sectionHeader(QStringLiteral("description"), QStringLiteral("Dados da proposta"),
                                          QStringLiteral("Informe o serviço, a validade e a situação do orçamento"),
                                          corpo));
    m_titulo = new QLineEdit(textoDe(m_inicial.value(QStringLiteral("titulo"))), corpo);
    m_titulo->setObjectName(QStringLiteral("campoTitulo"));
    m_titulo->setMinimumHeight(36);
    m_erroTitulo = PageParts::errorLabel(corpo, QStringLiteral("erroTitulo"));
    // The message goes away as soon as the title has a character that is not a space, the same
    // test validar() uses.
    PageParts::limparErroQuandoValido(m_titulo, m_erroTitulo, [](const QString& t) { return !t.trimmed().isEmpty(); });
    l->addWidget(PageParts::labeledField(QStringLiteral("Título / serviço solicitado"), m_titulo, m_erroTitulo, corpo));

    auto* linhaValidade = new QHBoxLayout;
    // The stored ISO date is converted for display; documento() reads the text back and converts
    // it to ISO again.
    m_validade = new QLineEdit(DataBr::deIso(m_inicial.value(QStringLiteral("validade_ate"))), corpo);
    m_validade->setObjectName(QStringLiteral("campoValidade"));
    m_validade->setMinimumHeight(36);
    QAction* calendario =
        m_validade->addAction(MaterialIcon::icon(QStringLiteral("calendar_month")), QLineEdit::TrailingPosition);
    calendario->setToolTip(QStringLiteral("Selecionar validade"));
    calendario->setObjectName(QStringLiteral("selecionarValidade"));
    m_erroValidade = PageParts::errorLabel(corpo, QStringLiteral("erroValidade"));
    prepararCampoData(m_validade, m_erroValidade, true);
    linhaValidade->addWidget(
        PageParts::labeledField(QStringLiteral("Válido até (DD/MM/AAAA)"), m_validade, m_erroValidade, corpo), 1);
    m_status = new QComboBox(corpo);
    m_status->setObjectName(QStringLiteral("campoStatus"));
    m_status->setMinimumHeight(36);
    for (const QString& s : kStatus)
        m_status->addItem(s, s);
    QString status = textoDe(m_inicial.value(QStringLiteral("status")));
    // A new quote has no status and starts as a draft.
    if (status.isEmpty())
        status = QStringLiteral("RASCUNHO");
    // A status outside kStatus gets its own entry. Without it findData would return -1, nothing
    // would be selected and the next save would replace the stored status with an empty text.
    if (m_status->findData(status) < 0)
        m_status->addItem(status, status);
    m_status->setCurrentIndex(m_status->findData(status));
    linhaValidade->addWidget(PageParts::labeledField(QStringLiteral("Status"), m_status, nullptr, corpo), 1);
    l->addLayout(linhaValidade);
    connect(calendario, &QAction::triggered, this, [this] { selecionarValidade(); });

    m_descricao =
        texto3Linhas(corpo, QStringLiteral("campoDescricao"), QString(), m_inicial.value(QStringLiteral("descricao")));
    l->addWidget(PageParts::labeledField(QStringLiteral("Observações para o cliente"), m_descricao, nullptr, corpo));
}

// These three texts belong to this one quote. A box left blank is saved as null, and their column
// names are also the ones salvar() looks for when the database rejects an unknown column.
void OrcamentoEditor::montarTextos(QVBoxLayout* l)
{
    QWidget* corpo = m_corpo;
    l->addWidget(PageParts::sectionHeader(QStringLiteral("article"), QStringLiteral("Textos do documento"),
                                          QStringLiteral("Personalize a apresentação, as condições e a garantia"),
                                          corpo));
    m_introducao =
        texto3Linhas(corpo, QStringLiteral("campoIntroducao"), QStringLiteral("Texto de apresentação desta proposta"),
                     m_inicial.value(QStringLiteral("introducao_orcamento")));
    l->addWidget(PageParts::labeledField(QStringLiteral("Introdução do orçamento"), m_introducao, nullptr, corpo));
    m_condicoes = texto3Linhas(corpo, QStringLiteral("campoCondicoes"),
                               QStringLiteral("Prazos, condições e informações comerciais"),
                               m_inicial.value(QStringLiteral("condicoes_comerciais")));
    l->addWidget(PageParts::labeledField(QStringLiteral("Condições comerciais"), m_condicoes, nullptr, corpo));
    m_garantia =
        texto3Linhas(corpo, QStringLiteral("campoGarantia"), QStringLiteral("Garantia aplicável a este orçamento"),
                     m_inicial.value(QStringLiteral("texto_garantia")));
    l->addWidget(PageParts::labeledField(QStringLiteral("Texto da garantia"), m_garantia, nullptr, corpo));
}

// Lays out the buttons that add items, the box for the line cards, the discount and the total. The
// cards themselves are drawn by redesenharLinhas, which montar() calls once the form is complete.
void OrcamentoEditor::montarItens(QVBoxLayout* l)
{
    QWidget* corpo = m_corpo;
    l->addWidget(PageParts::sectionHeader(QStringLiteral("inventory_2"), QStringLiteral("Itens do orçamento"),
                                          QStringLiteral("Adicione os produtos e serviços desta proposta"), corpo));
    auto* botoesItens = new QHBoxLayout;
    botoesItens->addStretch(1);
    auto* servico = new QPushButton(MaterialIcon::icon(QStringLiteral("build")), QStringLiteral("Servico"), corpo);
    servico->setObjectName(QStringLiteral("adicionarServico"));
    auto* produto =
        new QPushButton(MaterialIcon::icon(QStringLiteral("inventory_2")), QStringLiteral("Produto"), corpo);
    produto->setObjectName(QStringLiteral("adicionarProduto"));
    for (QPushButton* b : {servico, produto}) {
        Theme::markOutlined(b);
        b->setMinimumHeight(34);
        botoesItens->addWidget(b);
    }
    l->addLayout(botoesItens);
    // Holds nothing but the cards, or the note for an empty list, so redesenharLinhas can empty it
    // without touching its neighbours.
    m_linhasBox = new QVBoxLayout;
    m_linhasBox->setSpacing(8);
    l->addLayout(m_linhasBox);

    auto* linhaDesconto = new QHBoxLayout;
    linhaDesconto->addStretch(1);
    const QJsonValue desconto = m_inicial.value(QStringLiteral("desconto_valor"));
    m_desconto = new QLineEdit(NumeroBr::decimais(NumeroBr::valor(desconto), 2), corpo);
    m_desconto->setObjectName(QStringLiteral("campoDesconto"));
    m_desconto->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_desconto->setMinimumHeight(36);
    m_erroDesconto = PageParts::errorLabel(corpo, QStringLiteral("erroDesconto"));
    auto* campoDesconto = PageParts::labeledField(QStringLiteral("Desconto (R$)"), m_desconto, m_erroDesconto, corpo);
    campoDesconto->setFixedWidth(190);
    linhaDesconto->addWidget(campoDesconto);
    l->addLayout(linhaDesconto);
    m_total = new QLabel(corpo);
    m_total->setObjectName(QStringLiteral("totalOrcamento"));
    m_total->setAlignment(Qt::AlignRight);
    QFont tf = m_total->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.5);
    m_total->setFont(tf);
    l->addWidget(m_total);
    // Takes up the height left over, keeping the sections together at the top when the form is
    // shorter than the scroll area.
    l->addStretch(1);
    connect(servico, &QPushButton::clicked, this, [this] { adicionarItem(QStringLiteral("SERVICO")); });
    connect(produto, &QPushButton::clicked, this, [this] { adicionarItem(QStringLiteral("PRODUTO")); });
    // Each change of the discount text recomputes the total, so the user sees it while typing.
    connect(m_desconto, &QLineEdit::textChanged, this, [this] { atualizarTotal(); });
}

// Both buttons sit outside m_corpo and are not disabled with it; setSalvando handles them through
// setBusy.
void OrcamentoEditor::montarBotoes(QVBoxLayout* outer)
{
    auto* botoes = ThemedDialog::makeButtonRow();
    m_cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancelar->setObjectName(QStringLiteral("cancelarOrcamento"));
    Theme::markOutlined(m_cancelar);
    m_salvar = new BusyButton(QStringLiteral("Salvar orçamento"), this);
    m_salvar->setObjectName(QStringLiteral("salvarOrcamento"));
    m_salvar->setIcon(MaterialIcon::icon(QStringLiteral("check"), Qt::white));
    Theme::markPrimary(m_salvar);
    botoes->addWidget(m_cancelar);
    botoes->addWidget(m_salvar);
    outer->addLayout(botoes);
    // Goes straight to descartar so the result says "cancelado"; reject() leaves it empty. abrir()
    // acts on neither of them.
    connect(m_cancelar, &QPushButton::clicked, this, [this] {
        if (!m_salvando)
            descartar(QStringLiteral("cancelado"));
    });
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
}

// Reloads the list from the page's data without losing the choice. A selected item wins over the
// client stored in m_inicial, which counts only while nothing is selected.
void OrcamentoEditor::preencherClientes()
{
    // Must be read before clear(), which removes the items and the selection with them.
    const QString atual = m_cliente->currentIndex() >= 0 ? m_cliente->currentData().toString()
                                                         : idTexto(m_inicial.value(QStringLiteral("cliente_id")));
    m_cliente->clear();
    if (m_page)
        for (const QJsonValue& v : m_page->dados().clientes) {
            const QJsonObject c = v.toObject();
            m_cliente->addItem(textoDe(c.value(QStringLiteral("nome"))), idTexto(c.value(QStringLiteral("id"))));
        }
    if (!atual.isEmpty() && m_cliente->findData(atual) < 0)
        m_cliente->addItem(QStringLiteral("(cliente inativo)"), atual); // the stored choice is kept
    // Index -1 leaves the box without a selection and shows the placeholder. After the step above,
    // a non-empty id is sure to be found.
    m_cliente->setCurrentIndex(atual.isEmpty() ? -1 : m_cliente->findData(atual));
}

// Returns an empty text when no client is selected, which validar() takes as a missing client.
QString OrcamentoEditor::clienteId() const
{
    return m_cliente->currentIndex() >= 0 ? m_cliente->currentData().toString() : QString();
}

// Selects a client by id, reloading the list on the way. The client should already be in the
// page's data: an id not found there is shown as "(cliente inativo)".
void OrcamentoEditor::selecionarCliente(const QString& id)
{
    // Drops the present selection first. Otherwise preencherClientes would keep the old client and
    // ignore the id written to m_inicial.
    m_cliente->setCurrentIndex(-1);
    m_inicial.insert(QStringLiteral("cliente_id"), id);
    preencherClientes();
}

// Adds a line at the end and redraws the list, which also updates the total.
void OrcamentoEditor::adicionarLinha(const QJsonObject& linha)
{
    if (m_salvando)
        return; // the form is read-only while its save runs
    m_linhas.append(linha);
    redesenharLinhas();
}

double OrcamentoEditor::subtotal() const
{
    return OrcamentosRegras::subtotal(m_linhas);
}

// Subtotal less discount, rounded to the cent and not below zero. 150.00 with "20,50" gives
// 129.50; 150.00 with "200,00" gives 0. A discount that cannot be read counts as 0 here, so the
// total stays usable while typing; validar() is what refuses it.
double OrcamentoEditor::total() const
{
    const double desconto = NumeroBr::arredondadoAoCentavo(NumeroBr::dinheiro(m_desconto->text()).value_or(0));
    return std::max(0.0, NumeroBr::arredondadoAoCentavo(subtotal() - desconto));
}

void OrcamentoEditor::atualizarTotal()
{
    m_total->setText(QStringLiteral("Total: ") + OrcamentosRegras::moeda(total()));
    // The message belonged to the earlier text, so it goes on an edit; validar() checks the new
    // value at the next save.
    PageParts::setError(m_erroDesconto, {});
}

// Throws the cards away and builds them again from m_linhas, which is the one source of the list.
// Call it after a change to m_linhas, or the cards and the indexes their buttons hold no longer
// match.
void OrcamentoEditor::redesenharLinhas()
{
    // takeAt hands over the layout item but not its widget, so the two are released separately.
    // The widget must wait for deleteLater: this often runs inside the click of a remove button
    // that sits on one of these cards.
    while (QLayoutItem* it = m_linhasBox->takeAt(0)) {
        if (QWidget* w = it->widget())
            w->deleteLater();
        delete it;
    }
    QWidget* pai = m_linhasBox->parentWidget();
    if (m_linhas.isEmpty()) {
        auto* vazio = new QLabel(QStringLiteral("Adicione produtos ou servicos."), pai);
        vazio->setObjectName(QStringLiteral("semItens"));
        vazio->setStyleSheet(QStringLiteral("color: #64748B;"));
        m_linhasBox->addWidget(vazio);
    }
    for (qsizetype i = 0; i < m_linhas.size(); ++i) {
        const QJsonObject linha = m_linhas.at(i).toObject();
        auto* card = new QFrame(pai);
        card->setObjectName(QStringLiteral("linhaOrcamento"));
        // The selector uses the object name, so background and border apply to the card and not to
        // the labels inside it.
        card->setStyleSheet(QStringLiteral("#linhaOrcamento { background: #F8FAFC; border: 1px solid #E2E8F0; "
                                           "border-radius: 10px; }"));
        auto* h = new QHBoxLayout(card);
        h->setContentsMargins(12, 8, 8, 8);
        auto* textos = new QVBoxLayout;
        auto* nome = new QLabel(textoDe(linha.value(QStringLiteral("descricao"))), card);
        nome->setStyleSheet(QStringLiteral("font-weight: 600;"));
        nome->setWordWrap(true);
        const double qtd = NumeroBr::valor(linha.value(QStringLiteral("quantidade")));
        const double unit = NumeroBr::valor(linha.value(QStringLiteral("valor_unitario")));
        // A quantity of 2 at 50.00 reads as 2 x 50.00 with a total of 100.00 below, each formatted
        // by the helpers. The line total comes from totalLinha rather than being worked out here.
        auto* valores =
            new QLabel(NumeroBr::quantidade(qtd) + QStringLiteral(" x ") + OrcamentosRegras::moeda(unit) +
                           QStringLiteral("\nTotal: ") + OrcamentosRegras::moeda(OrcamentosRegras::totalLinha(linha)),
                       card);
        valores->setStyleSheet(QStringLiteral("color: #475569;"));
        textos->addWidget(nome);
        textos->addWidget(valores);
        h->addLayout(textos, 1);
        auto* remover = PageParts::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Remover item"),
                                              QStringLiteral("removerItem"), card);
        // The button remembers its position, which stays right because a removal redraws the list
        // and gives new buttons new positions. The range check keeps an old position past the end
        // from being used.
        connect(remover, &QToolButton::clicked, this, [this, i] {
            if (m_salvando || i >= m_linhas.size())
                return;
            m_linhas.removeAt(i);
            redesenharLinhas();
        });
        h->addWidget(remover, 0, Qt::AlignVCenter);
        m_linhasBox->addWidget(card);
    }
    // Adding and removing lines both end here, so the total follows the list without a call of its
    // own.
    atualizarTotal();
}

// Opens the calendar on the date typed, or on today when the text is not a date. The choice runs
// from today to 1 January 2100.
QCoro::Task<void> OrcamentoEditor::selecionarValidade()
{
    QPointer<OrcamentoEditor> self(this);
    const QDate hoje = FusoEmpresa::hoje();
    const std::optional<QDate> atual = DataBr::ler(m_validade->text());
    const std::optional<QDate> escolhida =
        co_await escolherData(this, atual.value_or(hoje), hoje, QDate(2100, 1, 1),
                              QStringLiteral("Selecionar validade"), QStringLiteral("seletorValidade"));
    // The editor may have been destroyed during the wait, so self is tested before members are
    // touched. An empty choice means the calendar was dismissed and the field keeps its text.
    if (!self || !escolhida)
        co_return;
    m_validade->setText(DataBr::texto(*escolhida));
    PageParts::setError(m_erroValidade, {});
}

// Lets the user pick a service or a product and adds the resulting line. The type is passed by
// value because a reference to the caller's temporary would dangle after the first wait.
QCoro::Task<void> OrcamentoEditor::adicionarItem(QString tipo)
{
    QPointer<OrcamentoEditor> self(this);
    if (!m_page || m_salvando)
        co_return;
    // Any type other than SERVICO is treated as a product.
    const bool servico = tipo == QLatin1String("SERVICO");
    QPointer<ItemOrcamentoDialog> dialog =
        new ItemOrcamentoDialog(servico, servico ? m_page->dados().servicos : m_page->dados().produtos, this);
    // Disposes of the dialog on each way out, early returns included. The QPointer is empty if the
    // dialog was already destroyed together with the editor, its parent.
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    // Keeps 32 px free beside the dialog, within 280 to 440 px: an editor 900 wide gives 440, one
    // 360 wide gives 328.
    dialog->setFixedWidth(qMin(440, qMax(280, width() - 32)));
    dialog->open();
    dialog->focarBusca();
    const int r = co_await DialogWait::finished(dialog.data());
    // The pointers are tested before the result, since reading the line from a destroyed dialog
    // would crash. An accepted dialog with an empty line adds nothing.
    if (!self || !dialog || r != QDialog::Accepted || dialog->linha().isEmpty())
        co_return;
    adicionarLinha(dialog->linha());
}

// Runs through all the checks instead of stopping at the first failure, so the user sees every
// message at once. An empty message clears the label, which removes complaints from an earlier
// attempt. Having no items is not an error here.
bool OrcamentoEditor::validar()
{
    bool ok = true;
    PageParts::setError(m_erroCliente, clienteId().isEmpty() ? QStringLiteral("Selecione o cliente") : QString());
    ok = ok && !clienteId().isEmpty();
    const bool semTitulo = m_titulo->text().trimmed().isEmpty();
    PageParts::setError(m_erroTitulo, semTitulo ? QStringLiteral("Informe o título") : QString());
    ok = ok && !semTitulo;
    const QString validade = m_validade->text().trimmed();
    // Empty and unreadable dates get different messages; a text that DataBr::ler accepts leaves
    // this empty.
    QString erroValidade;
    if (validade.isEmpty())
        erroValidade = QStringLiteral("Informe a validade");
    else if (!DataBr::ler(validade))
        erroValidade = QStringLiteral("Data inválida");
    PageParts::setError(m_erroValidade, erroValidade);
    ok = ok && erroValidade.isEmpty();
    const QString erroDesconto =
        NumeroBr::erroDinheiro(m_desconto->text(), QStringLiteral("Informe um valor valido (ex.: 1.234,56)"));
    const bool descontoRuim = !erroDesconto.isEmpty();
    PageParts::setError(m_erroDesconto, erroDesconto);
    return ok && !descontoRuim;
}

// Collects the quote's row from the widgets, without the lines. It is meant to run after
// validar(): a date that cannot be read would become null here and a bad discount 0.
QJsonObject OrcamentoEditor::documento() const
{
    QJsonObject d;
    d.insert(QStringLiteral("id"), m_orcamentoId);
    d.insert(QStringLiteral("empresa_id"), m_page ? m_page->empresaId() : QString());
    d.insert(QStringLiteral("cliente_id"), clienteId());
    const QString forma = m_forma->currentData().toString();
    d.insert(QStringLiteral("forma_pagamento_id"), forma.isEmpty() ? QJsonValue() : QJsonValue(forma));
    d.insert(QStringLiteral("exibir_valores_unitarios"), m_exibir->isChecked());
    d.insert(QStringLiteral("titulo"), m_titulo->text().trimmed());
    d.insert(QStringLiteral("descricao"), textoOuNulo(m_descricao->toPlainText()));
    d.insert(QStringLiteral("introducao_orcamento"), textoOuNulo(m_introducao->toPlainText()));
    d.insert(QStringLiteral("condicoes_comerciais"), textoOuNulo(m_condicoes->toPlainText()));
    d.insert(QStringLiteral("texto_garantia"), textoOuNulo(m_garantia->toPlainText()));
    d.insert(QStringLiteral("status"), m_status->currentData().toString());
    const std::optional<QDate> validade = DataBr::ler(m_validade->text());
    d.insert(QStringLiteral("validade_ate"), validade ? QJsonValue(DataBr::iso(*validade)) : QJsonValue());
    // The discount is stored as typed even when it exceeds the subtotal. A subtotal of 100 with a
    // discount of 150 stores 100, 150 and a total of 0, so the total is not always the difference
    // of the other two.
    d.insert(QStringLiteral("subtotal"), NumeroBr::arredondadoAoCentavo(subtotal()));
    d.insert(QStringLiteral("desconto_valor"),
             NumeroBr::arredondadoAoCentavo(NumeroBr::dinheiro(m_desconto->text()).value_or(0)));
    d.insert(QStringLiteral("valor_total"), NumeroBr::arredondadoAoCentavo(total()));
    return d;
}

// Switches the form and the buttons together. salvar() calls it with true before the first wait
// and with false after the answer; m_salvando is what the other handlers test.
void OrcamentoEditor::setSalvando(bool salvando)
{
    m_salvando = salvando;
    // Read-only while saving: what changed meanwhile would not be in the saved quote.
    m_corpo->setEnabled(!salvando);
    m_salvar->setBusy(salvando, QStringLiteral("Salvando..."), {m_cancelar, m_fecharX});
}

// Esc and the window's close request arrive here through QDialog. The dialog stays open while
// descartar asks its question.
void OrcamentoEditor::reject()
{
    if (m_salvando)
        return; // the save ends first: its answer decides what the screen shows
    descartar(QString());
}

// Closes without saving, asking first when a new quote has at least one line. The result text is
// passed by value because it is still needed after the question is answered.
QCoro::Task<void> OrcamentoEditor::descartar(QString resultado)
{
    if (m_perguntando || m_fechado)
        co_return;
    // A new quote's lines exist nowhere else: they are dropped only when the user says so.
    if (!m_existente && !m_linhas.isEmpty()) {
        QPointer<OrcamentoEditor> self(this);
        // Stops a second Esc or click from opening another question while this one waits.
        m_perguntando = true;
        const bool descartar = co_await Dialogs::confirm(
            this, QStringLiteral("Descartar orçamento?"),
            QStringLiteral("Este orçamento novo tem itens que ainda não foram salvos. Descartar mesmo assim?"),
            QStringLiteral("Descartar"), QStringLiteral("Continuar editando"));
        if (!self)
            co_return;
        // Reset before the answer is looked at; otherwise "Continuar editando" would leave the
        // editor impossible to cancel.
        m_perguntando = false;
        if (!descartar)
            co_return;
    }
    fechar(resultado);
}

// The single way out of the dialog, for saves and for cancellations. The qualified QDialog calls
// matter: a plain reject() would land in the override above and start descartar again.
void OrcamentoEditor::fechar(const QString& resultado)
{
    if (m_fechado)
        return;
    // Both members are set before accept or reject, because those emit finished, on which abrir()
    // resumes and reads the result.
    m_fechado = true;
    m_resultado = resultado;
    if (resultado == QLatin1String("online") || resultado == QLatin1String("offline"))
        QDialog::accept();
    else
        QDialog::reject();
}

// Checks the form, takes a copy of its content, sends it by one of the two routes and closes on
// success. On failure the editor stays open with everything typed, and the unchanged operation id
// makes the next attempt a repeat of the same save.
QCoro::Task<void> OrcamentoEditor::salvar()
{
    if (m_salvando || m_fechado)
        co_return;
    QPointer<OrcamentoEditor> self(this);
    if (!validar()) {
        mostrarPrimeiroErro(this);
        co_return;
    }
    if (!m_page || m_page->empresaId().isEmpty())
        co_return;
    // Takes the focus away from the field being edited before the form is disabled and its content
    // read.
    setFocus();
    setSalvando(true);
    OfflineService& offline = OfflineService::instance();
    // Fixed once for the whole save, so the result reported at the end names the route really
    // taken even if the connection changes meanwhile.
    const bool noAparelho = offline.isOffline() || m_pendente;
    // Row and lines are copied before the first wait; the save works on these copies and not on
    // the widgets.
    const QJsonObject doc = documento();
    const QJsonArray itens =
        OrcamentosRegras::linhasRegistro(m_linhas, doc.value(QStringLiteral("empresa_id")).toString(), m_orcamentoId);
    QString erro;
    bool semConexao = false;
    try {
        if (noAparelho)
            co_await salvarNoAparelho(doc, itens);
        else
            co_await salvarNoServidor(doc, itens);
    } catch (const std::exception& e) {
        // The failure is kept as text and handled after the try block, where the editor's
        // existence is checked first. An empty text from here on means success.
        erro = PageParts::errorText(e);
        semConexao = offline.shouldQueue(e);
    }
    if (!self)
        co_return;
    // The form is unlocked before the outcome is handled, as a failed save must leave it editable.
    setSalvando(false);
    if (erro.isEmpty()) {
        fechar(noAparelho ? QStringLiteral("offline") : QStringLiteral("online"));
        co_return;
    }
    if (semConexao) {
        // Tells the offline service that the server cannot be reached. Nothing has been queued at
        // this point: the user has to save again.
        offline.markServerUnavailable(erro);
        OrcamentosPage::mensagem(QStringLiteral("Conexao perdida. Tente salvar novamente no modo offline."));
    } else if (erro.contains(QLatin1String("PGRST204")) && (erro.contains(QLatin1String("introducao_orcamento")) ||
                                                            erro.contains(QLatin1String("condicoes_comerciais")) ||
                                                            erro.contains(QLatin1String("texto_garantia")))) {
        // PGRST204 is PostgREST's code for a column it does not find in its schema. Together with
        // one of the three text columns it means the database lacks them, so the message asks for
        // the migration rather than showing the raw error.
        OrcamentosPage::mensagem(
            QStringLiteral("O banco de dados precisa receber a atualização dos textos do "
                           "orçamento. Aplique a migração pendente no Supabase e tente novamente."),
            true);
    } else {
        OrcamentosPage::mensagem(QStringLiteral("Erro ao salvar: ") + erro, true);
    }
}

// The route for a quote that is not pending, with a connection. A failed call arrives as an
// exception from co_await and passes through to salvar(), which turns it into a message.
QCoro::Task<void> OrcamentoEditor::salvarNoServidor(QJsonObject documento, QJsonArray itens)
{
    // One call, one transaction: the quote and its lines; a repeat of the operation id writes nothing twice.
    QJsonObject params;
    params.insert(QStringLiteral("p_operacao_id"), m_operacaoId);
    params.insert(QStringLiteral("p_orcamento"), documento);
    params.insert(QStringLiteral("p_itens"), itens);
    // This route sends an explicit null as base time; salvarNoAparelho is the one that sends the
    // time the quote was read.
    params.insert(QStringLiteral("p_base_updated_at"), QJsonValue());
    co_await sb::SupabaseClient::instance().rpc(QStringLiteral("salvar_orcamento"), params);
}

// Queues the save on the device. It chooses the base time, rewrites the queued operation or adds
// one, then marks the quote as pending here and on the page. An exception means the save was not
// completed, and salvar() reports it.
QCoro::Task<void> OrcamentoEditor::salvarNoAparelho(QJsonObject documento, QJsonArray itens)
{
    QPointer<OrcamentosPage> page(m_page);
    OfflineService& offline = OfflineService::instance();
    const QString empresa = documento.value(QStringLiteral("empresa_id")).toString();
    // A stored quote carries the time it was read, so an edit made elsewhere meanwhile is refused. A pending edit
    // keeps the base of its first save; only once the queue has shown the user that refusal does a re-save go
    // without one.
    const bool aposConflito =
        m_pendente &&
        textoDe(m_inicial.value(QStringLiteral("_offline_erro"))).contains(QLatin1String(OrcamentosRegras::kConflito));
    // Three cases: a quote not yet pending uses its own updated_at, a pending one the base it was
    // queued with, and one refused for a conflict uses null. A new quote has no updated_at, which
    // leaves the value undefined.
    const QJsonValue base = !m_pendente    ? m_inicial.value(QStringLiteral("updated_at"))
                            : aposConflito ? QJsonValue()
                                           : m_inicial.value(QStringLiteral("_offline_base_updated_at"));
    QJsonObject payload;
    payload.insert(QStringLiteral("operacao_id"), m_operacaoId);
    payload.insert(QStringLiteral("documento"), documento);
    payload.insert(QStringLiteral("itens"), itens);
    // Inserting an undefined value into a QJsonObject removes the key, so it is turned into null
    // and the payload keeps its full shape.
    payload.insert(QStringLiteral("base_updated_at"), base.isUndefined() ? QJsonValue() : base);
    const QJsonValue filaInicial = m_inicial.value(QStringLiteral("_offline_queue_id"));
    // JSON numbers are read as doubles, hence the cast. A missing or non-numeric id gives 0,
    // meaning the quote has no queue row yet.
    qint64 fila = filaInicial.isDouble() ? qint64(filaInicial.toDouble()) : 0;
    QJsonValue baseFila = payload.value(QStringLiteral("base_updated_at"));
    // A known row is updated in place, which keeps one operation in the queue however often the
    // quote is edited. A non-zero answer leaves fila as it is; zero leads to a new entry.
    if (fila > 0) {
        if (co_await offline.updatePendingOperationAfterSend(payload, fila) == 0) {
            // Already sent: the edit goes again under the same operation and base time, and the backend
            // applies it as the newer content.
            baseFila = m_inicial.value(QStringLiteral("_offline_base_updated_at"));
            if (baseFila.isUndefined())
                baseFila = QJsonValue();
            payload.insert(QStringLiteral("base_updated_at"), baseFila);
            fila = co_await offline.enqueue(payload, empresa, QStringLiteral("SALVAR"), m_operacaoId,
                                            QStringLiteral("ORCAMENTO"));
        }
    } else {
        fila = co_await offline.enqueue(payload, empresa, QStringLiteral("SALVAR"), m_operacaoId,
                                        QStringLiteral("ORCAMENTO"));
    }
    // An operation id the queue already holds is not queued again (a row being sent, or kept after a failure).
    if (fila <= 0)
        throw std::runtime_error("Exception: Este orcamento ja esta na fila de sincronizacao. Aguarde o envio e "
                                 "salve novamente.");
    // The row as the page will show it, with the keys that this method and the constructor read
    // back. Reopening the quote from this data continues the same operation, queue row and base
    // time.
    QJsonObject pendente = documento;
    pendente.insert(QStringLiteral("_offline_pending"), true);
    pendente.insert(QStringLiteral("_offline_queue_id"), fila);
    pendente.insert(QStringLiteral("_offline_operation_id"), m_operacaoId);
    pendente.insert(QStringLiteral("_offline_base_updated_at"), baseFila);
    // Updated before the page is told. If that step fails, the next save from this editor finds
    // the queue id and updates the row instead of queuing again. The old error is not carried
    // over, so a settled conflict is not treated as new.
    m_inicial = pendente;
    m_pendente = true;
    if (page)
        co_await page->aplicarSalvoNoAparelho(pendente, itens);
}

// Runs the editor from start to finish: tutorial for a new quote, lines for an existing one, the
// dialog, then the page's refresh. Without a value in orcamento it creates a quote. The page is
// watched by a QPointer and tested after the waits, since it can be closed during them.
QCoro::Task<void> OrcamentoEditor::abrir(OrcamentosPage* pagina, std::optional<QJsonObject> orcamento)
{
    QPointer<OrcamentosPage> page(pagina);
    const bool novo = !orcamento.has_value();
    if (novo) {
        co_await showAppTutorial(page, tutorial(), QStringLiteral("Como criar um orçamento"),
                                 QStringLiteral("cadastro_orcamentos"), false);
        if (!page)
            co_return;
    }
    // A quote belongs to a company, so without one the editor does not open.
    if (page->empresaId().isEmpty())
        co_return;
    QJsonArray linhas;
    if (!novo) {
        const QString id = idTexto(orcamento->value(QStringLiteral("id")));
        // Offline the server cannot be asked, and for a pending quote it would not have the lines
        // waiting on the device. Both cases use the page's own data.
        if (OfflineService::instance().isOffline() || OrcamentosRegras::pendente(*orcamento)) {
            linhas = page->dados().linhasDe(id);
        } else {
            try {
                linhas = co_await sb::SupabaseClient::instance()
                             .from(QStringLiteral("orcamento_itens"))
                             .select()
                             .eq(QStringLiteral("orcamento_id"), id)
                             .order(QStringLiteral("ordem"), true, false)
                             .execute();
            } catch (const std::exception& e) {
                if (page)
                    OrcamentosPage::mensagem(
                        QStringLiteral("Erro ao carregar itens do orcamento: ") + PageParts::errorText(e), true);
                // The editor is not opened when loading fails. It would show an empty list, and a
                // save would send that list as the quote's lines.
                co_return;
            }
        }
        if (!page)
            co_return;
    }
    // The page is the parent and can destroy the editor with itself, so a QPointer is used here
    // and in the guard that disposes of it on each exit.
    QPointer<OrcamentoEditor> editor = new OrcamentoEditor(page, orcamento, linhas);
    const auto descartar = qScopeGuard([editor] {
        if (editor)
            editor->deleteLater();
    });
    editor->open();
    // Sent once the dialog is open, so a listener receives a form already on screen.
    emit page->formularioAberto(editor);
    co_await DialogWait::finished(editor.data());
    if (!editor || !page)
        co_return;
    const QString resultado = editor->resultado();
    if (resultado == QLatin1String("online")) {
        // A direct save is followed by a full reload, which brings the row back as the server
        // stored it.
        OrcamentosPage::mensagem(novo ? QStringLiteral("Orcamento criado.") : QStringLiteral("Orcamento atualizado."));
        co_await page->carregarTudo();
    } else if (resultado == QLatin1String("offline")) {
        OfflineService& offline = OfflineService::instance();
        // Still offline: the quote waits in the queue, and no reload is needed because
        // salvarNoAparelho has already given the page the pending row.
        if (offline.isOffline()) {
            OrcamentosPage::mensagem(QStringLiteral("Orcamento salvo no aparelho. Aguardando internet."));
            co_return;
        }
        OrcamentosPage::mensagem(QStringLiteral("Orcamento pendente atualizado. Sincronizando novamente."));
        // A pending quote edited with a connection is sent right away instead of waiting for a
        // later synchronisation.
        co_await offline.synchronizePending();
        // The sent quote is shown as stored (numbered), no longer as pending.
        if (page)
            co_await page->carregarTudo();
    }
}

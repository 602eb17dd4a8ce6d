/*
 * Builds the dialog for a new or a stored purchase, keeps its total and instalment preview current
 * and saves it through ComprasService. The constructor fills each section from m_inicial and
 * connects the signals last. Line widgets report edits, removal and product search by signal, and
 * m_linhas holds them in display order. Two flags govern what may change: m_salvando during a save
 * and m_emEstoque for lines already in stock, both applied by aplicarBloqueios(). The coroutines
 * check their guarded pointers after an await, because the dialog, a line or a field may be gone
 * by then.
 */
#include "compras_form.h"

#include "compra_linha_widget.h"
#include "compras_campos.h"
#include "compras_produto_dialogs.h"
#include "compras_produtos_page.h"
#include "core/data_br.h"
#include "core/fuso_empresa.h"
#include "core/numero_br.h"
#include "core/offline_service.h"
#include "core/texto_json.h"
#include "estoque/core/compras_service.h"
#include "platform/clock.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/theme_buttons.h"
#include "widgets/campo_data.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/primeiro_erro.h"
#include "widgets/seletor_data.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Typed or picked from its calendar, as every date field; its error line goes once the text is a date.
QLineEdit* campoData(QWidget* parent, const QString& nome, const QString& texto, QAction** calendario, QLabel* erro,
                     bool obrigatoria = false)
{
    auto* e = new QLineEdit(texto, parent);
    e->setObjectName(nome);
    prepararCampoData(e, erro, obrigatoria);
    e->setMinimumHeight(36);
    *calendario = e->addAction(MaterialIcon::icon(QStringLiteral("calendar_month")), QLineEdit::TrailingPosition);
    (*calendario)->setObjectName(nome + QStringLiteral("Calendario"));
    (*calendario)->setToolTip(QStringLiteral("Selecionar data"));
    return e;
}

// A new purchase's dates start today.
QString dataOuHoje(const std::optional<QDate>& data)
{
    return DataBr::texto(data ? *data : FusoEmpresa::hoje());
}

// A date that is typed and does not read is named under its field, never dropped.
bool dataLida(QLineEdit* campo, QLabel* erro)
{
    const QString t = campo->text().trimmed();
    // Empty text passes: a date that must be there is tested apart in validar().
    if (t.isEmpty() || DataBr::ler(t))
        return true;
    PageParts::setError(erro, QStringLiteral("Data inválida"));
    return false;
}

} // namespace

// Without a purchase m_inicial is an empty object, so every lookup in it gives an undefined value
// and the fields take their defaults.
CompraForm::CompraForm(ComprasProdutosPage* page, std::optional<QJsonObject> compra, const QJsonArray& itens)
    : ThemedDialog(compra ? QStringLiteral("Editar compra de produtos") : QStringLiteral("Nova compra de produtos"),
                   page),
      m_page(page), m_inicial(compra.value_or(QJsonObject())), m_nova(!compra.has_value())
{
    setObjectName(QStringLiteral("compraForm"));
    setModal(true);
    allowWide();
    setMaximumWidth(980);
    // Made once per dialog, so a second try after a failed save sends the same id.
    m_id = m_nova ? OfflineService::createLocalUuid() : textoDe(m_inicial.value(QStringLiteral("id")));
    // Read before montar(), which locks the stored lines by it.
    m_emEstoque = m_inicial.value(QStringLiteral("estoque_aplicado")).toBool();
    montar(itens);
    QWidget* janela = page ? page->window() : nullptr;
    const int largura = janela ? janela->width() : 1000;
    const int altura = janela ? janela->height() : 800;
    // Fits the page's window with a margin: a window of 1000 by 800 gives 968 by 776, one 400 wide
    // gives the minimum of 380.
    resize(qBound(380, largura - 32, 980), qBound(360, altura - 24, 780));
}

// The order matters. montarCorpo() makes the widget and flow layout the sections go into, and the
// sections appear in the order they are added. carregarLinhas() refreshes the totals at each line,
// so the payment and product sections must exist by then. The last two calls set what depends on
// the filled fields: the instalment blocks and the locks.
void CompraForm::montar(const QJsonArray& itens)
{
    montarCabecalho();
    montarCorpo();
    montarFornecedor();
    montarPagamento();
    montarDatas();
    montarStatus();
    montarProdutos();
    montarAtivo();
    montarBotoes();
    carregarLinhas(itens);
    conectar();
    mostrarPagamento();
    aplicarBloqueios();
}

void CompraForm::montarCabecalho()
{
    auto* icone = new QLabel(this);
    icone->setFixedSize(40, 40);
    icone->setAlignment(Qt::AlignCenter);
    icone->setStyleSheet(QStringLiteral("background: #E8EEFC; border-radius: 10px;"));
    icone->setPixmap(MaterialIcon::icon(QStringLiteral("shopping_cart"), Theme::primary, 22).pixmap(22, 22));
    header()->insertWidget(0, icone, 0, Qt::AlignTop);
    auto* sub = new QLabel(QStringLiteral("Fornecedor, pagamento e itens da compra"), this);
    sub->setStyleSheet(QStringLiteral("color: #64748B;"));
    body()->addWidget(sub);
    m_fechar = addCloseButton(MaterialIcon::icon(QStringLiteral("close")), QStringLiteral("Fechar"));
    m_fechar->setObjectName(QStringLiteral("fecharCompra"));
    auto* divisor = new QFrame(this);
    divisor->setFrameShape(QFrame::HLine);
    divisor->setStyleSheet(QStringLiteral("color: #E2E8F0;"));
    body()->addWidget(divisor);
}

void CompraForm::montarCorpo()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("corpoCompra"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_corpo = new QWidget(scroll);
    m_fluxo = new FlowLayout(m_corpo, 12);
    m_corpo->installEventFilter(this);
    m_fluxo->setContentsMargins(0, 0, 8, 0);
    scroll->setWidget(m_corpo);
    body()->addWidget(scroll, 1);
}

void CompraForm::montarFornecedor()
{
    auto* secao = PageParts::label(QStringLiteral("Dados da compra"), 11, QFont::Bold, QColor(), m_corpo);
    m_fluxo->addWidget(secao, 940);

    m_fornecedor = new QComboBox(m_corpo);
    m_fornecedor->setObjectName(QStringLiteral("fornecedorCompra"));
    m_fornecedor->setPlaceholderText(QStringLiteral("Selecione o fornecedor"));
    m_fornecedor->setMinimumHeight(36);
    m_fornecedor->setMinimumContentsLength(10);
    m_fornecedor->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    const QString fornecedorId = textoDe(m_inicial.value(QStringLiteral("fornecedor_id")));
    if (m_page)
        for (const QJsonValue& v : m_page->fornecedores()) {
            const QJsonObject f = v.toObject();
            m_fornecedor->addItem(textoDe(f.value(QStringLiteral("nome"))), textoDe(f.value(QStringLiteral("id"))));
        }
    // findData gives -1 for a stored supplier missing from the list; the combo then shows no
    // choice and formulario() falls back to the stored id.
    m_fornecedor->setCurrentIndex(fornecedorId.isEmpty() ? -1 : m_fornecedor->findData(fornecedorId));
    m_erroFornecedor = ComprasCampos::rotuloErro(m_corpo, QStringLiteral("fornecedorCompraErro"));
    m_fluxo->addWidget(PageParts::labeledField(QStringLiteral("Fornecedor *"), m_fornecedor, m_erroFornecedor, m_corpo),
                       360);

    m_documento = ComprasCampos::maiusculo(m_corpo, QStringLiteral("documentoCompra"),
                                           textoDe(m_inicial.value(QStringLiteral("numero_documento"))));
    m_fluxo->addWidget(PageParts::labeledField(QStringLiteral("Numero documento"), m_documento, nullptr, m_corpo), 200);
}

void CompraForm::montarPagamento()
{
    m_pagamento = new QComboBox(m_corpo);
    m_pagamento->setObjectName(QStringLiteral("pagamentoCompra"));
    m_pagamento->setMinimumHeight(36);
    m_pagamento->addItem(QStringLiteral("A vista"), QStringLiteral("A_VISTA"));
    m_pagamento->addItem(QStringLiteral("Faturada/parcelada"), QStringLiteral("FATURADA"));
    // Whatever is not FATURADA, a missing value included, counts as paid at once.
    m_pagamento->setCurrentIndex(
        textoDe(m_inicial.value(QStringLiteral("tipo_pagamento"))) == QLatin1String("FATURADA") ? 1 : 0);
    m_fluxo->addWidget(PageParts::labeledField(QStringLiteral("Pagamento"), m_pagamento, nullptr, m_corpo), 200);

    const QJsonValue parcelas = m_inicial.value(QStringLiteral("quantidade_parcelas"));
    m_parcelas = ComprasCampos::maiusculo(
        m_corpo, QStringLiteral("parcelasCompra"),
        parcelas.isUndefined() || parcelas.isNull() ? QStringLiteral("1") : textoDe(parcelas), &m_erroParcelas);
    m_parcelas->setInputMethodHints(Qt::ImhDigitsOnly);
    m_blocoParcelas = PageParts::labeledField(QStringLiteral("Parcelas"), m_parcelas, m_erroParcelas, m_corpo);
    m_fluxo->addWidget(m_blocoParcelas, 150);

    std::optional<QDate> vencimento = DataBr::ler(textoDe(m_inicial.value(QStringLiteral("primeiro_vencimento"))));
    // With no first due date stored, the purchase date stands in, and today if that is missing
    // too: a purchase of 10 March opens with 10 March.
    if (!vencimento)
        vencimento = DataBr::ler(textoDe(m_inicial.value(QStringLiteral("data_compra"))));
    QAction* calVencimento = nullptr;
    m_erroVencimento = ComprasCampos::rotuloErro(m_corpo, QStringLiteral("vencimentoCompraErro"));
    m_vencimento = campoData(m_corpo, QStringLiteral("vencimentoCompra"), dataOuHoje(vencimento), &calVencimento,
                             m_erroVencimento);
    m_blocoVencimento =
        PageParts::labeledField(QStringLiteral("Primeiro vencimento"), m_vencimento, m_erroVencimento, m_corpo);
    m_fluxo->addWidget(m_blocoVencimento, 210);
    // First in the list: conectar() pairs these actions with their fields by position, so the due
    // date comes before purchase and receipt.
    m_calendarios.append(calVencimento);
}

void CompraForm::montarDatas()
{
    const std::optional<QDate> dataCompra = DataBr::ler(textoDe(m_inicial.value(QStringLiteral("data_compra"))));
    QAction* calCompra = nullptr;
    m_erroDataCompra = ComprasCampos::rotuloErro(m_corpo, QStringLiteral("dataCompraErro"));
    m_dataCompra =
        campoData(m_corpo, QStringLiteral("dataCompra"), dataOuHoje(dataCompra), &calCompra, m_erroDataCompra, true);
    m_fluxo->addWidget(
        PageParts::labeledField(QStringLiteral("Data compra *"), m_dataCompra, m_erroDataCompra, m_corpo), 180);

    QAction* calRecebimento = nullptr;
    m_erroDataRecebimento = ComprasCampos::rotuloErro(m_corpo, QStringLiteral("dataRecebimentoErro"));
    // No fallback to today here: an undated receipt stays undated until the status turns to
    // RECEBIDA.
    m_dataRecebimento =
        campoData(m_corpo, QStringLiteral("dataRecebimento"),
                  DataBr::texto(DataBr::ler(textoDe(m_inicial.value(QStringLiteral("data_recebimento"))))),
                  &calRecebimento, m_erroDataRecebimento);
    m_fluxo->addWidget(
        PageParts::labeledField(QStringLiteral("Data recebimento"), m_dataRecebimento, m_erroDataRecebimento, m_corpo),
        180);
    m_calendarios.append(calCompra);
    m_calendarios.append(calRecebimento);
}

void CompraForm::montarStatus()
{
    m_status = new QComboBox(m_corpo);
    m_status->setObjectName(QStringLiteral("statusCompra"));
    m_status->setMinimumHeight(36);
    m_status->addItem(QStringLiteral("Pendente"), QStringLiteral("PENDENTE"));
    m_status->addItem(QStringLiteral("Recebida"), QStringLiteral("RECEBIDA"));
    m_status->addItem(QStringLiteral("Cancelada"), QStringLiteral("CANCELADA"));
    // An unknown or missing status gives -1, which qMax turns into 0, Pendente.
    m_status->setCurrentIndex(qMax(0, m_status->findData(textoDe(m_inicial.value(QStringLiteral("status"))))));
    m_fluxo->addWidget(PageParts::labeledField(QStringLiteral("Status"), m_status, nullptr, m_corpo), 200);

    m_observacao = new QPlainTextEdit(m_corpo);
    m_observacao->setObjectName(QStringLiteral("observacaoCompra"));
    m_observacao->setPlainText(
        UpperCaseTextEditingController::upper(textoDe(m_inicial.value(QStringLiteral("observacao")))));
    m_observacao->setFixedHeight(m_observacao->fontMetrics().lineSpacing() * 2 + 18);
    m_observacao->setTabChangesFocus(true);
    UpperCaseTextEditingController::keepUpper(m_observacao);
    m_fluxo->addWidget(PageParts::labeledField(QStringLiteral("Observacao"), m_observacao, nullptr, m_corpo), 940);
}

void CompraForm::montarProdutos()
{
    // Products header: title, running total, the two ways to add a line (wrapping on a narrow form).
    auto* cabecalho = new QWidget(m_corpo);
    auto* ch = new FlowLayout(cabecalho, 8);
    ch->setContentsMargins(0, 8, 0, 0);
    auto* titulo = PageParts::label(QStringLiteral("Produtos da compra"), 11, QFont::Bold, QColor(), cabecalho);
    titulo->setMinimumHeight(34);
    ch->addWidget(titulo);
    m_total = PageParts::label(QString(), 14, QFont::Bold, Theme::primary, cabecalho);
    m_total->setObjectName(QStringLiteral("totalCompra"));
    m_total->setWordWrap(false);
    m_total->setMinimumHeight(34);
    ch->addWidget(m_total);
    m_novoProduto =
        new QPushButton(MaterialIcon::icon(QStringLiteral("add")), QStringLiteral("Novo produto"), cabecalho);
    m_novoProduto->setObjectName(QStringLiteral("novoProdutoCompra"));
    m_consultar =
        new QPushButton(MaterialIcon::icon(QStringLiteral("search")), QStringLiteral("Consultar produto"), cabecalho);
    m_consultar->setObjectName(QStringLiteral("consultarProdutoCompra"));
    for (QPushButton* b : {m_novoProduto, m_consultar}) {
        b->setAutoDefault(false); // Return in a field adds nothing
        Theme::markOutlined(b);
        b->setMinimumHeight(34);
        ch->addWidget(b);
    }
    m_fluxo->addWidget(cabecalho, 940);
    m_previa = PageParts::label(QString(), 9, QFont::Normal, Theme::mutedText, m_corpo);
    m_previa->setObjectName(QStringLiteral("previaParcelas"));
    m_previa->setWordWrap(true);
    m_fluxo->addWidget(m_previa, 940);

    auto* linhas = new QWidget(m_corpo);
    m_linhasBox = new QVBoxLayout(linhas);
    m_linhasBox->setContentsMargins(0, 0, 0, 0);
    m_linhasBox->setSpacing(8);
    m_semLinhas = new QLabel(QStringLiteral("Nenhum produto adicionado."), linhas);
    m_semLinhas->setObjectName(QStringLiteral("semProdutosCompra"));
    m_semLinhas->setAlignment(Qt::AlignCenter);
    m_semLinhas->setMinimumHeight(56);
    m_semLinhas->setStyleSheet(QStringLiteral("QLabel { color: #64748B; border: 1px dashed #CBD5E1; "
                                              "border-radius: 10px; }"));
    // Stays first in the box; atualizarTotal() shows it only while m_linhas is empty, and the
    // lines are added after it.
    m_linhasBox->addWidget(m_semLinhas);
    m_fluxo->addWidget(linhas, 940);
}

void CompraForm::montarAtivo()
{
    m_ativo = new QCheckBox(QStringLiteral("Ativo"), m_corpo);
    m_ativo->setObjectName(QStringLiteral("ativoCompra"));
    const QJsonValue ativo = m_inicial.value(QStringLiteral("ativo"));
    // Inactive only when the stored value is the boolean false; a missing value or one of another
    // type counts as active.
    m_ativo->setChecked(ativo.isBool() ? ativo.toBool() : true);
    m_fluxo->addWidget(m_ativo, 940);
}

void CompraForm::montarBotoes()
{
    m_cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary);
    m_cancelar->setObjectName(QStringLiteral("cancelarCompra"));
    m_salvar = new BusyButton(QStringLiteral("Salvar"), this);
    m_salvar->setObjectName(QStringLiteral("salvarCompra"));
    m_salvar->setAutoDefault(false);
    Theme::markPrimary(m_salvar);
    buttonRow()->addWidget(m_salvar);
}

void CompraForm::carregarLinhas(const QJsonArray& itens)
{
    for (const QJsonValue& v : itens) {
        const QJsonObject i = v.toObject();
        const QString produto = textoDe(i.value(QStringLiteral("produto_id")));
        // The name is looked up on the page by the product id; numbers become text because a line
        // holds what its fields show.
        adicionarLinha({produto, m_page ? m_page->nomeProduto(produto) : QString(),
                        Compras::numeroParaTexto(i.value(QStringLiteral("quantidade"))),
                        Compras::numeroParaTexto(i.value(QStringLiteral("valor_unitario")))});
    }
}

// Connected once the fields hold their values, so filling them triggers nothing.
void CompraForm::conectar()
{
    connect(m_fornecedor, &QComboBox::currentIndexChanged, this,
            [this] { PageParts::setError(m_erroFornecedor, QString()); });
    connect(m_pagamento, &QComboBox::currentIndexChanged, this, [this] { mostrarPagamento(); });
    connect(m_parcelas, &QLineEdit::textChanged, this, [this] { atualizarTotal(); });
    connect(m_status, &QComboBox::currentIndexChanged, this, [this] {
        // Received with no receipt date: today.
        if (m_status->currentData().toString() == QLatin1String("RECEBIDA") &&
            m_dataRecebimento->text().trimmed().isEmpty())
            m_dataRecebimento->setText(DataBr::texto(FusoEmpresa::hoje()));
    });
    const QList<QLineEdit*> datas{m_vencimento, m_dataCompra, m_dataRecebimento};
    // Pairs by position with the order in which montarPagamento() and montarDatas() appended the
    // calendars: 0 due date, 1 purchase, 2 receipt. A new date needs its place in both lists.
    for (qsizetype i = 0; i < datas.size(); ++i)
        connect(m_calendarios[i], &QAction::triggered, this, [this, campo = datas[i]] { selecionarData(campo); });
    connect(m_novoProduto, &QPushButton::clicked, this, [this] { novoProduto(); });
    connect(m_consultar, &QPushButton::clicked, this, [this] { consultarProduto(); });
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
}

bool CompraForm::eventFilter(QObject* watched, QEvent* event)
{
    // The scroll area sizes its content by its minimum: the wrapped fields' height is made that minimum
    // whenever they are laid out again (a field shown, an error under one, a line added).
    if (watched == m_corpo && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        // The base class sees the event first and its answer is returned, so the height work never
        // swallows the event.
        const bool r = ThemedDialog::eventFilter(watched, event);
        const int altura = m_fluxo->heightForWidth(m_corpo->width());
        // Setting the minimum causes another layout pass that comes back here; the comparison ends
        // it. A height of 620 is set once and found equal on the next pass.
        if (altura > 0 && m_corpo->minimumHeight() != altura)
            m_corpo->setMinimumHeight(altura);
        return r;
    }
    return ThemedDialog::eventFilter(watched, event);
}

// Hiding keeps the typed values, so they return when the payment goes back to FATURADA. validar()
// skips the hidden blocks, and the instalment error is cleared because it no longer applies.
void CompraForm::mostrarPagamento()
{
    const bool faturada = m_pagamento->currentData().toString() == QLatin1String("FATURADA");
    m_blocoParcelas->setVisible(faturada);
    m_blocoVencimento->setVisible(faturada);
    if (!faturada)
        PageParts::setError(m_erroParcelas, QString());
    atualizarTotal();
}

QList<Compras::Linha> CompraForm::linhas() const
{
    QList<Compras::Linha> out;
    for (const CompraLinhaWidget* l : m_linhas)
        out.append(l->linha());
    return out;
}

double CompraForm::total() const
{
    return Compras::total(linhas());
}

// Recomputes what depends on the lines, the payment type or the instalment count from the current
// fields, so callers may run it as often as they like. It must run after each change to m_linhas,
// since the empty notice depends on it too.
void CompraForm::atualizarTotal()
{
    const double t = total();
    m_total->setText(NumeroBr::moeda(t));
    const bool faturada = m_pagamento->currentData().toString() == QLatin1String("FATURADA");
    const std::optional<int> n = Compras::lerParcelas(m_parcelas->text());
    QString previa;
    // A preview needs more than one instalment and a total above zero. With 3 it reads "3
    // parcelas: " and the values joined by commas; with 1 the label is hidden.
    if (faturada && n && *n > 1 && t > 0) {
        QStringList valores;
        for (double v : Compras::parcelas(t, *n))
            valores << NumeroBr::moeda(v);
        previa = QStringLiteral("%1 parcelas: ").arg(*n) + valores.join(QStringLiteral(", "));
    }
    m_previa->setText(previa);
    m_previa->setVisible(!previa.isEmpty());
    m_semLinhas->setVisible(m_linhas.isEmpty());
}

// Serves both stored lines while the form is built and lines added later. The widget belongs to
// the container of m_linhasBox and m_linhas only points to it, so removal has to deal with both.
void CompraForm::adicionarLinha(const Compras::Linha& linha)
{
    auto* w = new CompraLinhaWidget(linha, m_linhasBox->parentWidget());
    m_linhas.append(w);
    m_linhasBox->addWidget(w);
    w->show();
    connect(w, &CompraLinhaWidget::alterada, this, [this] { atualizarTotal(); });
    connect(w, &CompraLinhaWidget::remover, this, [this, w] { removerLinha(w); });
    // The index is looked up at the click, since removals shift it: after the first of three lines
    // goes, the last is at 1, not 2.
    connect(w, &CompraLinhaWidget::consultar, this, [this, w] { consultarProduto(int(m_linhas.indexOf(w))); });
    w->numerar(int(m_linhas.size()));
    // aplicarBloqueios() reaches only the lines that exist when it runs, so a new one takes the
    // current lock here.
    w->bloquear(m_salvando || m_emEstoque);
    atualizarTotal();
}

void CompraForm::removerLinha(CompraLinhaWidget* linha)
{
    if (m_salvando || m_emEstoque || !m_linhas.contains(linha))
        return;
    m_linhas.removeOne(linha);
    linha->hide();
    // This runs inside a signal of the line itself, so deleting it at once would destroy the
    // sender during its own call.
    linha->deleteLater();
    // Closes the gap in the titles: without the second of three lines, the third becomes Produto
    // 2.
    for (int i = 0; i < m_linhas.size(); ++i)
        m_linhas[i]->numerar(i + 1);
    atualizarTotal();
}

// Two locks meet here. Lines and the buttons that add them are fixed during a save and as long as
// the purchase is in stock; supplier, payment, status, the active box and the calendars are fixed
// only during a save, so a purchase in stock can still be edited there.
void CompraForm::aplicarBloqueios()
{
    const bool linhasFixas = m_salvando || m_emEstoque;
    for (CompraLinhaWidget* l : m_linhas)
        l->bloquear(linhasFixas);
    m_novoProduto->setEnabled(!linhasFixas);
    m_consultar->setEnabled(!linhasFixas);
    for (QWidget* w : std::initializer_list<QWidget*>{m_fornecedor, m_pagamento, m_status, m_ativo})
        w->setEnabled(!m_salvando);
    for (QAction* a : m_calendarios)
        a->setEnabled(!m_salvando);
}

void CompraForm::setSalvando(bool salvando)
{
    m_salvando = salvando;
    m_salvar->setBusy(salvando, QString(), {m_cancelar, m_fechar});
    aplicarBloqueios();
}

// In QDialog, Esc and the window's close button end here too, so neither can dismiss the dialog
// during a save.
void CompraForm::reject()
{
    if (!m_salvando)
        ThemedDialog::reject();
}

Compras::Formulario CompraForm::formulario() const
{
    Compras::Formulario f;
    f.id = m_id;
    // No current choice can mean that the stored supplier was not in the list; its id is kept, so
    // editing another field does not lose it. For a new purchase this is empty and validar()
    // refuses it.
    f.fornecedorId = m_fornecedor->currentIndex() >= 0 ? m_fornecedor->currentData().toString()
                                                       : textoDe(m_inicial.value(QStringLiteral("fornecedor_id")));
    f.numeroDocumento = m_documento->text();
    f.dataCompra = m_dataCompra->text();
    f.dataRecebimento = m_dataRecebimento->text();
    f.primeiroVencimento = m_vencimento->text();
    f.status = m_status->currentData().toString();
    f.tipoPagamento = m_pagamento->currentData().toString();
    f.parcelas = m_parcelas->text();
    f.observacao = m_observacao->toPlainText();
    f.ativo = m_ativo->isChecked();
    return f;
}

bool CompraForm::validar()
{
    bool ok = true;
    if (formulario().fornecedorId.isEmpty()) {
        PageParts::setError(m_erroFornecedor, QStringLiteral("Selecione o fornecedor"));
        ok = false;
    }
    if (m_pagamento->currentData().toString() == QLatin1String("FATURADA") &&
        !Compras::lerParcelas(m_parcelas->text())) {
        PageParts::setError(m_erroParcelas, QStringLiteral("Use 1 a 60"));
        ok = false;
    }
    if (!DataBr::ler(m_dataCompra->text())) {
        PageParts::setError(m_erroDataCompra, QStringLiteral("Informe a data"));
        ok = false;
    }
    // The call stands before `&& ok`; the other way round, an earlier failure would skip it and
    // its error would not show.
    ok = dataLida(m_dataRecebimento, m_erroDataRecebimento) && ok;
    // A hidden due date is not tested, since its error could not be seen. isVisibleTo() asks about
    // the block itself, even if the dialog is not on screen.
    if (m_blocoVencimento->isVisibleTo(this))
        ok = dataLida(m_vencimento, m_erroVencimento) && ok;
    // Lines in stock are as stored: nothing of theirs is sent again.
    if (!m_emEstoque)
        for (CompraLinhaWidget* l : m_linhas)
            ok = l->validar() && ok;
    return ok;
}

// Every refusal comes before the lock, so those returns have nothing to undo. After a failed save
// the dialog unlocks and stays open with its fields; after a good one it closes.
QCoro::Task<void> CompraForm::salvar()
{
    if (m_salvando)
        co_return;
    QPointer<CompraForm> self(this);
    if (!validar()) {
        mostrarPrimeiroErro(this);
        co_return;
    }
    if (!m_page || m_page->empresaId().isEmpty())
        co_return;
    if (!m_emEstoque && m_linhas.isEmpty()) {
        MessageBar::show(QStringLiteral("Informe ao menos um produto com quantidade."));
        co_return;
    }
    const Compras::Formulario f = formulario();
    const QString recusa = Compras::recusaStatus(m_emEstoque, f.status);
    if (!recusa.isEmpty()) {
        MessageBar::show(recusa);
        co_return;
    }
    // Takes the focus off the fields first; disabling the focused one would make Qt move it to
    // another.
    setFocus();
    setSalvando(true);
    // Kept locally, because the page may be gone when the first await ends.
    const QString empresa = m_page->empresaId();
    QString erro;
    try {
        const QJsonObject salvo =
            co_await ComprasService::salvar(Compras::compraParaSalvar(f), Compras::itensParaSalvar(linhas()));
        // Taken over before the next step can throw: if it does, the dialog unlocks with the lines
        // already following the new stock state.
        if (self)
            m_emEstoque = salvo.value(QStringLiteral("estoque_aplicado")).toBool();
        // Runs even when the dialog has gone, as it needs only the local company id.
        co_await ComprasService::sincronizarFinanceiro(empresa);
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    if (!self)
        co_return;
    setSalvando(false);
    if (!erro.isEmpty()) {
        MessageBar::show(QStringLiteral("Erro ao salvar compra: ") + erro);
        co_return;
    }
    accept();
}

QCoro::Task<void> CompraForm::selecionarData(QLineEdit* campo)
{
    if (m_salvando)
        co_return;
    // Only the field is used after the await, so it alone is watched.
    QPointer<QLineEdit> alvo(campo);
    // Text that does not read opens the calendar with a null date; an empty result leaves the
    // field as it was.
    const std::optional<QDate> data = co_await escolherData(this, DataBr::ler(campo->text()).value_or(QDate()));
    if (alvo && data)
        alvo->setText(DataBr::texto(*data));
}

// A negative index adds a new line; 0 and up replaces the content of that line, whose present
// values are passed to the picker.
QCoro::Task<void> CompraForm::consultarProduto(int indice)
{
    if (m_salvando || m_emEstoque || !m_page)
        co_return;
    QPointer<CompraForm> self(this);
    std::optional<Compras::Linha> atual;
    // The widget is remembered rather than its index, which may point to another line after the
    // await. If the line was removed meanwhile, the choice is dropped.
    QPointer<CompraLinhaWidget> linha = indice >= 0 && indice < m_linhas.size() ? m_linhas[indice] : nullptr;
    if (linha)
        atual = linha->linha();
    const std::optional<Compras::Linha> escolhida = co_await ComprasProdutoDialogs::consultar(m_page, this, atual);
    if (!self || !escolhida)
        co_return;
    if (indice >= 0) {
        if (linha)
            linha->assumir(*escolhida);
    } else {
        adicionarLinha(*escolhida);
    }
    atualizarTotal();
}

// Two dialogs in turn: the first yields the product, the second turns it into a line. An empty
// result from either adds no line.
QCoro::Task<void> CompraForm::novoProduto()
{
    if (m_salvando || m_emEstoque || !m_page)
        co_return;
    QPointer<CompraForm> self(this);
    const std::optional<QJsonObject> produto = co_await ComprasProdutoDialogs::cadastrarRapido(m_page, this);
    if (!self || !produto)
        co_return;
    co_await QCoro::sleepFor(std::chrono::milliseconds(250));
    // The form may have been closed or destroyed during the pause, and the next dialog must not
    // open over it then.
    if (!self || !isVisible())
        co_return;
    const std::optional<Compras::Linha> linha = co_await ComprasProdutoDialogs::detalhe(this, *produto, std::nullopt);
    if (self && linha)
        adicionarLinha(*linha);
}

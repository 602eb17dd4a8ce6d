#include "compras_form.h"

#include "compras_campos.h"
#include "compras_produto_dialogs.h"
#include "compras_produtos_page.h"
#include "core/data_br.h"
#include "core/numero_br.h"
#include "core/offline_service.h"
#include "core/texto_json.h"
#include "estoque/core/compras_service.h"
#include "platform/clock.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/theme_buttons.h"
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
#include <QGridLayout>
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

QLineEdit* campoData(QWidget* parent, const QString& nome, const QString& texto, QAction** calendario)
{
    auto* e = new QLineEdit(texto, parent);
    e->setObjectName(nome);
    e->setReadOnly(true);
    e->setMinimumHeight(36);
    *calendario = e->addAction(MaterialIcon::icon(QStringLiteral("calendar_month")), QLineEdit::TrailingPosition);
    (*calendario)->setObjectName(nome + QStringLiteral("Calendario"));
    (*calendario)->setToolTip(QStringLiteral("Selecionar data"));
    return e;
}

void limparErro(QLineEdit* e, QLabel* erro)
{
    QObject::connect(e, &QLineEdit::textChanged, erro, [erro] { PageParts::setError(erro, QString()); });
}

} // namespace

// One product line: the product (chosen through the picker), quantity, unit value, its total and removal.
class CompraLinhaWidget final : public QFrame
{
    Q_OBJECT
public:
    explicit CompraLinhaWidget(const Compras::Linha& linha, QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("linhaCompra"));
        setStyleSheet(QStringLiteral("#linhaCompra { background: #F8FAFC; border: 1px solid #E2E8F0; "
                                     "border-radius: 10px; }"));
        m_grade = new QGridLayout(this);
        m_grade->setContentsMargins(10, 8, 6, 8);
        m_grade->setHorizontalSpacing(8);
        m_grade->setVerticalSpacing(6);
        m_produto = new QLineEdit(this);
        m_produto->setObjectName(QStringLiteral("produtoLinha"));
        m_produto->setReadOnly(true);
        m_produto->setMinimumHeight(36);
        m_buscar = m_produto->addAction(MaterialIcon::icon(QStringLiteral("search")), QLineEdit::TrailingPosition);
        m_buscar->setObjectName(QStringLiteral("consultarLinha"));
        m_buscar->setToolTip(QStringLiteral("Consultar produto"));
        m_erroProduto = ComprasCampos::rotuloErro(this, QStringLiteral("produtoLinhaErro"));
        m_campoProduto = PageParts::labeledField(QString(), m_produto, m_erroProduto, this);

        m_quantidade =
            ComprasCampos::maiusculo(this, QStringLiteral("quantidadeLinha"), linha.quantidade, &m_erroQuantidade);
        m_quantidade->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        m_campoQuantidade = PageParts::labeledField(QStringLiteral("Qtd. *"), m_quantidade, m_erroQuantidade, this);
        m_campoQuantidade->setFixedWidth(110);

        m_valor = ComprasCampos::maiusculo(this, QStringLiteral("valorLinha"), linha.valorUnitario, &m_erroValor);
        m_valor->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        m_campoValor = PageParts::labeledField(QStringLiteral("Valor unit."), m_valor, m_erroValor, this);
        m_campoValor->setFixedWidth(130);

        m_total = new QLabel(this);
        m_total->setObjectName(QStringLiteral("totalLinha"));
        m_total->setMinimumHeight(36);
        m_total->setStyleSheet(QStringLiteral("font-weight: 600;"));
        m_campoTotal = PageParts::labeledField(QStringLiteral("Total"), m_total, nullptr, this);
        m_campoTotal->setFixedWidth(110);

        m_remover = PageParts::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Remover"),
                                          QStringLiteral("removerLinha"), this);
        dispor(true);

        definirProduto(linha.produtoId, linha.produtoNome);
        for (QLineEdit* e : {m_quantidade, m_valor})
            connect(e, &QLineEdit::textChanged, this, [this] {
                atualizarTotal();
                emit alterada();
            });
        connect(m_buscar, &QAction::triggered, this, &CompraLinhaWidget::consultar);
        connect(m_remover, &QToolButton::clicked, this, &CompraLinhaWidget::remover);
        atualizarTotal();
    }

    Compras::Linha linha() const { return {m_produtoId, m_produto->text(), m_quantidade->text(), m_valor->text()}; }
    void definirProduto(const QString& id, const QString& nome)
    {
        m_produtoId = id;
        m_produto->setText(nome);
        PageParts::setError(m_erroProduto, QString());
    }
    void assumir(const Compras::Linha& l)
    {
        definirProduto(l.produtoId, l.produtoNome);
        m_quantidade->setText(l.quantidade);
        m_valor->setText(l.valorUnitario);
    }
    void numerar(int n)
    {
        if (auto* r = m_campoProduto->findChild<QLabel*>())
            r->setText(QStringLiteral("Produto %1 *").arg(n));
    }
    void bloquear(bool bloqueada)
    {
        m_buscar->setEnabled(!bloqueada);
        m_quantidade->setReadOnly(bloqueada);
        m_valor->setReadOnly(bloqueada);
        m_quantidade->setEnabled(!bloqueada);
        m_valor->setEnabled(!bloqueada);
        m_remover->setEnabled(!bloqueada);
    }
    // Shows what stops the save under each field; true when the line may be saved.
    bool validar()
    {
        bool ok = true;
        if (m_produtoId.isEmpty()) {
            PageParts::setError(m_erroProduto, QStringLiteral("Selecione o produto"));
            ok = false;
        }
        if (!Compras::lerQuantidade(m_quantidade->text())) {
            PageParts::setError(m_erroQuantidade, QStringLiteral("Informe"));
            ok = false;
        }
        if (const QString erro = NumeroBr::erroDinheiro(m_valor->text(), QStringLiteral("Valor invalido"));
            !erro.isEmpty()) {
            PageParts::setError(m_erroValor, erro);
            ok = false;
        }
        return ok;
    }

signals:
    void alterada();
    void consultar();
    void remover();

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        dispor(width() >= kLarguraEmLinha);
    }

private:
    static constexpr int kLarguraEmLinha = 560;

    // Wide: the product takes what the fixed fields leave; narrow: the product alone, the figures below it.
    void dispor(bool emLinha)
    {
        if (m_grade->count() > 0 && emLinha == m_emLinha)
            return;
        m_emLinha = emLinha;
        for (QWidget* w :
             std::initializer_list<QWidget*>{m_campoProduto, m_campoQuantidade, m_campoValor, m_campoTotal, m_remover})
            m_grade->removeWidget(w);
        for (int c = 0; c < 5; ++c)
            m_grade->setColumnStretch(c, 0);
        if (emLinha) {
            m_grade->addWidget(m_campoProduto, 0, 0, Qt::AlignTop);
            m_grade->addWidget(m_campoQuantidade, 0, 1, Qt::AlignTop);
            m_grade->addWidget(m_campoValor, 0, 2, Qt::AlignTop);
            m_grade->addWidget(m_campoTotal, 0, 3, Qt::AlignTop);
            m_grade->addWidget(m_remover, 0, 4, Qt::AlignVCenter);
            m_grade->setColumnStretch(0, 1);
        } else {
            m_grade->addWidget(m_campoProduto, 0, 0, 1, 4, Qt::AlignTop);
            m_grade->addWidget(m_remover, 0, 4, Qt::AlignVCenter);
            m_grade->addWidget(m_campoQuantidade, 1, 0, Qt::AlignTop);
            m_grade->addWidget(m_campoValor, 1, 1, Qt::AlignTop);
            m_grade->addWidget(m_campoTotal, 1, 2, Qt::AlignTop);
            m_grade->setColumnStretch(3, 1);
        }
    }

    void atualizarTotal() { m_total->setText(NumeroBr::moeda(linha().total())); }

    QString m_produtoId;
    QGridLayout* m_grade;
    bool m_emLinha = true;
    QWidget* m_campoQuantidade;
    QWidget* m_campoValor;
    QWidget* m_campoTotal;
    QWidget* m_campoProduto;
    QLineEdit* m_produto;
    QAction* m_buscar;
    QLabel* m_erroProduto;
    QLineEdit* m_quantidade;
    QLabel* m_erroQuantidade;
    QLineEdit* m_valor;
    QLabel* m_erroValor;
    QLabel* m_total;
    QToolButton* m_remover;
};

CompraForm::CompraForm(ComprasProdutosPage* page, std::optional<QJsonObject> compra, const QJsonArray& itens)
    : ThemedDialog(compra ? QStringLiteral("Editar compra de produtos") : QStringLiteral("Nova compra de produtos"),
                   page),
      m_page(page), m_inicial(compra.value_or(QJsonObject())), m_nova(!compra.has_value())
{
    setObjectName(QStringLiteral("compraForm"));
    setModal(true);
    allowWide();
    setMaximumWidth(980);
    m_id = m_nova ? OfflineService::createLocalUuid() : textoDe(m_inicial.value(QStringLiteral("id")));
    m_emEstoque = m_inicial.value(QStringLiteral("estoque_aplicado")).toBool();
    montar(itens);
    QWidget* janela = page ? page->window() : nullptr;
    const int largura = janela ? janela->width() : 1000;
    const int altura = janela ? janela->height() : 800;
    resize(qBound(380, largura - 32, 980), qBound(360, altura - 24, 780));
}

void CompraForm::montar(const QJsonArray& itens)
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

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("corpoCompra"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* corpo = new QWidget(scroll);
    m_corpo = corpo;
    auto* fluxo = new FlowLayout(corpo, 12);
    m_fluxo = fluxo;
    corpo->installEventFilter(this);
    fluxo->setContentsMargins(0, 0, 8, 0);
    scroll->setWidget(corpo);
    body()->addWidget(scroll, 1);

    const QDate hoje = Clock::now().date();
    const QString hojeCampo = DataBr::texto(hoje);

    auto* secao = PageParts::label(QStringLiteral("Dados da compra"), 11, QFont::Bold, QColor(), corpo);
    fluxo->addWidget(secao, 940);

    m_fornecedor = new QComboBox(corpo);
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
    m_fornecedor->setCurrentIndex(fornecedorId.isEmpty() ? -1 : m_fornecedor->findData(fornecedorId));
    m_erroFornecedor = ComprasCampos::rotuloErro(corpo, QStringLiteral("fornecedorCompraErro"));
    fluxo->addWidget(PageParts::labeledField(QStringLiteral("Fornecedor *"), m_fornecedor, m_erroFornecedor, corpo),
                     360);

    m_documento = ComprasCampos::maiusculo(corpo, QStringLiteral("documentoCompra"),
                                           textoDe(m_inicial.value(QStringLiteral("numero_documento"))));
    fluxo->addWidget(PageParts::labeledField(QStringLiteral("Numero documento"), m_documento, nullptr, corpo), 200);

    m_pagamento = new QComboBox(corpo);
    m_pagamento->setObjectName(QStringLiteral("pagamentoCompra"));
    m_pagamento->setMinimumHeight(36);
    m_pagamento->addItem(QStringLiteral("A vista"), QStringLiteral("A_VISTA"));
    m_pagamento->addItem(QStringLiteral("Faturada/parcelada"), QStringLiteral("FATURADA"));
    m_pagamento->setCurrentIndex(
        textoDe(m_inicial.value(QStringLiteral("tipo_pagamento"))) == QLatin1String("FATURADA") ? 1 : 0);
    fluxo->addWidget(PageParts::labeledField(QStringLiteral("Pagamento"), m_pagamento, nullptr, corpo), 200);

    const QJsonValue parcelas = m_inicial.value(QStringLiteral("quantidade_parcelas"));
    m_parcelas = ComprasCampos::maiusculo(
        corpo, QStringLiteral("parcelasCompra"),
        parcelas.isUndefined() || parcelas.isNull() ? QStringLiteral("1") : textoDe(parcelas), &m_erroParcelas);
    m_parcelas->setInputMethodHints(Qt::ImhDigitsOnly);
    m_blocoParcelas = PageParts::labeledField(QStringLiteral("Parcelas"), m_parcelas, m_erroParcelas, corpo);
    fluxo->addWidget(m_blocoParcelas, 150);

    std::optional<QDate> vencimento = DataBr::ler(textoDe(m_inicial.value(QStringLiteral("primeiro_vencimento"))));
    if (!vencimento)
        vencimento = DataBr::ler(textoDe(m_inicial.value(QStringLiteral("data_compra"))));
    QAction* calVencimento = nullptr;
    m_vencimento = campoData(corpo, QStringLiteral("vencimentoCompra"),
                             vencimento ? DataBr::texto(vencimento) : hojeCampo, &calVencimento);
    m_blocoVencimento = PageParts::labeledField(QStringLiteral("Primeiro vencimento"), m_vencimento, nullptr, corpo);
    fluxo->addWidget(m_blocoVencimento, 210);

    const std::optional<QDate> dataCompra = DataBr::ler(textoDe(m_inicial.value(QStringLiteral("data_compra"))));
    QAction* calCompra = nullptr;
    m_dataCompra =
        campoData(corpo, QStringLiteral("dataCompra"), dataCompra ? DataBr::texto(dataCompra) : hojeCampo, &calCompra);
    m_erroDataCompra = ComprasCampos::rotuloErro(corpo, QStringLiteral("dataCompraErro"));
    limparErro(m_dataCompra, m_erroDataCompra);
    fluxo->addWidget(PageParts::labeledField(QStringLiteral("Data compra *"), m_dataCompra, m_erroDataCompra, corpo),
                     180);

    QAction* calRecebimento = nullptr;
    m_dataRecebimento = campoData(
        corpo, QStringLiteral("dataRecebimento"),
        DataBr::texto(DataBr::ler(textoDe(m_inicial.value(QStringLiteral("data_recebimento"))))), &calRecebimento);
    fluxo->addWidget(PageParts::labeledField(QStringLiteral("Data recebimento"), m_dataRecebimento, nullptr, corpo),
                     180);
    m_calendarios = {calVencimento, calCompra, calRecebimento};

    m_status = new QComboBox(corpo);
    m_status->setObjectName(QStringLiteral("statusCompra"));
    m_status->setMinimumHeight(36);
    m_status->addItem(QStringLiteral("Pendente"), QStringLiteral("PENDENTE"));
    m_status->addItem(QStringLiteral("Recebida"), QStringLiteral("RECEBIDA"));
    m_status->addItem(QStringLiteral("Cancelada"), QStringLiteral("CANCELADA"));
    m_status->setCurrentIndex(qMax(0, m_status->findData(textoDe(m_inicial.value(QStringLiteral("status"))))));
    fluxo->addWidget(PageParts::labeledField(QStringLiteral("Status"), m_status, nullptr, corpo), 200);

    m_observacao = new QPlainTextEdit(corpo);
    m_observacao->setObjectName(QStringLiteral("observacaoCompra"));
    m_observacao->setPlainText(
        UpperCaseTextEditingController::upper(textoDe(m_inicial.value(QStringLiteral("observacao")))));
    m_observacao->setFixedHeight(m_observacao->fontMetrics().lineSpacing() * 2 + 18);
    m_observacao->setTabChangesFocus(true);
    UpperCaseTextEditingController::keepUpper(m_observacao);
    fluxo->addWidget(PageParts::labeledField(QStringLiteral("Observacao"), m_observacao, nullptr, corpo), 940);

    // Products header: title, running total, the two ways to add a line (wrapping on a narrow form).
    auto* cabecalho = new QWidget(corpo);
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
    fluxo->addWidget(cabecalho, 940);
    m_previa = PageParts::label(QString(), 9, QFont::Normal, Theme::mutedText, corpo);
    m_previa->setObjectName(QStringLiteral("previaParcelas"));
    m_previa->setWordWrap(true);
    fluxo->addWidget(m_previa, 940);

    auto* linhas = new QWidget(corpo);
    m_linhasBox = new QVBoxLayout(linhas);
    m_linhasBox->setContentsMargins(0, 0, 0, 0);
    m_linhasBox->setSpacing(8);
    m_semLinhas = new QLabel(QStringLiteral("Nenhum produto adicionado."), linhas);
    m_semLinhas->setObjectName(QStringLiteral("semProdutosCompra"));
    m_semLinhas->setAlignment(Qt::AlignCenter);
    m_semLinhas->setMinimumHeight(56);
    m_semLinhas->setStyleSheet(QStringLiteral("QLabel { color: #64748B; border: 1px dashed #CBD5E1; "
                                              "border-radius: 10px; }"));
    m_linhasBox->addWidget(m_semLinhas);
    fluxo->addWidget(linhas, 940);

    m_ativo = new QCheckBox(QStringLiteral("Ativo"), corpo);
    m_ativo->setObjectName(QStringLiteral("ativoCompra"));
    const QJsonValue ativo = m_inicial.value(QStringLiteral("ativo"));
    m_ativo->setChecked(ativo.isBool() ? ativo.toBool() : true);
    fluxo->addWidget(m_ativo, 940);

    m_cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary);
    m_cancelar->setObjectName(QStringLiteral("cancelarCompra"));
    m_salvar = new BusyButton(QStringLiteral("Salvar"), this);
    m_salvar->setObjectName(QStringLiteral("salvarCompra"));
    m_salvar->setAutoDefault(false);
    Theme::markPrimary(m_salvar);
    buttonRow()->addWidget(m_salvar);

    for (const QJsonValue& v : itens) {
        const QJsonObject i = v.toObject();
        const QString produto = textoDe(i.value(QStringLiteral("produto_id")));
        adicionarLinha({produto, m_page ? m_page->nomeProduto(produto) : QString(),
                        Compras::numeroParaTexto(i.value(QStringLiteral("quantidade"))),
                        Compras::numeroParaTexto(i.value(QStringLiteral("valor_unitario")))});
    }

    connect(m_fornecedor, &QComboBox::currentIndexChanged, this,
            [this] { PageParts::setError(m_erroFornecedor, QString()); });
    connect(m_pagamento, &QComboBox::currentIndexChanged, this, [this] { mostrarPagamento(); });
    connect(m_parcelas, &QLineEdit::textChanged, this, [this] { atualizarTotal(); });
    connect(m_status, &QComboBox::currentIndexChanged, this, [this] {
        // Received with no receipt date: today.
        if (m_status->currentData().toString() == QLatin1String("RECEBIDA") &&
            m_dataRecebimento->text().trimmed().isEmpty())
            m_dataRecebimento->setText(DataBr::texto(Clock::now().date()));
    });
    connect(calVencimento, &QAction::triggered, this, [this] { selecionarData(m_vencimento); });
    connect(calCompra, &QAction::triggered, this, [this] { selecionarData(m_dataCompra); });
    connect(calRecebimento, &QAction::triggered, this, [this] { selecionarData(m_dataRecebimento); });
    connect(m_novoProduto, &QPushButton::clicked, this, [this] { novoProduto(); });
    connect(m_consultar, &QPushButton::clicked, this, [this] { consultarProduto(); });
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
    mostrarPagamento();
    aplicarBloqueios();
}

bool CompraForm::eventFilter(QObject* watched, QEvent* event)
{
    // The scroll area sizes its content by its minimum: the wrapped fields' height is made that minimum
    // whenever they are laid out again (a field shown, an error under one, a line added).
    if (watched == m_corpo && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        const bool r = ThemedDialog::eventFilter(watched, event);
        const int altura = m_fluxo->heightForWidth(m_corpo->width());
        if (altura > 0 && m_corpo->minimumHeight() != altura)
            m_corpo->setMinimumHeight(altura);
        return r;
    }
    return ThemedDialog::eventFilter(watched, event);
}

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

void CompraForm::atualizarTotal()
{
    const double t = total();
    m_total->setText(NumeroBr::moeda(t));
    const bool faturada = m_pagamento->currentData().toString() == QLatin1String("FATURADA");
    const std::optional<int> n = Compras::lerParcelas(m_parcelas->text());
    QString previa;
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

void CompraForm::adicionarLinha(const Compras::Linha& linha)
{
    auto* w = new CompraLinhaWidget(linha, m_linhasBox->parentWidget());
    m_linhas.append(w);
    m_linhasBox->addWidget(w);
    w->show();
    connect(w, &CompraLinhaWidget::alterada, this, [this] { atualizarTotal(); });
    connect(w, &CompraLinhaWidget::remover, this, [this, w] { removerLinha(w); });
    connect(w, &CompraLinhaWidget::consultar, this, [this, w] { consultarProduto(int(m_linhas.indexOf(w))); });
    w->numerar(int(m_linhas.size()));
    w->bloquear(m_salvando || m_emEstoque);
    atualizarTotal();
}

void CompraForm::removerLinha(CompraLinhaWidget* linha)
{
    if (m_salvando || m_emEstoque || !m_linhas.contains(linha))
        return;
    m_linhas.removeOne(linha);
    linha->hide();
    linha->deleteLater();
    for (int i = 0; i < m_linhas.size(); ++i)
        m_linhas[i]->numerar(i + 1);
    atualizarTotal();
}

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

void CompraForm::reject()
{
    if (!m_salvando)
        ThemedDialog::reject();
}

Compras::Formulario CompraForm::formulario() const
{
    Compras::Formulario f;
    f.id = m_id;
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
    // Lines in stock are as stored: nothing of theirs is sent again.
    if (!m_emEstoque)
        for (CompraLinhaWidget* l : m_linhas)
            ok = l->validar() && ok;
    return ok;
}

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
    setFocus();
    setSalvando(true);
    const QString empresa = m_page->empresaId();
    QString erro;
    try {
        const QJsonObject salvo =
            co_await ComprasService::salvar(Compras::compraParaSalvar(f), Compras::itensParaSalvar(linhas()));
        if (self)
            m_emEstoque = salvo.value(QStringLiteral("estoque_aplicado")).toBool();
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
    QPointer<QLineEdit> alvo(campo);
    const std::optional<QDate> data = co_await escolherData(this, DataBr::ler(campo->text()).value_or(QDate()));
    if (alvo && data)
        alvo->setText(DataBr::texto(*data));
}

QCoro::Task<void> CompraForm::consultarProduto(int indice)
{
    if (m_salvando || m_emEstoque || !m_page)
        co_return;
    QPointer<CompraForm> self(this);
    std::optional<Compras::Linha> atual;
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

QCoro::Task<void> CompraForm::novoProduto()
{
    if (m_salvando || m_emEstoque || !m_page)
        co_return;
    QPointer<CompraForm> self(this);
    const std::optional<QJsonObject> produto = co_await ComprasProdutoDialogs::cadastrarRapido(m_page, this);
    if (!self || !produto)
        co_return;
    co_await QCoro::sleepFor(std::chrono::milliseconds(250));
    if (!self || !isVisible())
        co_return;
    const std::optional<Compras::Linha> linha = co_await ComprasProdutoDialogs::detalhe(this, *produto, std::nullopt);
    if (self && linha)
        adicionarLinha(*linha);
}

#include "compras_form.moc"

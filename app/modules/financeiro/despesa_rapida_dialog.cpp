/*
 * Collects one expense in a short form and sends it with a single salvar_despesa call. The
 * constructor builds the fields in the dialog body and binds the Lançar button to lancar(). That
 * coroutine reads and checks the fields, builds the JSON row, awaits chamar() and closes the
 * dialog with accept() once the call succeeds.
 */
#include "despesa_rapida_dialog.h"

#include "campo_data_financeiro.h"
#include "core/data_br.h"
#include "financeiro_ui.h"
#include "widgets/page_parts.h"
#include "widgets/primeiro_erro.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

DespesaRapidaDialog::DespesaRapidaDialog(const QJsonArray& categorias, QString empresaId, QWidget* parent)
    : DialogoSalvando(QStringLiteral("Despesa rápida"), parent), m_empresaId(std::move(empresaId)),
      m_operacao(FinanceiroUi::novaOperacao())
{
    setObjectName(QStringLiteral("despesaRapidaDialog"));
    setFixedWidth(460);
    m_descricao = FinanceiroUi::campoTexto(this, QStringLiteral("descricaoRapida"), QString());
    m_descricao->setPlaceholderText(QStringLiteral("Ex.: Abastecimento, material de limpeza"));
    m_erroDescricao = PageParts::errorLabel(this, QStringLiteral("erroDescricaoRapida"));
    body()->addWidget(PageParts::labeledField(QStringLiteral("Descrição *"), m_descricao, m_erroDescricao, this));
    // Same rule as the check in lancar(): the trimmed text must not be empty, so three spaces
    // still count as missing. Change both places together, or the message and the check will
    // disagree.
    PageParts::limparErroQuandoValido(m_descricao, m_erroDescricao,
                                      [](const QString& t) { return !t.trimmed().isEmpty(); });
    auto* linha = new QHBoxLayout;
    m_valor = FinanceiroUi::campoTexto(this, QStringLiteral("valorRapida"), QString(), false);
    m_valor->setPlaceholderText(QStringLiteral("R$ "));
    m_erroValor = PageParts::errorLabel(this, QStringLiteral("erroValorRapida"));
    linha->addWidget(PageParts::labeledField(QStringLiteral("Valor *"), m_valor, m_erroValor, this), 1);
    m_data = CampoDataFinanceiro::criar(this, QStringLiteral("dataRapida"), FinanceiroUi::hoje());
    linha->addWidget(PageParts::labeledField(QStringLiteral("Data"), m_data->widget, m_data->erro, this), 1);
    body()->addLayout(linha);
    m_categoria = new QComboBox(this);
    m_categoria->setObjectName(QStringLiteral("categoriaRapida"));
    PageParts::fillChoice(m_categoria, QStringLiteral("Nenhuma"), categorias, QString(), {}, {},
                          QStringLiteral("nome"));
    body()->addWidget(PageParts::labeledField(QStringLiteral("Categoria"), m_categoria, nullptr, this));
    m_paga = new QCheckBox(QStringLiteral("Já paga"), this);
    m_paga->setObjectName(QStringLiteral("jaPaga"));
    // Checked before toggled is connected, so the handler does not run for the starting state. The
    // hint is therefore created with the text that fits a checked box.
    m_paga->setChecked(true);
    auto* dica = PageParts::label(QStringLiteral("Entra como PAGA na data informada"), 8.5, QFont::Normal,
                                  Theme::mutedText, this);
    connect(m_paga, &QCheckBox::toggled, dica, [dica](bool on) {
        dica->setText(on ? QStringLiteral("Entra como PAGA na data informada")
                         : QStringLiteral("Entra como PENDENTE para pagar depois"));
    });
    body()->addWidget(m_paga);
    body()->addWidget(dica);
    m_cancelar = addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    m_lancar = addButton(QStringLiteral("Lançar"), ThemedDialog::Role::Primary, false);
    m_lancar->setObjectName(QStringLiteral("lancarRapida"));
    m_descricao->setFocus();
    connect(m_lancar, &QPushButton::clicked, this, &DespesaRapidaDialog::lancar);
}

QCoro::Task<void> DespesaRapidaDialog::lancar()
{
    QPointer<DespesaRapidaDialog> vivo(this);
    const QString desc = m_descricao->text().trimmed();
    PageParts::setError(m_erroDescricao, desc.isEmpty() ? QStringLiteral("Informe a descrição.") : QString());
    const auto v =
        FinanceiroUi::lerValor(m_valor, m_erroValor, true, QStringLiteral("Informe um valor maior que zero."));
    // Read into a variable so that the date is checked even when the description or the value has
    // already failed. Inside the if below, a short-circuit would skip it.
    const bool dataLida = m_data->ler();
    if (desc.isEmpty() || !v || !dataLida) {
        mostrarPrimeiroErro(this);
        co_return;
    }
    if (m_empresaId.isEmpty())
        co_return;
    const QString dia = DataBr::iso(m_data->data.value_or(FinanceiroUi::hoje()));
    const bool jaPaga = m_paga->isChecked();
    QJsonObject linha;
    linha.insert(QStringLiteral("empresa_id"), m_empresaId);
    linha.insert(QStringLiteral("descricao"), desc);
    const QString catNome = m_categoria->currentData().toString();
    // An empty choice goes out as JSON null, not as an empty string.
    linha.insert(QStringLiteral("categoria"), catNome.isEmpty() ? QJsonValue() : QJsonValue(catNome));
    linha.insert(QStringLiteral("data_despesa"), dia);
    linha.insert(QStringLiteral("vencimento"), dia);
    // Payment date, paid value and status must agree. With 150 typed and the box checked they are
    // dia, 150 and PAGO; unchecked, they are null, 0 and PENDENTE. The expense date and the due
    // date are dia in both cases.
    linha.insert(QStringLiteral("data_pagamento"), jaPaga ? QJsonValue(dia) : QJsonValue());
    linha.insert(QStringLiteral("valor_total"), *v);
    linha.insert(QStringLiteral("valor_pago"), jaPaga ? *v : 0.0);
    linha.insert(QStringLiteral("status"), jaPaga ? QStringLiteral("PAGO") : QStringLiteral("PENDENTE"));
    linha.insert(QStringLiteral("ativo"), true);
    QJsonObject params;
    // The id is made once per dialog and is const, so another click after a failed call sends the
    // same one.
    params.insert(QStringLiteral("p_operacao_id"), m_operacao);
    params.insert(QStringLiteral("p_despesa"), linha);
    params.insert(QStringLiteral("p_quantidade"), 1);
    // On a false result this returns before accept(), so the form is not closed and the user can
    // try again.
    if (!co_await chamar(QStringLiteral("salvar_despesa"), params, QStringLiteral("Erro ao lançar despesa: "), m_lancar,
                         m_cancelar))
        co_return;
    accept();
}

/*
 * Records a payment towards one expense through a dialog. The constructor fixes the operation id
 * and the open balance once and offers that balance as the value. Pressing the save button starts
 * `salvar`, which checks the fields, asks about a value above the balance, and then calls the
 * server function. The dialog is accepted only after that call succeeds; until then it stays open,
 * and a retry sends the same operation id.
 */
#include "pagamento_despesa_dialog.h"

#include "campo_data_financeiro.h"
#include "core/data_br.h"
#include "core/numero_br.h"
#include "financeiro/core/financeiro_regras.h"
#include "financeiro_ui.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/primeiro_erro.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

// The balance is computed from m_despesa, not from the moved parameter. This relies on the class
// declaring m_despesa before m_saldo, because members are initialised in declaration order.
PagamentoDespesaDialog::PagamentoDespesaDialog(QJsonObject despesa, const QJsonArray& contas, QWidget* parent)
    : DialogoSalvando(QStringLiteral("Lançar pagamento"), parent), m_despesa(std::move(despesa)),
      m_operacao(FinanceiroUi::novaOperacao()), m_saldo(FinanceiroRegras::saldoDespesa(m_despesa))
{
    setObjectName(QStringLiteral("pagamentoDespesa"));
    setFixedWidth(460);
    const QString desc = FinanceiroUi::textoCampo(m_despesa, "descricao");
    body()->addWidget(
        PageParts::label(desc.isEmpty() ? QStringLiteral("Despesa") : desc, 10.5, QFont::Bold, QColor(), this));
    body()->addWidget(PageParts::label(QStringLiteral("Saldo aberto: ") + NumeroBr::moeda(m_saldo), 9.5, QFont::Normal,
                                       Theme::mutedText, this));
    // With nothing open the field starts at "0", which `salvar` refuses, so the user has to type a
    // value. The final `false` leaves out the capitals controller.
    m_valor = FinanceiroUi::campoTexto(this, QStringLiteral("valorPagamento"),
                                       m_saldo > 0 ? NumeroBr::decimais(m_saldo, 2) : QStringLiteral("0"), false);
    m_erroValor = PageParts::errorLabel(this, QStringLiteral("erroValorPagamento"));
    body()->addWidget(PageParts::labeledField(QStringLiteral("Valor pago"), m_valor, m_erroValor, this));
    m_data = CampoDataFinanceiro::criar(this, QStringLiteral("dataPagamento"), FinanceiroUi::hoje());
    body()->addWidget(PageParts::labeledField(QStringLiteral("Data pagamento"), m_data->widget, m_data->erro, this));
    m_conta = new QComboBox(this);
    m_conta->setObjectName(QStringLiteral("contaPagamento"));
    FinanceiroUi::escolhaContaLancamento(m_conta, contas, m_despesa);
    body()->addWidget(PageParts::labeledField(QStringLiteral("Conta"), m_conta, nullptr, this));
    m_cancelar = addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    m_salvar = addButton(QStringLiteral("Salvar pagamento"), ThemedDialog::Role::Primary, false);
    m_salvar->setObjectName(QStringLiteral("salvarPagamento"));
    m_salvar->setIcon(MaterialIcon::icon(QStringLiteral("payments"), Qt::white));
    // The slot is a coroutine whose task nobody awaits. QCoro starts it at once and it runs on by
    // itself after the click has been handled.
    connect(m_salvar, &QPushButton::clicked, this, &PagamentoDespesaDialog::salvar);
}

QCoro::Task<void> PagamentoDespesaDialog::salvar()
{
    auto v =
        FinanceiroUi::lerValor(m_valor, m_erroValor, true, QStringLiteral("Informe um valor pago maior que zero."));
    // The date is read before either result is judged, so a wrong value and a wrong date are both
    // marked in one attempt.
    const bool dataLida = m_data->ler();
    if (!v || !dataLida) {
        mostrarPrimeiroErro(this);
        co_return;
    }
    // The dialog may be destroyed while the question below is open, so its members are used again
    // only after this pointer has been tested.
    const QPointer<PagamentoDespesaDialog> vivo(this);
    // The answer replaces the typed value: 150.00 typed against a balance of 100.00 is sent as
    // 100.00 if the user agrees.
    v = co_await FinanceiroUi::valorAteOSaldo(m_valor, *v, m_saldo, QStringLiteral("pago"));
    if (!vivo || !v)
        co_return;
    const QString contaId = m_conta->currentData().toString();
    QJsonObject params;
    params.insert(QStringLiteral("p_operacao_id"), m_operacao);
    params.insert(QStringLiteral("p_despesa_id"), m_despesa.value(QStringLiteral("id")));
    params.insert(QStringLiteral("p_valor"), *v);
    params.insert(QStringLiteral("p_data_pagamento"), DataBr::iso(m_data->data.value_or(FinanceiroUi::hoje())));
    // "Nenhuma" carries no id and is sent as JSON null, not as an empty string.
    params.insert(QStringLiteral("p_conta_id"), contaId.isEmpty() ? QJsonValue() : QJsonValue(contaId));
    // On failure the dialog keeps its fields and m_operacao, so pressing the button again repeats
    // the same operation.
    if (!co_await chamar(QStringLiteral("registrar_pagamento_despesa"), params,
                         QStringLiteral("Erro ao lançar pagamento: "), m_salvar, m_cancelar))
        co_return;
    accept();
}

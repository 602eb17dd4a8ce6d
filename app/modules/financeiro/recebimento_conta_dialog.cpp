/*
 * Records a receipt towards one receivable through a dialog. The balance and the operation id are
 * set at construction and stay the same for as long as the dialog lives. The date can be typed or
 * picked in a calendar, and both ways end in the same text field, which `receber` reads. `receber`
 * checks value and date, settles the question of a value above the balance, sends the receipt, and
 * accepts the dialog only on success.
 */
#include "recebimento_conta_dialog.h"

#include "core/data_br.h"
#include "core/numero_br.h"
#include "financeiro/core/financeiro_regras.h"
#include "financeiro_ui.h"
#include "platform_ui/message_bar.h"
#include "widgets/campo_data.h"
#include "widgets/page_parts.h"
#include "widgets/seletor_data.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

// m_saldo is read from m_conta after the move, so m_conta has to remain declared before it in the
// class.
RecebimentoContaDialog::RecebimentoContaDialog(QJsonObject conta, const QString& cliente, const QJsonArray& contas,
                                               QWidget* parent)
    : DialogoSalvando(QStringLiteral("Receber conta"), parent), m_conta(std::move(conta)),
      m_operacao(FinanceiroUi::novaOperacao()), m_saldo(FinanceiroRegras::saldoReceber(m_conta))
{
    setObjectName(QStringLiteral("recebimentoDialog"));
    setFixedWidth(460);
    addText(cliente + QStringLiteral(" - Saldo: ") + NumeroBr::moeda(m_saldo));
    m_valor = new QLineEdit(NumeroBr::decimais(m_saldo, 2), this);
    m_valor->setObjectName(QStringLiteral("valorRecebido"));
    m_erroValor = PageParts::errorLabel(this, QStringLiteral("erroValorRecebido"));
    body()->addWidget(PageParts::labeledField(QStringLiteral("Valor recebido"), m_valor, m_erroValor, this));
    m_data = new QLineEdit(DataBr::texto(FinanceiroUi::hoje()), this);
    m_data->setObjectName(QStringLiteral("dataRecebimento"));
    m_erroData = PageParts::errorLabel(this, QStringLiteral("erroDataRecebimento"));
    prepararCampoData(m_data, m_erroData, true);
    // The field and its calendar button share one container because labeledField takes a single
    // widget.
    auto* linhaData = new QWidget(this);
    auto* hl = new QHBoxLayout(linhaData);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(m_data, 1);
    auto* calendario = PageParts::iconButton(QStringLiteral("calendar_today"), QStringLiteral("Selecionar data"),
                                             QStringLiteral("calendarioRecebimento"), linhaData);
    hl->addWidget(calendario);
    body()->addWidget(PageParts::labeledField(QStringLiteral("Data recebimento"), linhaData, m_erroData, this));
    // The calendar opens on the typed date, or gets an invalid QDate when the text does not read.
    // If the dialog goes away meanwhile, `vivo` is null and m_data is not touched; cancelling
    // leaves the text as it was.
    connect(calendario, &QToolButton::clicked, this, [this]() -> QCoro::Task<void> {
        QPointer<RecebimentoContaDialog> vivo(this);
        const auto dia = co_await ::escolherData(this, DataBr::ler(m_data->text()).value_or(QDate()));
        if (vivo && dia)
            m_data->setText(DataBr::texto(*dia));
    });
    m_contaCombo = new QComboBox(this);
    m_contaCombo->setObjectName(QStringLiteral("contaRecebimento"));
    FinanceiroUi::escolhaContaLancamento(m_contaCombo, contas, m_conta);
    body()->addWidget(PageParts::labeledField(QStringLiteral("Conta"), m_contaCombo, nullptr, this));
    m_cancelar = addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    m_receber = addButton(QStringLiteral("Receber"), ThemedDialog::Role::Primary, false);
    m_receber->setObjectName(QStringLiteral("confirmarRecebimento"));
    connect(m_receber, &QPushButton::clicked, this, &RecebimentoContaDialog::receber);
}

QCoro::Task<void> RecebimentoContaDialog::receber()
{
    auto v =
        FinanceiroUi::lerValor(m_valor, m_erroValor, true, QStringLiteral("Informe um valor recebido maior que zero."));
    const auto dia = DataBr::ler(m_data->text());
    // An empty text clears the message of an earlier attempt. This runs before the combined test
    // below, so both fields show their state even when the value has already failed.
    PageParts::setError(m_erroData, dia ? QString() : QStringLiteral("Data inválida"));
    if (!v || !dia) {
        // The bar shows one message only. With both fields wrong it is the reason for the value;
        // the date's reason stays under its field.
        MessageBar::show(v ? m_erroData->text() : m_erroValor->text());
        co_return;
    }
    // Guards the wait for the user's answer, during which the dialog can be destroyed.
    const QPointer<RecebimentoContaDialog> vivo(this);
    v = co_await FinanceiroUi::valorAteOSaldo(m_valor, *v, m_saldo, QStringLiteral("recebido"));
    if (!vivo || !v)
        co_return;
    // The account is read after the question, while the date was already taken above and is sent
    // as it was then.
    const QString contaId = m_contaCombo->currentData().toString();
    QJsonObject params;
    params.insert(QStringLiteral("p_conta_receber_id"), m_conta.value(QStringLiteral("id")));
    params.insert(QStringLiteral("p_valor_recebido"), *v);
    params.insert(QStringLiteral("p_data_recebimento"), DataBr::iso(*dia));
    // An empty id, as with "Nenhuma", goes out as JSON null so that no account is named.
    params.insert(QStringLiteral("p_conta_id"), contaId.isEmpty() ? QJsonValue() : QJsonValue(contaId));
    params.insert(QStringLiteral("p_operacao_id"), m_operacao);
    // After a failure the dialog stays open with the same m_operacao, ready for another attempt
    // with the same id.
    if (!co_await chamar(QStringLiteral("registrar_recebimento_conta_receber"), params,
                         QStringLiteral("Erro ao registrar recebimento: "), m_receber, m_cancelar))
        co_return;
    accept();
}

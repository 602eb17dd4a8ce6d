#pragma once

#include "dialogo_salvando.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>

class CampoDataFinanceiro;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A payment towards one expense: the value (the open balance offered), the day and the account.
class PagamentoDespesaDialog final : public FinanceiroUi::DialogoSalvando
{
    Q_OBJECT
public:
    PagamentoDespesaDialog(QJsonObject despesa, const QJsonArray& contas, QWidget* parent);

private:
    QCoro::Task<void> salvar();

    const QJsonObject m_despesa;
    // Made when the dialog opens: a retry after a lost answer applies the payment once.
    const QString m_operacao;
    // What was open when the dialog opened: a larger payment is asked about first.
    const double m_saldo;
    QLineEdit* m_valor = nullptr;
    QLabel* m_erroValor = nullptr;
    CampoDataFinanceiro* m_data = nullptr;
    QComboBox* m_conta = nullptr;
    QPushButton* m_cancelar = nullptr;
    QPushButton* m_salvar = nullptr;
};

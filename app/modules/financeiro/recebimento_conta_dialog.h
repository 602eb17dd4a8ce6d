#pragma once

#include "dialogo_salvando.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A receipt towards one receivable: the value (the open balance offered), the day and the account.
class RecebimentoContaDialog final : public FinanceiroUi::DialogoSalvando
{
    Q_OBJECT
public:
    RecebimentoContaDialog(QJsonObject conta, const QString& cliente, const QJsonArray& contas, QWidget* parent);

private:
    QCoro::Task<void> receber();

    const QJsonObject m_conta;
    // Made when the dialog opens: a retry after a lost answer records the receipt once.
    const QString m_operacao;
    // What was open when the dialog opened: a larger receipt is asked about first.
    const double m_saldo;
    QLineEdit* m_valor = nullptr;
    QLabel* m_erroValor = nullptr;
    QLineEdit* m_data = nullptr;
    QLabel* m_erroData = nullptr;
    QComboBox* m_contaCombo = nullptr;
    QPushButton* m_cancelar = nullptr;
    QPushButton* m_receber = nullptr;
};

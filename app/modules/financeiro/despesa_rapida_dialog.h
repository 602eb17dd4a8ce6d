#pragma once

#include "dialogo_salvando.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>

class CampoDataFinanceiro;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The quick expense: description, value, day and category, paid on that day unless "Já paga" is cleared.
class DespesaRapidaDialog final : public FinanceiroUi::DialogoSalvando
{
    Q_OBJECT
public:
    DespesaRapidaDialog(const QJsonArray& categorias, QString empresaId, QWidget* parent);

private:
    QCoro::Task<void> lancar();

    const QString m_empresaId;
    const QString m_operacao;
    QLineEdit* m_descricao = nullptr;
    QLabel* m_erroDescricao = nullptr;
    QLineEdit* m_valor = nullptr;
    QLabel* m_erroValor = nullptr;
    CampoDataFinanceiro* m_data = nullptr;
    QComboBox* m_categoria = nullptr;
    QCheckBox* m_paga = nullptr;
    QPushButton* m_cancelar = nullptr;
    QPushButton* m_lancar = nullptr;
};

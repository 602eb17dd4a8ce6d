#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

#include "platform_ui/themed_dialog.h"

class BusyButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "Novo equipamento na bancada": the intake of a piece of equipment as a new bench order. Closed only by
// its buttons; a failed save leaves it open with what was typed. Accepted once the row is stored.
class BancadaEntradaDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    BancadaEntradaDialog(QString empresaId, const QJsonArray& clientes, const QJsonArray& tecnicos, QWidget* parent);

    // The row to insert, or nothing (the refusals shown under their fields) when the form does not pass.
    std::optional<QJsonObject> linha();
    QCoro::Task<void> registrar();
    bool salvando() const { return m_salvando; }

public slots:
    void reject() override; // Escape does not close it

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setSalvando(bool salvando);

    QString m_empresaId;
    bool m_salvando = false;
    QComboBox* m_cliente;
    QComboBox* m_tecnico;
    QLineEdit* m_equipamento;
    QLabel* m_erroEquipamento;
    QLineEdit* m_marca;
    QLineEdit* m_modelo;
    QLineEdit* m_serie;
    QPlainTextEdit* m_defeito;
    QLineEdit* m_preco;
    QLabel* m_erroPreco;
    QPushButton* m_cancelar;
    BusyButton* m_registrar;
};

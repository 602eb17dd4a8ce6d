#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHash>
#include <QJsonObject>

class QCheckBox;

// The gear of the order form: which optional fields it shows, for this device and the whole company.
class OrdemServicoCamposDialog final : public QDialog
{
    Q_OBJECT
public:
    OrdemServicoCamposDialog(const QJsonObject& campos, QWidget* parent);

signals:
    // After "Aplicar", with the chosen fields (kept on the device even when the company's copy failed).
    void aplicados(const QJsonObject& campos);

private:
    QWidget* montarLista();
    void mostrar(const QJsonObject& valores);
    QJsonObject valores() const;
    QCoro::Task<void> restaurar();
    QCoro::Task<void> aplicar();

    QHash<QString, QCheckBox*> m_chaves;
};

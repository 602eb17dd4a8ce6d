#pragma once

#include <QJsonObject>
#include <QList>
#include <QWidget>

// The finished sales (customer, total, short id and date), the one being edited marked, each with its edit and
// cancel buttons.
class VendasFinalizadasLista final : public QWidget
{
    Q_OBJECT
public:
    explicit VendasFinalizadasLista(QWidget* parent);

    // `clientes` names each sale's customer; `editadaId` is the sale open in the cart, if any.
    void mostrar(const QList<QJsonObject>& vendas, const QList<QJsonObject>& clientes, const QString& editadaId);

signals:
    void editar(const QJsonObject& venda);
    void cancelar(const QJsonObject& venda);

private:
    QWidget* cartao(const QJsonObject& venda, const QString& nomeCliente, bool destaque);
};

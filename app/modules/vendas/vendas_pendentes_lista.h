#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

// The sales waiting on this device, each with its state (saved here, or refused with the backend's reason) and
// its edit and discard buttons.
class VendasPendentesLista final : public QWidget
{
    Q_OBJECT
public:
    explicit VendasPendentesLista(QWidget* parent);

    void mostrar(const QJsonArray& pendentes);

signals:
    void editar(const QJsonObject& pendente);
    void descartar(const QJsonObject& pendente);

private:
    QWidget* cartao(const QJsonObject& row);
};

#pragma once

#include "platform_ui/themed_dialog.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

// "Histórico do cliente": the customer's open and overdue receivables, then every service order with its
// service and product lines. Read only; fetched each time it opens.
class ClienteHistoricoDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    struct Historico
    {
        QJsonArray ordens; // each with `_servicos_realizados` and `_produtos_realizados`
        QJsonArray contas; // the open ones only
    };
    // The company filter is a convenience: the backend shows each user only the rows they may read.
    static QCoro::Task<Historico> buscar(QString clienteId, QString empresaId);

    ClienteHistoricoDialog(const QJsonObject& cliente, const QString& empresaId, QWidget* parent);

    bool carregando() const { return m_carregando; }
    QString erro() const { return m_erro; }

signals:
    void carregado();

private:
    QCoro::Task<void> carregar();
    void mostrar(const Historico& h);
    QWidget* cardConta(const QJsonObject& conta, QWidget* parent) const;
    QWidget* cardOrdem(const QJsonObject& ordem, QWidget* parent) const;

    QString m_clienteId;
    QString m_empresaId;
    bool m_carregando = true;
    QString m_erro;
    QStackedWidget* m_corpo = nullptr;
    QLabel* m_mensagem = nullptr;
    QVBoxLayout* m_itens = nullptr;
};

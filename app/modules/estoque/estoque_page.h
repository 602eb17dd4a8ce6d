#pragma once

#include "core/contador_cargas.h"
#include "widgets/app_tutorial.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <optional>

class EstoqueLista;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabBar;
class QToolButton;

// The stock monitor (module 25): each product's balance with its low-stock alerts and the physical count, the
// latest movements with the reversal of a counter sale or a received purchase, and the turnover with the stock's
// value at cost. It writes nothing itself: counts and reversals go through the backend's stock operations.
class EstoquePage final : public QWidget
{
    Q_OBJECT
public:
    explicit EstoquePage(QWidget* parent = nullptr);

    static QList<AppTutorialStep> tutorial();

    // The balances, shown as soon as they are in, then movements and turnover together; the newest load wins.
    QCoro::Task<void> carregarTudo();
    // The physical count of a balance row; reloads when registered.
    QCoro::Task<void> ajustar(QJsonObject saldo);
    // The reversal a movement row offers (none for the rest); asks the reason first.
    QCoro::Task<void> reverter(QJsonObject movimento);

    bool carregando() const { return m_carregando; }
    const QList<QJsonObject>& saldos() const { return m_saldos; }
    const QList<QJsonObject>& movimentos() const { return m_movimentos; }
    const QList<QJsonObject>& giro() const { return m_giro; }
    QList<QJsonObject> saldosFiltrados() const;
    void setSoBaixos(bool on);
    QLineEdit* campoBusca() const { return m_busca; }
    QTabBar* abas() const { return m_abas; }
    EstoqueLista* listaSaldos() const { return m_listaSaldos; }
    EstoqueLista* listaMovimentos() const { return m_listaMovimentos; }
    EstoqueLista* listaGiro() const { return m_listaGiro; }
    // The three figures as shown: value at cost, products in alert, quantity reserved.
    QStringList figuras() const;

signals:
    void carregamentoConcluido();

private:
    void montarListas();
    void montarSaldos();
    void montarOutrasAbas();
    void montarGiro();
    void aplicarFiltro();
    QCoro::Task<std::optional<QString>> pedirMotivo(QString titulo);

    bool m_carregando = true;
    bool m_soBaixos = false;
    bool m_giroPendente = false;
    bool m_outrasAbasPendentes = true;
    ContadorCargas m_cargas;
    QList<QJsonObject> m_saldos, m_movimentos, m_giro;
    QList<QString> m_textosBusca;

    QTabBar* m_abas = nullptr;
    QStackedWidget* m_estado = nullptr;
    QStackedWidget* m_conteudo = nullptr;
    QLabel* m_valorCusto = nullptr;
    QLabel* m_emAlerta = nullptr;
    QLabel* m_reservado = nullptr;
    QLineEdit* m_busca = nullptr;
    QToolButton* m_chipBaixo = nullptr;
    EstoqueLista* m_listaSaldos = nullptr;
    EstoqueLista* m_listaMovimentos = nullptr;
    QLabel* m_semMovimentos = nullptr;
    QStackedWidget* m_movimentosEstado = nullptr;
    EstoqueLista* m_listaGiro = nullptr;
};

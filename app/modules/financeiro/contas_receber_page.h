/*
 * Declares a widget that keeps three JSON arrays beside its filter state: a status, an optional
 * start and end date and a search field. Loading and receipt entry are coroutines, so either can
 * suspend while the event loop goes on running. Outside code can follow a load through the
 * carregando() flag or the carregamentoConcluido signal.
 */
#pragma once

#include "core/contador_cargas.h"
#include "widgets/app_tutorial.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <functional>
#include <optional>

class PageToolbar;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class UpperCaseTextEditingController;

// The company's receivables: search, status and due-date filters, the open total and a receipt per row,
// recorded through the backend (each receipt once, in its own account).
class ContasReceberPage final : public QWidget
{
    Q_OBJECT
public:
    explicit ContasReceberPage(QWidget* parent = nullptr);

    static QList<AppTutorialStep> tutorial();

    QCoro::Task<void> carregarTudo();
    // Taken by value because a reference parameter can dangle once a coroutine suspends, while the
    // copy lives in its frame.
    QCoro::Task<void> abrirRecebimento(QJsonObject conta);

    bool carregando() const { return m_carregando; }
    bool compacta() const { return m_compacta; }
    QList<QJsonObject> contasFiltradas() const;
    double totalAberto() const;
    QLineEdit* campoBusca() const { return m_busca; }
    void setStatus(const QString& status);
    void setIntervalo(std::optional<QDate> inicio, std::optional<QDate> fim);
    void redesenhar();

signals:
    void carregamentoConcluido();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PageToolbar* montarTopo();
    void montarPeriodo(QVBoxLayout* root);
    QStackedWidget* montarResultado();
    // Returns integers and not rows, the form FinanceiroRegras::totalAbertoReceber takes next to
    // the array they index.
    QList<int> filtrar() const;
    QString nomeCliente(const QJsonValue& id) const;
    QWidget* linha(const QJsonObject& c);
    QCoro::Task<void> escolherLimite(bool inicio);

    std::function<void()> m_dispor;

    // Starts true, so carregando() already answers true before a first load has run.
    bool m_carregando = true;
    QPushButton* m_abrirPeriodo = nullptr;
    QWidget* m_periodo = nullptr;
    bool m_compacta = false;
    ContadorCargas m_cargas;
    QString m_empresaId;
    QJsonArray m_contasReceber, m_clientes, m_contas;
    QHash<QString, QString> m_nomesClientes;
    // The word the filters in FinanceiroRegras read as no restriction.
    QString m_status = QStringLiteral("TODOS");
    std::optional<QDate> m_inicio, m_fim;

    QLineEdit* m_busca = nullptr;
    UpperCaseTextEditingController* m_buscaMaiusculas = nullptr;
    QComboBox* m_filtroStatus = nullptr;
    QLabel* m_aberto = nullptr;
    QPushButton* m_de = nullptr;
    QPushButton* m_ate = nullptr;
    QPushButton* m_limpar = nullptr;
    QStackedWidget* m_resultado = nullptr;
    QLabel* m_vazio = nullptr;
    QScrollArea* m_lista = nullptr;
};

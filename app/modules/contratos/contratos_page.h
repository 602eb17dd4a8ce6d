/*
 * Declares the contracts page, whose public coroutines are the same ones its buttons and menus
 * start. They return at their first real wait, so a caller needing the result must await the task
 * or listen for carregamentoConcluido. The getters expose the data of the last successful load,
 * which all the actions work from.
 */
#pragma once

#include "core/contador_cargas.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <optional>

class AlertasListaModel;
class CartoesListView;
class ContratosListaModel;
class QDialog;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;

// The company's recurring contracts: the contracts with their actions, the templates and the unresolved
// alerts. Every load first asks the server to process the contracts (charges, visits, alerts).
class ContratosPage final : public QWidget
{
    Q_OBJECT
public:
    explicit ContratosPage(QWidget* parent = nullptr);

    QCoro::Task<void> carregarTudo();
    // Arguments are taken by value here and in the other actions, since a reference could dangle
    // once the coroutine is suspended.
    QCoro::Task<void> mudarStatus(QJsonObject contrato, QString status);
    QCoro::Task<void> processarAgora();
    QCoro::Task<void> resolverAlerta(QJsonObject alerta);
    QCoro::Task<void> abrirModelo(std::optional<QJsonObject> modelo = {});
    QCoro::Task<void> novoContrato();
    QCoro::Task<void> configurarVisitas(QJsonObject contrato);
    QCoro::Task<void> assinar(QJsonObject contrato);
    QCoro::Task<void> previsualizarPdf(QJsonObject contrato);
    // The document's bytes, as the preview gets them.
    QCoro::Task<QByteArray> montarPdf(QJsonObject contrato);

    // A card's actions menu, as the list opens it.
    QMenu* menuDoContrato(const QJsonObject& contrato, QWidget* parent);

    bool carregando() const { return m_carregando; }
    QString empresaId() const { return m_empresaId; }
    const QJsonArray& modelos() const { return m_modelos; }
    const QJsonArray& contratos() const { return m_contratos; }
    const QJsonArray& clientes() const { return m_clientes; }
    const QJsonArray& alertas() const { return m_alertas; }
    const QJsonArray& funcionarios() const { return m_funcionarios; }
    const QJsonArray& servicos() const { return m_servicos; }
    // Searches active customers only; an empty object means no match.
    QJsonObject clientePorId(const QJsonValue& id) const;
    QTabWidget* abas() const { return m_abas; }
    CartoesListView* listaContratos() const { return m_listaContratos; }
    CartoesListView* listaAlertas() const { return m_listaAlertas; }

signals:
    // Also emitted when a load fails, but not by one that a newer load replaced.
    void carregamentoConcluido();
    void dialogoAberto(QDialog* dialog);

private:
    QCoro::Task<int> mostrar(QDialog* dialog);
    void montarListas();
    void mostrarEstado();

    // True from the start, so the loading page shows until the first load ends.
    bool m_carregando = true;
    ContadorCargas m_cargas;
    // Empty until a load succeeds; set together with the arrays below.
    QString m_empresaId;
    QJsonArray m_modelos;
    QJsonArray m_contratos;
    QJsonArray m_clientes;
    QJsonArray m_alertas;
    QJsonArray m_funcionarios;
    QJsonArray m_servicos;

    QStackedWidget* m_stack = nullptr;
    QTabWidget* m_abas = nullptr;
    QStackedWidget* m_contratosCorpo = nullptr;
    ContratosListaModel* m_modeloContratos = nullptr;
    CartoesListView* m_listaContratos = nullptr;
    // Layout inside the scroll area; its cards are rebuilt on each successful load.
    QVBoxLayout* m_listaModelos = nullptr;
    QStackedWidget* m_alertasCorpo = nullptr;
    AlertasListaModel* m_modeloAlertas = nullptr;
    CartoesListView* m_listaAlertas = nullptr;
};

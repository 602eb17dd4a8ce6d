#pragma once

#include "bancada/core/bancada_filtro.h"
#include "bancada/core/os_bancada_service.h"
#include "bancada_etapas.h"
#include "core/contador_cargas.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <optional>

class BancadaListaModel;
class QButtonGroup;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

// "OS de Bancada": the company's active bench orders with search, technician filter and status chips; a
// card per order with its step menu; the intake of new equipment.
class OsBancadaPage final : public QWidget
{
    Q_OBJECT
public:
    explicit OsBancadaPage(QWidget* parent = nullptr);

    // (Re)loads the company and its three lists; only the newest load's answer is kept. Never fails.
    QCoro::Task<void> carregarTudo();
    QCoro::Task<void> abrirNovaOs();
    // Shows the step's dialog and writes what it confirms.
    QCoro::Task<void> executarEtapa(BancadaEtapas::Etapa etapa, QJsonObject ordem);
    QCoro::Task<void> atualizarStatus(QJsonObject ordem, QJsonObject valores);

    // State read by tests.
    bool carregando() const { return m_carregando; }
    QString empresaId() const { return m_empresaId; }
    const QJsonArray& clientes() const { return m_clientes; }
    const QJsonArray& tecnicos() const { return m_tecnicos; }
    QList<QJsonObject> ordensFiltradas() const;
    QListView* lista() const { return m_lista; }
    void setStatusFiltro(std::optional<QString> status);
    void setTecnicoFiltro(std::optional<QString> tecnicoId);

signals:
    void carregamentoConcluido();
    void dialogoAberto(QDialog* dialogo);

private:
    void montarTela();
    void aplicarFiltro();
    void preencherTecnicos();
    void abrirMenu(const QJsonObject& ordem, const QPoint& global);

    OsBancadaService m_service;
    ContadorCargas m_cargas;
    bool m_carregando = true;
    QString m_empresaId;
    QJsonArray m_clientes;
    QJsonArray m_tecnicos;
    BancadaFiltro m_filtro;
    std::optional<QString> m_statusFiltro;
    std::optional<QString> m_tecnicoFiltro;

    QStackedWidget* m_stack = nullptr;
    QLineEdit* m_busca = nullptr;
    QComboBox* m_tecnico = nullptr;
    QButtonGroup* m_chips = nullptr;
    QStackedWidget* m_resultado = nullptr;
    QListView* m_lista = nullptr;
    QLabel* m_vazio = nullptr;
    BancadaListaModel* m_model = nullptr;
};

#pragma once

#include "core/contador_cargas.h"
#include "financeiro/core/financeiro_regras.h"
#include "widgets/app_tutorial.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <optional>

class FigureGrid;
class PageToolbar;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class UpperCaseTextEditingController;

// The company's active expenses and payables: search, period/date/status/supplier filters, four totals and
// the rows with their actions (payment, edit, copy, delete, deactivate). Expenses are written through the
// backend's functions; the screen only switches one off or deletes it directly.
class DespesasPage final : public QWidget
{
    Q_OBJECT
public:
    explicit DespesasPage(QWidget* parent = nullptr);

    static QList<AppTutorialStep> tutorial();

    QCoro::Task<void> carregarTudo();
    QCoro::Task<void> abrirFormulario(std::optional<QJsonObject> despesa = {}, bool duplicar = false);
    QCoro::Task<void> abrirFormularioRapido();
    QCoro::Task<void> abrirPagamento(QJsonObject despesa);
    QCoro::Task<void> alternarAtivo(QJsonObject despesa);
    QCoro::Task<void> confirmarExclusao(QJsonObject despesa);

    // State read by the dialogs and tests.
    bool carregando() const { return m_carregando; }
    QString empresaId() const { return m_empresaId; }
    const QJsonArray& contas() const { return m_contas; }
    const QJsonArray& categorias() const { return m_categorias; }
    QList<QJsonObject> despesasFiltradas() const;
    FinanceiroRegras::TotaisDespesas totais() const;
    FinanceiroRegras::FiltroDespesas& filtro() { return m_filtro; }
    bool compacta() const { return m_compacta; }
    QLineEdit* campoBusca() const { return m_busca; }
    // Keeps a category name no active category has any more offered until the next load.
    void manterCategoria(const QString& nome);
    void redesenhar();

signals:
    void carregamentoConcluido();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void montarTela();
    PageToolbar* montarTopo();
    void montarFiltros(QWidget* alvo);
    QFrame* montarFiltrosCompactos();
    QScrollArea* montarTotais();
    QStackedWidget* montarResultado();
    void atualizarTotais();
    void atualizarLista();
    QWidget* linha(const QJsonObject& d);
    QCoro::Task<void> escolherLimite(bool inicio);

    bool m_carregando = true;
    bool m_compacta = false;
    ContadorCargas m_cargas;
    QString m_empresaId;
    QJsonArray m_despesas, m_fornecedores, m_formas, m_contas, m_categorias;
    FinanceiroRegras::ListasDespesas m_listas;
    FinanceiroRegras::FiltroDespesas m_filtro;

    QLineEdit* m_busca = nullptr;
    UpperCaseTextEditingController* m_buscaMaiusculas = nullptr;
    QPushButton* m_nova = nullptr;
    QPushButton* m_rapida = nullptr;
    QWidget* m_filtrosLargos = nullptr;
    QFrame* m_filtrosCompactos = nullptr;
    QWidget* m_filtrosCompactosCorpo = nullptr;
    QComboBox* m_periodo = nullptr;
    QComboBox* m_campoData = nullptr;
    QComboBox* m_status = nullptr;
    QComboBox* m_fornecedor = nullptr;
    QPushButton* m_de = nullptr;
    QPushButton* m_ate = nullptr;
    FigureGrid* m_totais = nullptr;
    QScrollArea* m_faixaTotais = nullptr; // the totals; a strip that scrolls sideways when compact
    QList<QWidget*> m_cartoesTotais;
    QList<QLabel*> m_valoresTotais;
    QStackedWidget* m_resultado = nullptr;
    QLabel* m_vazio = nullptr;
    QScrollArea* m_lista = nullptr;
};

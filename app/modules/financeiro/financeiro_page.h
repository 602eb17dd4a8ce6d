#pragma once

#include "core/contador_cargas.h"
#include "financeiro/core/financeiro_regras.h"
#include "widgets/app_tutorial.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

class FigureGrid;
class ModeloResumo;
class PageToolbar;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class UpperCaseTextEditingController;

// The financial summary: the ledger's entries with the quick sales that have none yet, filtered by period,
// type, status and search, seven totals over what is shown, and the rebuild button. Writes nothing else.
class FinanceiroPage final : public QWidget
{
    Q_OBJECT
public:
    explicit FinanceiroPage(QWidget* parent = nullptr);

    static QList<AppTutorialStep> tutorial();

    QCoro::Task<void> carregarTudo();
    QCoro::Task<void> sincronizarLancamentos();
    void aplicarPeriodo(const QString& periodo);

    bool carregando() const { return m_carregando; }
    const QJsonArray& lancamentos() const { return m_lancamentos; }
    QList<int> filtrados() const;
    FinanceiroRegras::TotaisResumo totais() const;
    int cartoesPorLinha() const;
    QLineEdit* campoBusca() const { return m_busca; }
    void setTipo(const QString& tipo);
    void setStatus(const QString& status);
    void redesenhar();

    // What a shown entry's row says.
    struct LinhaResumo
    {
        QString dia, mesAno, titulo, subtitulo, valor, segunda;
        bool entrada = false, comTaxa = false;
    };
    LinhaResumo linhaResumo(const QJsonObject& e) const;

signals:
    void carregamentoConcluido();

private:
    QWidget* montarPeriodo(QWidget* corpo);
    FigureGrid* montarCartoes(QWidget* corpo);
    PageToolbar* montarBarra(QWidget* corpo);
    QStackedWidget* montarResultado(QWidget* corpo);
    QString nomePessoa(const QJsonObject& e) const;
    QCoro::Task<void> escolherLimite(bool inicio);
    // The dates the ledger is read for: none under "TODOS" (everything).
    std::optional<FinanceiroRegras::Intervalo> faixaPedida() const;
    // Reads again when the loaded dates do not hold the period chosen, else redraws.
    void periodoMudou();

    bool m_carregando = true;
    bool m_sincronizando = false;
    ContadorCargas m_cargas;
    QString m_empresaId;
    QJsonArray m_lancamentos;
    QList<FinanceiroRegras::EntradaResumo> m_preparadas; // one per entry of m_lancamentos
    bool m_lido = false;                                 // a load has succeeded
    std::optional<FinanceiroRegras::Intervalo> m_faixaLida;
    QHash<QString, QString> m_clientes, m_fornecedores, m_contas;
    QHash<QString, QJsonObject> m_formas;
    QString m_tipo = QStringLiteral("TODOS");
    QString m_status = QStringLiteral("TODOS");
    QString m_periodo = QStringLiteral("ANO");
    FinanceiroRegras::Intervalo m_intervalo;

    QComboBox* m_filtroPeriodo = nullptr;
    QComboBox* m_filtroTipo = nullptr;
    QComboBox* m_filtroStatus = nullptr;
    QPushButton* m_de = nullptr;
    QPushButton* m_ate = nullptr;
    QPushButton* m_sincronizar = nullptr;
    QLineEdit* m_busca = nullptr;
    UpperCaseTextEditingController* m_buscaMaiusculas = nullptr;
    FigureGrid* m_cartoes = nullptr;
    QList<QLabel*> m_valores;
    QStackedWidget* m_resultado = nullptr;
    QLabel* m_vazio = nullptr;
    QWidget* m_lista = nullptr;
    QListView* m_listaView = nullptr;
    ModeloResumo* m_modelo = nullptr;
};

#pragma once

#include "comissoes/core/comissoes_regras.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class BusyButton;
class DespesaComissaoDialog;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The commission calculator: an employee, a period, a percentage and a basis; the backend computes the
// commission over the employee's concluded orders and quick sales, and the result can be booked once as an
// expense. Nothing of the calculation itself is stored.
class ComissoesPage final : public QWidget
{
    Q_OBJECT
public:
    explicit ComissoesPage(QWidget* parent = nullptr);

    QCoro::Task<void> carregarTudo();
    QCoro::Task<void> calcular();
    QCoro::Task<void> gerarDespesa();

    void setFuncionario(const QString& id);
    void setPeriodo(const QDate& inicio, const QDate& fim);
    QDate inicio() const { return m_inicio; }
    QDate fim() const { return m_fim; }
    QLineEdit* campoPercentual() const { return m_percentual; }
    QComboBox* campoFuncionario() const { return m_funcionario; }
    QCheckBox* campoLiquido() const { return m_liquido; }
    void setBase(const QString& base);
    std::optional<QJsonObject> resultado() const { return m_resultado; }
    QPushButton* botaoGerar() const { return m_gerar; }
    bool despesaLancada() const { return m_lancada; }

signals:
    void carregamentoConcluido();
    void calculoConcluido();
    void dialogoDespesaAberto(DespesaComissaoDialog* dialog);
    void despesaGerada();

private:
    QWidget* cardParametros();
    void mostrarResultado();
    QWidget* info(const QString& titulo, const QString& valor, QWidget* parent);
    QWidget* linhaDocumento(const QJsonObject& doc, bool ordem, QWidget* parent);
    QCoro::Task<void> selecionarData(bool inicio);
    static QCoro::Task<void> escolherVencimento(QPointer<DespesaComissaoDialog> dialog);
    QCoro::Task<void> salvarDespesa(QPointer<DespesaComissaoDialog> dialog, ComissoesRegras::Parametros p,
                                    QString operacao, double comissao);
    void atualizarTextos();
    void aviso(const QString& texto, bool erro = false);

    bool m_carregando = true;
    bool m_calculando = false;
    QString m_empresaId;
    QString m_base = QStringLiteral("TOTAL");
    QDate m_inicio;
    QDate m_fim;
    std::optional<QJsonObject> m_resultado;
    ComissoesRegras::Parametros m_parametrosResultado; // what the shown result was calculated with
    QString m_operacao;                                // the result's booking id: a retry books nothing new
    bool m_lancada = false;

    QStackedWidget* m_stack = nullptr;
    QComboBox* m_funcionario = nullptr;
    QPushButton* m_botaoInicio = nullptr;
    QPushButton* m_botaoFim = nullptr;
    QLineEdit* m_percentual = nullptr;
    QButtonGroup* m_bases = nullptr;
    QLabel* m_dicaBase = nullptr;
    QCheckBox* m_liquido = nullptr;
    QLabel* m_dicaLiquido = nullptr;
    BusyButton* m_calcular = nullptr;
    QVBoxLayout* m_resultadoLayout = nullptr;
    QWidget* m_resultadoView = nullptr;
    QPushButton* m_gerar = nullptr;
};

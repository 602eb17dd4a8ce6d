#pragma once

#include "core/contador_cargas.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QDialog;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The company's figures for a period, optionally narrowed to one technician and one customer: money in and
// out against the previous period, receivables, sales and profit, stock, contracts and seven bar charts. The
// backend computes everything; each user picks the blocks shown. Exports the loaded figures as CSV and PDF.
class IndicadoresPage final : public QWidget
{
    Q_OBJECT
public:
    explicit IndicadoresPage(QWidget* parent = nullptr);

    QCoro::Task<void> carregarTudo(); // company, lookups and saved blocks, then the figures
    QCoro::Task<void> carregar();     // both figure calls together; also "Atualizar" and F5
    QCoro::Task<void> personalizar();
    QCoro::Task<void> exportarCsv();
    QCoro::Task<void> exportarPdf();

    void setPeriodo(const QDate& inicio, const QDate& fim);
    QDate inicio() const { return m_inicio; }
    QDate fim() const { return m_fim; }
    QComboBox* filtroTecnico() const { return m_tecnico; }
    QComboBox* filtroCliente() const { return m_cliente; }
    QStringList blocos() const { return m_blocos; }
    const QJsonObject& dados() const { return m_dados; }
    bool carregando() const { return m_carregando; }

signals:
    void carregamentoConcluido();
    void dialogoAberto(QDialog* dialog);
    void personalizacaoSalva();
    void exportacaoConcluida();

private:
    void montar();
    QWidget* secao(const QString& chave, QWidget* view);
    QWidget* metrica(const QString& titulo, const QString& valor, const QString& icone, const QColor& cor,
                     const QString& comparacao = QString(), const QColor& corComparacao = QColor());
    QWidget* cartoes(const QList<QWidget*>& cards);
    QWidget* grafico(const QString& titulo, const QString& chave, const QString& rotulo, const QString& valor,
                     const QColor& cor);
    QCoro::Task<void> escolherPeriodo();
    void msg(const QString& texto, bool erro = false);

    bool m_carregando = true;
    QString m_empresaId;
    QDate m_inicio;
    QDate m_fim;
    QJsonObject m_dados;
    QString m_filtro; // the filter m_dados was read under, as textoFiltro names it
    QStringList m_blocos;
    ContadorCargas m_cargas;

    QPushButton* m_periodo = nullptr;
    QComboBox* m_tecnico = nullptr;
    QComboBox* m_cliente = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_corpo = nullptr;
    QVBoxLayout* m_corpoLayout = nullptr;
};

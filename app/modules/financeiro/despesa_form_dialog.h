#pragma once

#include "dialogo_salvando.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

class CampoDataFinanceiro;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The expense form: new, edit, copy (`duplicar`) and, for a new one, a monthly series. Saved through
// salvar_despesa with one operation id per opening, so a retry after a lost answer saves once.
class DespesaFormDialog final : public FinanceiroUi::DialogoSalvando
{
    Q_OBJECT
public:
    DespesaFormDialog(std::optional<QJsonObject> despesa, bool duplicar, const QJsonArray& contas,
                      const QJsonArray& categorias, QString empresaId, QWidget* parent);

    // Whether the save made a monthly series rather than one expense.
    bool varias() const { return m_varias; }

private:
    void secao(const QString& icone, const QString& titulo, const QString& linha);
    void montarIdentificacao(const QJsonArray& contas, const QJsonArray& categorias);
    void montarPagamento();
    void montarRecorrencia();
    void montarDetalhes();
    void montarBotoes();
    struct Valores
    {
        double total = 0, pago = 0;
        int quantidade = 1; // how many expenses the save makes
    };
    // Checks every field, marking the refused ones; none when one is refused.
    std::optional<Valores> validar();
    void limparErrosCorrigidos();
    bool pagoAcimaDoTotal(double pago, double total) const;
    // What was already paid that a lowered total falls under; none when the total is not refused for it.
    std::optional<double> jaPagoAcimaDoTotal(double pago, double total) const;
    std::optional<int> quantidadeSerie() const; // the series' count as typed, 1 to 120; none otherwise
    QJsonObject linha(const Valores& v) const;
    QCoro::Task<void> salvar();

    const std::optional<QJsonObject> m_despesa;
    const QJsonObject m_d; // the expense read, or empty for a new one
    const bool m_duplicar;
    const bool m_nova;
    const QString m_empresaId;
    const QDate m_hoje;
    const double m_totalLido;
    const double m_pagoLido;
    const QString m_operacao;
    bool m_varias = false;

    QWidget* m_corpo = nullptr;
    QGridLayout* m_grade = nullptr;
    int m_linhaGrade = 0;
    QLineEdit* m_descricao = nullptr;
    QLabel* m_erroDescricao = nullptr;
    QComboBox* m_status = nullptr;
    QComboBox* m_conta = nullptr;
    QComboBox* m_categoria = nullptr;
    CampoDataFinanceiro* m_vencimento = nullptr;
    CampoDataFinanceiro* m_pagamento = nullptr;
    QLineEdit* m_total = nullptr;
    QLineEdit* m_pago = nullptr;
    QLabel* m_erroTotal = nullptr;
    QLabel* m_erroPago = nullptr;
    QCheckBox* m_gerar = nullptr;
    QLineEdit* m_quantidade = nullptr;
    QLabel* m_erroQuantidade = nullptr;
    QPlainTextEdit* m_observacao = nullptr;
    QCheckBox* m_ativo = nullptr;
    QPushButton* m_cancelar = nullptr;
    QPushButton* m_salvar = nullptr;
};

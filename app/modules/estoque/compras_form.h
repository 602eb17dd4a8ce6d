#pragma once

#include "estoque/core/compras_regras.h"
#include "platform_ui/themed_dialog.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <optional>

class BusyButton;
class ComprasProdutosPage;
class CompraLinhaWidget;
class FlowLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The purchase form: supplier, document, payment terms, dates, status, observation, product lines and the
// active flag. The purchase id is made when the form opens, so a save repeated after a failure or a lost answer
// updates the same purchase. Once the purchase is in stock its lines are frozen and it stays received.
class CompraForm final : public ThemedDialog
{
    Q_OBJECT
public:
    CompraForm(ComprasProdutosPage* page, std::optional<QJsonObject> compra, const QJsonArray& itens);

    QString compraId() const { return m_id; }
    bool emEstoque() const { return m_emEstoque; }
    bool salvando() const { return m_salvando; }
    QList<Compras::Linha> linhas() const;
    double total() const;
    void adicionarLinha(const Compras::Linha& linha);
    // The field values the save sends.
    Compras::Formulario formulario() const;

    QCoro::Task<void> salvar();
    // The product picker for a new line, or for the line at `indice`.
    QCoro::Task<void> consultarProduto(int indice = -1);
    QCoro::Task<void> novoProduto();
    QCoro::Task<void> selecionarData(QLineEdit* campo);

    BusyButton* botaoSalvar() const { return m_salvar; }

public slots:
    void reject() override; // not while a save runs

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void montar(const QJsonArray& itens);
    void montarCabecalho();
    void montarCorpo();
    void montarFornecedor();
    void montarPagamento();
    void montarDatas();
    void montarStatus();
    void montarProdutos();
    void montarAtivo();
    void montarBotoes();
    void carregarLinhas(const QJsonArray& itens);
    void conectar();
    void mostrarPagamento();
    void atualizarTotal();
    void aplicarBloqueios();
    void removerLinha(CompraLinhaWidget* linha);
    bool validar();
    void setSalvando(bool salvando);

    QPointer<ComprasProdutosPage> m_page;
    QWidget* m_corpo = nullptr;
    FlowLayout* m_fluxo = nullptr;
    QJsonObject m_inicial;
    bool m_nova = true;
    QString m_id;
    bool m_emEstoque = false;
    bool m_salvando = false;

    QComboBox* m_fornecedor = nullptr;
    QLabel* m_erroFornecedor = nullptr;
    QLineEdit* m_documento = nullptr;
    QComboBox* m_pagamento = nullptr;
    QWidget* m_blocoParcelas = nullptr;
    QLineEdit* m_parcelas = nullptr;
    QLabel* m_erroParcelas = nullptr;
    QWidget* m_blocoVencimento = nullptr;
    QLineEdit* m_vencimento = nullptr;
    QLabel* m_erroVencimento = nullptr;
    QLineEdit* m_dataCompra = nullptr;
    QLabel* m_erroDataCompra = nullptr;
    QLineEdit* m_dataRecebimento = nullptr;
    QLabel* m_erroDataRecebimento = nullptr;
    QComboBox* m_status = nullptr;
    QPlainTextEdit* m_observacao = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_previa = nullptr;
    QPushButton* m_novoProduto = nullptr;
    QPushButton* m_consultar = nullptr;
    QVBoxLayout* m_linhasBox = nullptr;
    QLabel* m_semLinhas = nullptr;
    QList<CompraLinhaWidget*> m_linhas;
    QCheckBox* m_ativo = nullptr;
    QList<QAction*> m_calendarios;
    QToolButton* m_fechar = nullptr;
    QPushButton* m_cancelar = nullptr;
    BusyButton* m_salvar = nullptr;
};

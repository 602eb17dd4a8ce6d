#pragma once

#include "estoque/core/compras_regras.h"

#include <QFrame>

class QAction;
class QGridLayout;
class QLabel;
class QLineEdit;
class QToolButton;

// One product line: the product (chosen through the picker), quantity, unit value, its total and removal.
class CompraLinhaWidget final : public QFrame
{
    Q_OBJECT
public:
    CompraLinhaWidget(const Compras::Linha& linha, QWidget* parent);

    Compras::Linha linha() const;
    void definirProduto(const QString& id, const QString& nome);
    void assumir(const Compras::Linha& l);
    void numerar(int n);
    void bloquear(bool bloqueada);
    // Shows what stops the save under each field; true when the line may be saved.
    bool validar();

signals:
    void alterada();
    void consultar();
    void remover();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int kLarguraEmLinha = 560;

    void montarProduto();
    void montarValores(const Compras::Linha& linha);
    void dispor(bool emLinha);
    void atualizarTotal();

    QString m_produtoId;
    QGridLayout* m_grade;
    bool m_emLinha = true;
    QWidget* m_campoQuantidade;
    QWidget* m_campoValor;
    QWidget* m_campoTotal;
    QWidget* m_campoProduto;
    QLineEdit* m_produto;
    QAction* m_buscar;
    QLabel* m_erroProduto;
    QLineEdit* m_quantidade;
    QLabel* m_erroQuantidade;
    QLineEdit* m_valor;
    QLabel* m_erroValor;
    QLabel* m_total;
    QToolButton* m_remover;
};

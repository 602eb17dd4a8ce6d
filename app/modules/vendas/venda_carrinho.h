#pragma once

#include "vendas/core/vendas_regras.h"

#include <QWidget>

class QLabel;

// The sale's cart on screen: a card per line (price, quantity, line total, remove) and the sale's total. Stock
// refusals are told to the user and leave the cart as it was.
class VendaCarrinho final : public QWidget
{
    Q_OBJECT
public:
    explicit VendaCarrinho(QWidget* parent);

    const VendasRegras::Carrinho& carrinho() const { return m_carrinho; }
    void setCarrinho(const VendasRegras::Carrinho& carrinho);
    void limpar();
    // Each returns whether the cart changed.
    bool adicionarProduto(const QJsonObject& row);
    void adicionarServico(const QJsonObject& row);
    bool alterarQuantidade(int indice, int passo);
    void remover(int indice);
    void setPrecoTexto(int indice, const QString& texto);
    // The price field on the line of the quantity, or on a line of its own above it.
    void setLinhaUnica(bool linhaUnica);

signals:
    // The last line left by the user's own change (remove or quantity).
    void esvaziado();

private:
    void montarLinhas();
    QWidget* linha(int indice, QWidget* parent);
    void atualizarTotal();

    VendasRegras::Carrinho m_carrinho;
    bool m_linhaUnica = true;
    QWidget* m_linhas = nullptr;
    QLabel* m_total = nullptr;
};

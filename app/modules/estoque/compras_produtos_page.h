#pragma once

#include "widgets/catalogo_page.h"

#include <QJsonArray>
#include <QJsonObject>

class CompraForm;

// The product purchases: search, rows coloured by status, the purchase form, switching a purchase off and
// deleting one not in stock. Its load also gives the form and the product picker the active suppliers,
// products and product categories.
class ComprasProdutosPage final : public CatalogoPage
{
    Q_OBJECT
public:
    explicit ComprasProdutosPage(QWidget* parent = nullptr);

    QCoro::Task<void> carregarTudo() { return carregar(); }

    const QJsonArray& fornecedores() const { return m_fornecedores; }
    const QJsonArray& produtos() const { return m_produtos; }
    const QJsonArray& categorias() const { return m_categorias; }
    // A product made on the spot joins the list at once, kept in name order.
    void adicionarProduto(const QJsonObject& produto);
    QString nomeFornecedor(const QJsonValue& id) const;
    QString nomeProduto(const QString& id) const;

    static QList<AppTutorialStep> tutorial();

signals:
    void formularioAberto(CompraForm* form);

private:
    static Config configurar(ComprasProdutosPage* page);
    QCoro::Task<std::optional<QString>> formulario(std::optional<QJsonObject> compra);

    QJsonArray m_fornecedores;
    QJsonArray m_produtos;
    QJsonArray m_categorias;
};

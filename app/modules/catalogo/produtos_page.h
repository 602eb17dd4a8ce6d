#pragma once

#include "widgets/catalogo_page.h"

#include <QHash>
#include <QPixmap>

// The company's products (module 10): price, cost and the balance each started with; each row with its newest
// photo, its photo gallery and its latest stock movements. Copied and switched off, never deleted.
class ProdutosPage final : public CatalogoPage
{
    Q_OBJECT
public:
    explicit ProdutosPage(QWidget* parent = nullptr);

    static QList<AppTutorialStep> tutorial();

    QCoro::Task<void> carregarTudo() { return carregar(); }
    // The newest 100 movements of the product, in a dialog.
    QCoro::Task<void> mostrarMovimentos(QJsonObject produto);
    // The product's photo gallery; the list reloads when it closes.
    QCoro::Task<void> abrirFotosProduto(QJsonObject produto);

    // The name among the active categories, or "Sem categoria".
    QString nomeCategoria(const QJsonObject& produto) const;
    const QList<QJsonObject>& categorias() const { return m_categorias; }
    // The second line's parts: "Cód.: …" (when there is a code), the category, "Venda: …", "Estoque: …".
    QStringList partesLinha(const QJsonObject& produto) const;
    // The product's newest photo, when one could be read.
    QPixmap avatar(const QString& produtoId) const { return m_avatares.value(produtoId); }

signals:
    void avataresCarregados();

private:
    QCoro::Task<void> carregarAvatares();

    QList<QJsonObject> m_categorias;
    QHash<QString, QPixmap> m_avatares;
    ContadorCargas m_cargasAvatares;
};

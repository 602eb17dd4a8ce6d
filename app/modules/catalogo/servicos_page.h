#pragma once

#include "widgets/catalogo_page.h"

// The company's services (module 12): default price and duration; copied and switched off, never deleted.
class ServicosPage final : public CatalogoPage
{
    Q_OBJECT
public:
    explicit ServicosPage(QWidget* parent = nullptr);
    // The name among the active categories, or "Sem categoria".
    QString nomeCategoria(const QJsonObject& servico) const;
    const QList<QJsonObject>& categorias() const { return m_categorias; }

private:
    QList<QJsonObject> m_categorias;
};

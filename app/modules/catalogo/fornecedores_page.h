#pragma once

#include "widgets/catalogo_page.h"

// The company's suppliers (module 14); a supplier with purchases or expenses is kept by the backend.
class FornecedoresPage final : public CatalogoPage
{
    Q_OBJECT
public:
    explicit FornecedoresPage(QWidget* parent = nullptr);
    // The second line of a row: document, phone and city/state joined by " • ".
    static QString linhaSecundaria(const QJsonObject& row);
};

#pragma once

#include "widgets/catalogo_page.h"

// The company's expense categories (module 20): switched off, never deleted.
class CategoriaDespesaPage final : public CatalogoPage
{
    Q_OBJECT
public:
    explicit CategoriaDespesaPage(QWidget* parent = nullptr);
};

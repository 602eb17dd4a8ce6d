#pragma once

#include "widgets/catalogo_page.h"

// The company's product categories (module 11) and service categories (module 13): switched off, never deleted.
class CategoriaProdutoPage final : public CatalogoPage
{
    Q_OBJECT
public:
    explicit CategoriaProdutoPage(QWidget* parent = nullptr);
};

class CategoriaServicoPage final : public CatalogoPage
{
    Q_OBJECT
public:
    explicit CategoriaServicoPage(QWidget* parent = nullptr);
};

#pragma once

#include "widgets/catalogo_page.h"

// The company's cash and bank accounts (module 5). The form never writes balances; an account in use is not
// deleted: it is switched off.
class ContasPage final : public CatalogoPage
{
    Q_OBJECT
public:
    explicit ContasPage(QWidget* parent = nullptr);
    // "Caixa", "Banco", "Carteira digital"; any other code as stored.
    static QString labelTipo(const QString& tipo);
    // The type label, then " • " and the trimmed description when there is one.
    static QString linhaSecundaria(const QJsonObject& row);
};

#pragma once

#include "widgets/catalogo_page.h"

// The company's payment methods and their fees (module 15). A method in use is not deleted: it is switched off.
class FormasPagamentoPage final : public CatalogoPage
{
    Q_OBJECT
public:
    explicit FormasPagamentoPage(QWidget* parent = nullptr);
    // "descrição - Permite parcelamento - Taxa 3,50% + R$ 0,50"
    static QString linhaSecundaria(const QJsonObject& row);
    // The form's text of a stored fee: "3.5", "2", "0" when missing.
    static QString numeroParaTexto(const QJsonValue& valor);
};

#pragma once

#include "qt_test_support.h"
#include "widgets/catalogo_form.h"
#include "widgets/catalogo_page.h"
#include "widgets/page_parts.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

// Screen-test steps on a catalogue page (tests that link the widgets library).
namespace vt {

// Opens the page's form (for the row, or a new record) and answers it once shown.
inline QPointer<CatalogoForm> abrirFormulario(CatalogoPage* page, std::optional<QJsonObject> row = {})
{
    page->abrirFormulario(std::move(row));
    QPointer<CatalogoForm> form;
    waitUntil(
        [&] {
            form = page->findChild<CatalogoForm*>();
            return form && form->isVisible();
        },
        "formulario aberto");
    return form;
}

// Saves the form and waits for the page's reload.
inline void salvarEEsperar(CatalogoPage* page, CatalogoForm* form)
{
    QSignalSpy carregou(page, &CatalogoPage::carregamentoConcluido);
    form->botaoSalvar()->click();
    EXPECT_TRUE(waitUntil([&] { return carregou.count() > 0; }, "salvo e recarregado"));
}

} // namespace vt

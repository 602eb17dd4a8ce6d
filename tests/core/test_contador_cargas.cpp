// The load counter the pages share: only the newest load is current, even once the page has gone.
#include "core/contador_cargas.h"

#include <gtest/gtest.h>

#include <optional>

TEST(ContadorCargas, OnlyTheNewestLoadIsCurrent)
{
    ContadorCargas cargas;
    const ContadorCargas::Carga primeira = cargas.iniciar();
    EXPECT_TRUE(primeira.atual());
    const ContadorCargas::Carga segunda = cargas.iniciar();
    EXPECT_FALSE(primeira.atual());
    EXPECT_TRUE(segunda.atual());

    cargas.cancelar();
    EXPECT_FALSE(segunda.atual());
    EXPECT_TRUE(cargas.iniciar().atual());
}

TEST(ContadorCargas, LoadOutlivingItsCounterStaysCurrent)
{
    std::optional<ContadorCargas> cargas(std::in_place);
    const ContadorCargas::Carga velha = cargas->iniciar();
    const ContadorCargas::Carga nova = cargas->iniciar();
    cargas.reset(); // the page went while both loads were still running
    EXPECT_FALSE(velha.atual());
    EXPECT_TRUE(nova.atual());
}

TEST(ContadorCargas, CountersAreIndependent)
{
    ContadorCargas a;
    ContadorCargas b;
    const ContadorCargas::Carga deA = a.iniciar();
    b.iniciar();
    b.cancelar();
    EXPECT_TRUE(deA.atual());
}

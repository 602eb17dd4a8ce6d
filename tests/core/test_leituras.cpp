// Reads started together: every answer in order, and the first failure only once all have ended.
#include "core/leituras.h"

#include "qt_test_support.h"

#include <QCoro/QCoroSignal>

#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Answers `[valor]` after `ms`, or fails with `erro` when one is given.
QCoro::Task<QJsonArray> leitura(int ms, int valor, const char* erro = nullptr, bool* terminou = nullptr)
{
    // The timer lives in the coroutine's frame, so it outlasts the suspension. Even a read of 0 ms
    // ends only after a turn of the event loop.
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await qCoro(&t, &QTimer::timeout);
    // Set before the throw, so the flag tells that the read ended, whether it answered or failed.
    if (terminou)
        *terminou = true;
    if (erro)
        throw std::runtime_error(erro);
    co_return QJsonArray{valor};
}

QCoro::Task<QList<QJsonArray>> ler(std::vector<QCoro::Task<QJsonArray>> leituras)
{
    co_return co_await Leituras::todas(std::move(leituras));
}

} // namespace

TEST(Leituras, AnswersComeInTheOrderTheReadsWereStarted)
{
    // The delays make the reads end as 2, 3, 1, so an answer list built in finishing order would
    // not pass.
    std::vector<QCoro::Task<QJsonArray>> l;
    l.push_back(leitura(30, 1));
    l.push_back(leitura(0, 2));
    l.push_back(leitura(10, 3));
    const QList<QJsonArray> r = vt::wait(ler(std::move(l)));
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0], QJsonArray{1});
    EXPECT_EQ(r[1], QJsonArray{2});
    EXPECT_EQ(r[2], QJsonArray{3});
}

TEST(Leituras, FirstFailureIsThrownOnceEveryReadHasEnded)
{
    bool ultimaTerminou = false;
    std::vector<QCoro::Task<QJsonArray>> l;
    l.push_back(leitura(0, 1, "primeira falha"));
    l.push_back(leitura(10, 2, "segunda falha"));
    // It ends 40 ms after the start, long after both failures. Its flag is true at the end only if
    // the wait went on past the failure at 0 ms.
    l.push_back(leitura(40, 3, nullptr, &ultimaTerminou));
    try {
        vt::wait(ler(std::move(l)));
        ADD_FAILURE() << "nenhuma falha";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "primeira falha");
    }
    EXPECT_TRUE(ultimaTerminou);
}

TEST(Leituras, ABatchFillsEachNamedListOnlyWhenAllAnswered)
{
    QJsonArray lenta, rapida;
    Leituras::Lote lote;
    lote.ler(lenta, leitura(30, 1));
    lote.ler(rapida, leitura(0, 2));
    // The closure is a temporary that lives until the end of the full expression, so its captures
    // stay valid while the wait runs.
    vt::wait([&]() -> QCoro::Task<void> { co_await lote.todas(); }());
    EXPECT_EQ(lenta, QJsonArray{1});
    EXPECT_EQ(rapida, QJsonArray{2});

    // Both lists begin with 9, which neither read answers. The first read succeeds with 1, yet its
    // list must stay at 9 because the other read fails.
    QJsonArray a{9}, b{9};
    Leituras::Lote comFalha;
    comFalha.ler(a, leitura(0, 1));
    comFalha.ler(b, leitura(10, 2, "falha"));
    EXPECT_THROW(vt::wait([&]() -> QCoro::Task<void> { co_await comFalha.todas(); }()), std::runtime_error);
    EXPECT_EQ(a, QJsonArray{9});
    EXPECT_EQ(b, QJsonArray{9});
}

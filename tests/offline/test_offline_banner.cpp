/*
 * Shows an offline status banner in a real window above an empty page and checks its visibility,
 * text, colour and sync button. Each test starts a service from a fake device, builds a screen on
 * it, then changes connectivity, the queue or the backend's replies and reads the widgets back.
 * The first test is one long sequence: each step relies on the queue the step before left.
 */
#include "offline_test_util.h"

#include "widgets/offline_status_banner.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

const QString kEmpresa = QStringLiteral("22222222-0000-4000-8000-000000000002");

struct Screen
{
    QWidget window;
    OfflineStatusBanner* banner;
    QWidget* page;
    // Margins and spacing are zero so that the page sits at y 0 when the banner is hidden; any gap
    // would break that check. Both widgets are children of window and go away with it.
    explicit Screen(OfflineService* s)
    {
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        banner = new OfflineStatusBanner(s, &window);
        page = new QWidget(&window);
        col->addWidget(banner);
        col->addWidget(page, 1);
        window.resize(640, 200);
        window.show();
    }
    QString text() const { return banner->findChild<QLabel*>(QStringLiteral("offlineBannerText"))->text(); }
    QPushButton* button() const { return banner->findChild<QPushButton*>(QStringLiteral("sincronizarButton")); }
    // Asks isHidden rather than isVisible, so the answer concerns the button's own flag and not
    // whether its parents are on screen.
    bool buttonShown() const { return !button()->isHidden(); }
    void settle(const char* name)
    {
        // The colour animation finishes before the picture is taken.
        auto* animacao = banner->findChild<QVariantAnimation*>();
        // A banner without an animation object counts as finished, so the wait ends at once.
        // Colour checks must come after this, or they could read a blend of two colours.
        EXPECT_TRUE(vt::waitUntil([&] { return !animacao || animacao->state() == QAbstractAnimation::Stopped; },
                                  "fim da animacao da cor"));
        if (qEnvironmentVariableIsSet("VANTIRO_SCREENSHOT_DIR"))
            window.grab().save(qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR") + QLatin1Char('/') + QLatin1String(name) +
                               ".png");
    }
};

void enqueue(OfflineService& s, const QString& op)
{
    vt::wait(s.enqueue(QJsonObject{{QStringLiteral("operacao_id"), op}}, kEmpresa, QStringLiteral("SALVAR"), op,
                       QStringLiteral("ORCAMENTO")));
}

} // namespace

TEST(OfflineStatusBanner, FollowsTheStoreThroughATypicalDay)
{
    Device d;
    auto s = d.start();
    Screen screen(s.get());
    EXPECT_TRUE(screen.banner->isHidden()) << "online with nothing waiting takes no space";
    EXPECT_EQ(screen.page->y(), 0);

    d.connectivity.simulate({QStringLiteral("none")});
    screen.settle("offline_0");
    EXPECT_FALSE(screen.banner->isHidden());
    EXPECT_EQ(screen.text(), QStringLiteral("Sem conexao. 0 alteracao(oes) salva(s) neste aparelho."));
    EXPECT_FALSE(screen.buttonShown());
    EXPECT_EQ(screen.banner->backgroundColor(), QColor(QStringLiteral("#B45309")));

    enqueue(*s, QStringLiteral("a"));
    enqueue(*s, QStringLiteral("b"));
    EXPECT_EQ(screen.text(), QStringLiteral("Sem conexao. 2 alteracao(oes) salva(s) neste aparelho."));

    // Back online with a backend that refuses one of them.
    d.state->failWhen = [](const FakeDevice::Call& c) {
        // Only operation "b" is refused, so of the two queued rows "a" goes through and one is
        // left needing attention.
        if (c.params.value(QStringLiteral("p_operacao_id")).toString() == QLatin1String("b"))
            throw OfflineException(QStringLiteral("conflito de versao"));
    };
    d.state->suspendCalls = nullptr;
    s->markServerAvailable(); // as a successful company lookup would, without starting a run
    screen.settle("pending_2");
    EXPECT_EQ(screen.text(), QStringLiteral("2 alteracao(oes) aguardando sincronizacao."));
    EXPECT_TRUE(screen.buttonShown());
    EXPECT_EQ(screen.banner->backgroundColor(), QColor(QStringLiteral("#2563EB")));

    QTest::mouseClick(screen.button(), Qt::LeftButton);
    screen.settle("attention_1");
    EXPECT_EQ(screen.text(),
              QStringLiteral("1 alteracao(oes) precisa(m) de atencao. Toque em sincronizar para tentar novamente."));
    EXPECT_TRUE(screen.buttonShown());

    // With the refusal lifted, the retry empties the queue, and an online banner with nothing
    // waiting hides.
    d.state->failWhen = nullptr;
    QTest::mouseClick(screen.button(), Qt::LeftButton);
    EXPECT_TRUE(screen.banner->isHidden());
}

TEST(OfflineStatusBanner, HiddenOnlineWithNothingWaitingWhateverTheError)
{
    Device d;
    auto s = d.start();
    Screen screen(s.get());
    s->markServerUnavailable(QStringLiteral("falhou"));
    s->markServerAvailable();
    QCoro::waitFor(s->resolveEmpresaId([]() -> QCoro::Task<QString> { co_return kEmpresa; }));
    EXPECT_TRUE(screen.banner->isHidden());
}

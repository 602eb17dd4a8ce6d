#include "environment_banner.h"

#include "core/supabase_config.h"
#include "core/theme.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace {

constexpr int kSize = 120;

// Adds the banner to each top-level window when it is first shown.
class BannerInstaller final : public QObject
{
public:
    BannerInstaller(QString label, QColor color, QObject* parent)
        : QObject(parent), m_label(std::move(label)), m_color(color)
    {
    }

    void ensure(QWidget* w)
    {
        if (w && w->isWindow() && !w->findChild<EnvironmentBanner*>(QString(), Qt::FindDirectChildrenOnly)
            && w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup)
            new EnvironmentBanner(w, m_label, m_color);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            ensure(static_cast<QWidget*>(watched));
        return false;
    }

private:
    QString m_label;
    QColor m_color;
};

} // namespace

EnvironmentBanner::EnvironmentBanner(QWidget* window, QString label, QColor color)
    : QWidget(window), m_label(std::move(label)), m_color(color)
{
    setObjectName(QStringLiteral("environmentBanner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(kSize, kSize);
    window->installEventFilter(this);
    place();
    show();
}

void EnvironmentBanner::installFor(const QString& ambiente, QWidget* mainWindow)
{
    if (SupabaseConfig::isProducao(ambiente))
        return;
    const QString label = SupabaseConfig::rotuloAmbiente(ambiente);
    const QColor color = Theme::bannerColor(ambiente);
    auto* installer = new BannerInstaller(label, color, qApp);
    qApp->installEventFilter(installer);
    installer->ensure(mainWindow);
}

bool EnvironmentBanner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show
                                || event->type() == QEvent::ChildAdded || event->type() == QEvent::LayoutRequest))
        place();
    return false;
}

void EnvironmentBanner::place()
{
    auto* w = parentWidget();
    move(w->width() - width(), 0);
    raise();
}

void EnvironmentBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A band 45 degrees across the corner, as wide as the label needs.
    p.translate(width(), 0);
    p.rotate(45);
    const qreal band = 22;
    const qreal offset = 38;
    const QRectF rect(-kSize, offset, 2 * kSize, band);
    p.fillRect(rect, m_color);
    QFont f = font();
    f.setPointSizeF(10.2);
    f.setWeight(QFont::Black);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect, Qt::AlignCenter, m_label);
}

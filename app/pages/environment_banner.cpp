#include "environment_banner.h"

#include "core/supabase_config.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace {

constexpr qreal kBand = 22;

QFont bannerFont(QFont f)
{
    f.setPointSizeF(10.2);
    f.setWeight(QFont::Black);
    return f;
}

// Distance from the corner to the band's outer edge, so the label fits where the band crosses the corner.
qreal bandOffset(const QFont& font, const QString& label)
{
    const qreal text = QFontMetricsF(font).horizontalAdvance(label);
    return std::max<qreal>(20, (text + 16) / 2 - kBand / 2);
}

// Adds the banner to each top-level window when it is first shown.
class BannerInstaller final : public QObject
{
public:
    BannerInstaller(QString label, QColor color, QObject* parent)
        : QObject(parent), m_label(std::move(label)), m_color(color)
    {
    }

    QString label() const { return m_label; }

    void ensure(QWidget* w)
    {
        // A dialog over the main window leaves that window's banner in sight; covering a small dialog's
        // own corner would hide its text and buttons, unless the dialog keeps that corner clear.
        if (w && w->isWindow() && (!w->parentWidget() || ThemedDialog::carriesRibbon(w)) &&
            !w->findChild<EnvironmentBanner*>(QString(), Qt::FindDirectChildrenOnly) &&
            w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup)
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

int EnvironmentBanner::sideFor(const QString& label)
{
    return int(std::ceil((bandOffset(bannerFont(QApplication::font()), label) + kBand) * std::sqrt(2.0))) + 2;
}

EnvironmentBanner::EnvironmentBanner(QWidget* window, QString label, QColor color)
    : QWidget(window), m_label(std::move(label)), m_color(color)
{
    setObjectName(QStringLiteral("environmentBanner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    const int side = sideFor(m_label);
    resize(side, side);
    window->installEventFilter(this);
    place();
    show();
}

void EnvironmentBanner::installFor(const QString& ambiente, QWidget* mainWindow)
{
    static QPointer<BannerInstaller> installer;
    const QString label = SupabaseConfig::rotuloAmbiente(ambiente);
    // Start-up installs it before the main window exists; the main window then only gets its own.
    if (installer && installer->label() == label) {
        installer->ensure(mainWindow);
        return;
    }
    delete installer;
    ThemedDialog::setCornerRoom(0);
    // Production has none; an unknown name (labelled as production) stops start-up with its own message.
    if (label == SupabaseConfig::rotuloAmbiente(QStringLiteral("producao")))
        return;
    ThemedDialog::setCornerRoom(EnvironmentBanner::sideFor(label));
    installer = new BannerInstaller(label, Theme::bannerColor(ambiente), qApp);
    qApp->installEventFilter(installer);
    installer->ensure(mainWindow);
}

bool EnvironmentBanner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                                event->type() == QEvent::ChildAdded || event->type() == QEvent::LayoutRequest))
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
    const QFont f = bannerFont(font());
    const qreal offset = bandOffset(f, m_label);
    p.translate(width(), 0);
    p.rotate(45);
    const QRectF rect(-2 * width(), offset, 4 * width(), kBand);
    p.fillRect(rect, m_color);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect, Qt::AlignCenter, m_label);
}

/*
 * Paints a coloured strip with an icon, a message and a synchronise button, according to the state
 * of an OfflineService. The constructor connects stateChanged to apply and calls apply once for
 * the current state. apply picks text, button and colour or hides the strip; setColor fades to the
 * new colour through the animation, whose steps update m_color for paintEvent. The button only
 * starts a synchronisation: what the strip shows next comes back through the signal.
 */
#include "offline_status_banner.h"

#include "core/offline_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>

const QColor OfflineStatusBanner::kOfflineColor(0xB4, 0x53, 0x09);
const QColor OfflineStatusBanner::kPendingColor(0x25, 0x63, 0xEB);

namespace {

// Builds the outline from three ellipses and a base rectangle, placed as fractions of r. For r =
// (1, 2, 20, 18) the left ellipse starts at x = 1 + 20 * 0.05 = 2 and is 8 wide.
QPainterPath cloud(const QRectF& r)
{
    QPainterPath p;
    const qreal w = r.width(), h = r.height();
    p.addEllipse(QRectF(r.left() + w * 0.05, r.top() + h * 0.45, w * 0.4, h * 0.4));
    p.addEllipse(QRectF(r.left() + w * 0.25, r.top() + h * 0.2, w * 0.45, h * 0.5));
    p.addEllipse(QRectF(r.left() + w * 0.5, r.top() + h * 0.4, w * 0.42, h * 0.45));
    p.addRect(QRectF(r.left() + w * 0.25, r.top() + h * 0.6, w * 0.5, h * 0.25));
    // Merges the overlapping shapes into one outline; otherwise the pen would also draw the edges
    // inside the cloud.
    return p.simplified();
}

// Cloud with a stroke through it (offline) or with two arrows (waiting to synchronise).
QPixmap icon(bool offline, qreal dpr)
{
    const int size = 22;
    // At a ratio of 2 this allocates 44 x 44 real pixels, and setting the ratio lets the drawing
    // below keep its 22 x 22 coordinates.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so it must be cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 1.8);
    p.setPen(pen);
    p.drawPath(cloud(QRectF(1, 2, 20, 18)));
    if (offline) {
        p.drawLine(QPointF(3, 3), QPointF(19, 20));
    } else {
        p.drawLine(QPointF(8, 10), QPointF(8, 16));
        p.drawLine(QPointF(6, 12), QPointF(8, 10));
        p.drawLine(QPointF(10, 12), QPointF(8, 10));
        p.drawLine(QPointF(14, 10), QPointF(14, 16));
        p.drawLine(QPointF(12, 14), QPointF(14, 16));
        p.drawLine(QPointF(16, 14), QPointF(14, 16));
    }
    return pm;
}

} // namespace

OfflineStatusBanner::OfflineStatusBanner(QWidget* parent) : OfflineStatusBanner(&OfflineService::instance(), parent) {}

OfflineStatusBanner::OfflineStatusBanner(OfflineService* service, QWidget* parent)
    : QWidget(parent), m_service(service), m_icon(new QLabel(this)), m_text(new QLabel(this)),
      m_button(new QPushButton(tr("Sincronizar"), this)), m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("offlineStatusBanner"));
    m_icon->setObjectName(QStringLiteral("offlineBannerIcon"));
    m_text->setObjectName(QStringLiteral("offlineBannerText"));
    m_button->setObjectName(QStringLiteral("sincronizarButton"));

    QFont f = m_text->font();
    f.setWeight(QFont::DemiBold);
    m_text->setFont(f);
    m_text->setWordWrap(true);
    m_text->setStyleSheet(QStringLiteral("color: white;"));
    m_button->setFlat(true);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setStyleSheet(
        QStringLiteral("QPushButton { color: white; border: none; padding: 4px 8px; font-weight: 600; }"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    row->addWidget(m_icon);
    row->addWidget(m_text, 1);
    row->addWidget(m_button);

    m_animation->setDuration(200);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_color = v.value<QColor>();
        update();
    });
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (!m_service)
            return;
        // The strip follows the state; a failure of the run itself is in the state already.
        [](QPointer<OfflineService> s) -> QCoro::Task<void> {
            // The service comes in as a parameter because the coroutine frame copies parameters; a
            // capture would live in the temporary lambda, which is gone after the first
            // suspension.
            try {
                co_await s->synchronizePending();
            } catch (const std::exception&) {
            }
        }(m_service);
    });
    if (m_service) {
        connect(m_service, &OfflineService::stateChanged, this, &OfflineStatusBanner::apply);
        m_color = kOfflineColor;
        // The signal reports later changes only, so the present state is applied by hand.
        apply(m_service->state());
    }
}

// Fades only when the strip is visible and the colour differs. Otherwise it stops a running fade
// and takes the colour at once, so a strip that appears does not start in the colour of its
// previous state.
void OfflineStatusBanner::setColor(const QColor& c)
{
    if (!isVisible() || m_color == c) {
        m_animation->stop();
        m_color = c;
        update();
        return;
    }
    m_animation->stop();
    // Starts from the colour now on screen, so a change in the middle of a fade continues without
    // a jump.
    m_animation->setStartValue(m_color);
    m_animation->setEndValue(c);
    m_animation->start();
}

// Being offline wins over pending saves: offline with 3 pending gives the offline text with the
// count 3 and no button. Online with 3 pending offers the button, and lastError decides the
// wording. Online with none pending hides the strip.
void OfflineStatusBanner::apply(const OfflineState& s)
{
    const QString n = QString::number(s.pendingCount);
    if (s.offline) {
        m_text->setText(tr("Sem conexao. ") + n + tr(" alteracao(oes) salva(s) neste aparelho."));
        m_button->hide();
        setColor(kOfflineColor);
    } else if (s.pendingCount > 0) {
        m_text->setText(
            s.lastError.isEmpty()
                ? n + tr(" alteracao(oes) aguardando sincronizacao.")
                : n + tr(" alteracao(oes) precisa(m) de atencao. Toque em sincronizar para tentar novamente."));
        m_button->show();
        setColor(kPendingColor);
    } else {
        m_text->clear();
        hide(); // takes no space in the layout
        return;
    }
    // Drawn again on each visible state, for the pixel ratio of the screen the strip is on at that
    // time.
    m_icon->setPixmap(icon(s.offline, devicePixelRatioF()));
    show();
}

void OfflineStatusBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_color);
}

#include "widgets/material_icon.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace MaterialIcon {

namespace {

const QHash<QString, QString>& glifos()
{
    static const QHash<QString, QString> tabela = {
        {QStringLiteral("grid_view_rounded"), QStringLiteral("\u25A6")},
        {QStringLiteral("home_outlined"), QStringLiteral("\u2302")},
        {QStringLiteral("sticky_note_2_outlined"), QStringLiteral("\u270E")},
        {QStringLiteral("note_alt_outlined"), QStringLiteral("\u270E")},
        {QStringLiteral("dashboard_customize_outlined"), QStringLiteral("\u25A3")},
        {QStringLiteral("calendar_month_outlined"), QStringLiteral("\u2637")},
        {QStringLiteral("people_alt_outlined"), QStringLiteral("\u263A")},
        {QStringLiteral("assignment_outlined"), QStringLiteral("\u2630")},
        {QStringLiteral("handyman_outlined"), QStringLiteral("\u2692")},
        {QStringLiteral("request_quote_outlined"), QStringLiteral("\u2696")},
        {QStringLiteral("request_page_outlined"), QStringLiteral("\u2696")},
        {QStringLiteral("point_of_sale_outlined"), QStringLiteral("\u2318")},
        {QStringLiteral("attach_money_outlined"), QStringLiteral("$")},
        {QStringLiteral("insert_chart_outlined"), QStringLiteral("\u2587")},
        {QStringLiteral("analytics_outlined"), QStringLiteral("\u2587")},
        {QStringLiteral("account_balance_outlined"), QStringLiteral("\u2616")},
        {QStringLiteral("account_balance_wallet_outlined"), QStringLiteral("\u25A4")},
        {QStringLiteral("receipt_long_outlined"), QStringLiteral("\u2261")},
        {QStringLiteral("description_outlined"), QStringLiteral("\u274F")},
        {QStringLiteral("sell_outlined"), QStringLiteral("\u2710")},
        {QStringLiteral("percent_outlined"), QStringLiteral("%")},
        {QStringLiteral("folder_open_outlined"), QStringLiteral("\u25A5")},
        {QStringLiteral("shopping_cart_outlined"), QStringLiteral("\u229E")},
        {QStringLiteral("inventory_outlined"), QStringLiteral("\u25A7")},
        {QStringLiteral("inventory_2_outlined"), QStringLiteral("\u25A8")},
        {QStringLiteral("badge_outlined"), QStringLiteral("\u2655")},
        {QStringLiteral("history"), QStringLiteral("\u21BA")},
        {QStringLiteral("contact_phone_outlined"), QStringLiteral("\u260E")},
        {QStringLiteral("location_on_outlined"), QStringLiteral("\u2609")},
        {QStringLiteral("notes"), QStringLiteral("\u2261")},
        {QStringLiteral("warning_amber_rounded"), QStringLiteral("\u26A0")},
        {QStringLiteral("category_outlined"), QStringLiteral("\u25C8")},
        {QStringLiteral("build_outlined"), QStringLiteral("\u2692")},
        {QStringLiteral("design_services_outlined"), QStringLiteral("\u270D")},
        {QStringLiteral("local_shipping_outlined"), QStringLiteral("\u2708")},
        {QStringLiteral("payments_outlined"), QStringLiteral("\u25AD")},
        {QStringLiteral("business_outlined"), QStringLiteral("\u2617")},
        {QStringLiteral("business_center_outlined"), QStringLiteral("\u2617")},
        {QStringLiteral("system_update_alt_outlined"), QStringLiteral("\u21E9")},
        {QStringLiteral("privacy_tip_outlined"), QStringLiteral("\u2139")},
        {QStringLiteral("tune_outlined"), QStringLiteral("\u2699")},
        {QStringLiteral("palette_outlined"), QStringLiteral("\u2740")},
        {QStringLiteral("lock_reset_outlined"), QStringLiteral("\u21BA")},
        {QStringLiteral("mark_unread_chat_alt_outlined"), QStringLiteral("\u2709")},
        {QStringLiteral("logout"), QStringLiteral("\u21A6")},
        {QStringLiteral("notifications_outlined"), QStringLiteral("\u25C9")},
        {QStringLiteral("event_outlined"), QStringLiteral("\u2637")},
        {QStringLiteral("check"), QStringLiteral("\u2713")},
        {QStringLiteral("close"), QStringLiteral("\u2715")},
        {QStringLiteral("search"), QStringLiteral("\u2315")},
        {QStringLiteral("help_outline"), QStringLiteral("?")},
        {QStringLiteral("refresh"), QStringLiteral("\u27F3")},
        {QStringLiteral("download_outlined"), QStringLiteral("\u2B07")},
        {QStringLiteral("open_in_new"), QStringLiteral("\u2197")},
        {QStringLiteral("lightbulb_outline"), QStringLiteral("\u2600")},
        {QStringLiteral("arrow_forward"), QStringLiteral("\u2192")},
        {QStringLiteral("system_update_outlined"), QStringLiteral("\u27F3")},
        {QStringLiteral("more_vert"), QStringLiteral("\u22EE")},
        {QStringLiteral("more_horiz"), QStringLiteral("\u22EF")},
        {QStringLiteral("add"), QStringLiteral("+")},
        {QStringLiteral("cloud_upload_outlined"), QStringLiteral("\u2601")},
        {QStringLiteral("event_available_outlined"), QStringLiteral("\u2637")},
        {QStringLiteral("filter_alt_off_outlined"), QStringLiteral("\u2298")},
        {QStringLiteral("filter_alt_outlined"), QStringLiteral("\u25BD")},
        {QStringLiteral("checklist"), QStringLiteral("\u2611")},
        {QStringLiteral("check_circle_outline"), QStringLiteral("\u2714")},
        {QStringLiteral("photo_camera_outlined"), QStringLiteral("\u25CE")},
        {QStringLiteral("edit_outlined"), QStringLiteral("\u270E")},
        {QStringLiteral("content_copy"), QStringLiteral("\u2750")},
        {QStringLiteral("toggle_off_outlined"), QStringLiteral("\u25CB")},
        {QStringLiteral("toggle_on_outlined"), QStringLiteral("\u25C9")},
        {QStringLiteral("settings_outlined"), QStringLiteral("\u2699")},
        {QStringLiteral("save_outlined"), QStringLiteral("\u2714")},
        {QStringLiteral("delete_outline"), QStringLiteral("\u2716")},
        {QStringLiteral("verified_user_outlined"), QStringLiteral("\u2714")},
        {QStringLiteral("policy_outlined"), QStringLiteral("\u2696")},
        {QStringLiteral("info_outline"), QStringLiteral("\u2139")},
        {QStringLiteral("delete_forever_outlined"), QStringLiteral("\u2716")},
        {QStringLiteral("warning_amber_rounded"), QStringLiteral("\u26A0")},
        {QStringLiteral("chevron_right"), QStringLiteral("\u203A")},
        {QStringLiteral("groups_outlined"), QStringLiteral("\u2687")},
        {QStringLiteral("lock_outline"), QStringLiteral("\u26BF")},
        {QStringLiteral("push_pin_outlined"), QStringLiteral("\u2020")},
        {QStringLiteral("person_add_alt"), QStringLiteral("\u271A")},
        {QStringLiteral("person_outline"), QStringLiteral("\u263A")},
        {QStringLiteral("draw_outlined"), QStringLiteral("\u2712")},
        {QStringLiteral("picture_as_pdf_outlined"), QStringLiteral("\u274F")},
    };
    return tabela;
}

} // namespace

QStringList names()
{
    return glifos().keys();
}

QString glyph(const QString& name)
{
    return glifos().value(name, QStringLiteral("\u2022"));
}

namespace {

// The icons of the top bar and the panel's search, seen all day, are drawn as outlines: no font has a bell,
// the arrow glyph reads as a mathematical sign and the search glyph is a speck.
bool drawOutline(QPainter& p, const QString& name, qreal s)
{
    if (name == QLatin1String("notifications_outlined")) {
        QPainterPath bell;
        bell.moveTo(0.22 * s, 0.70 * s);
        bell.lineTo(0.28 * s, 0.62 * s);
        bell.lineTo(0.28 * s, 0.45 * s);
        bell.cubicTo(0.28 * s, 0.30 * s, 0.38 * s, 0.22 * s, 0.50 * s, 0.22 * s);
        bell.cubicTo(0.62 * s, 0.22 * s, 0.72 * s, 0.30 * s, 0.72 * s, 0.45 * s);
        bell.lineTo(0.72 * s, 0.62 * s);
        bell.lineTo(0.78 * s, 0.70 * s);
        bell.closeSubpath();
        p.drawPath(bell);
        p.drawLine(QPointF(0.50 * s, 0.16 * s), QPointF(0.50 * s, 0.22 * s));
        p.drawArc(QRectF(0.43 * s, 0.70 * s, 0.14 * s, 0.12 * s), 180 * 16, 180 * 16);
        return true;
    }
    if (name == QLatin1String("search")) {
        p.drawEllipse(QPointF(0.44 * s, 0.44 * s), 0.19 * s, 0.19 * s);
        p.drawLine(QPointF(0.58 * s, 0.58 * s), QPointF(0.78 * s, 0.78 * s));
        return true;
    }
    if (name == QLatin1String("logout")) {
        QPainterPath door;
        door.moveTo(0.46 * s, 0.22 * s);
        door.lineTo(0.22 * s, 0.22 * s);
        door.lineTo(0.22 * s, 0.78 * s);
        door.lineTo(0.46 * s, 0.78 * s);
        p.drawPath(door);
        p.drawLine(QPointF(0.40 * s, 0.50 * s), QPointF(0.80 * s, 0.50 * s));
        QPainterPath head;
        head.moveTo(0.66 * s, 0.36 * s);
        head.lineTo(0.80 * s, 0.50 * s);
        head.lineTo(0.66 * s, 0.64 * s);
        p.drawPath(head);
        return true;
    }
    return false;
}

} // namespace

QIcon icon(const QString& name, const QColor& color, int size)
{
    QPixmap pm(size * 2, size * 2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPen pen(color, qMax(2.0, size * 2 / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    if (!drawOutline(p, name, size * 2)) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(size * 2 * 3 / 4);
        p.setFont(f);
        p.drawText(pm.rect(), Qt::AlignCenter, glyph(name));
    }
    p.end();
    pm.setDevicePixelRatio(2.0);
    return QIcon(pm);
}

} // namespace MaterialIcon

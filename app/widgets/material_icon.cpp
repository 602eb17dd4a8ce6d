/*
 * Turns icon names into pictures by letting the bundled font shape a name into a single ligature
 * glyph. A name is first resolved to the ligature that exists for it, then drawn as text in the
 * wanted colour, or as a dot when there is none. Resolved names and, for cachedIcon(), finished
 * icons stay in static hashes without a lock, so calls belong on the GUI thread, where QPixmap is
 * used as well.
 */
#include "widgets/material_icon.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>
#include <QTextLayout>

// Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside MaterialIcon.
// The call registers the resource even when it is linked from a static library.
static void carregarRecursoDaFonte()
{
    Q_INIT_RESOURCE(material_icons);
}

namespace MaterialIcon {

namespace {

const QStringList kSufixos = {QStringLiteral("_outlined"), QStringLiteral("_rounded"), QStringLiteral("_sharp")};

QFont fonte(int pixelSize)
{
    QFont f(fontFamily());
    f.setPixelSize(pixelSize);
    // A letter the font lacks must not be borrowed from another font: the ligature check counts on it.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

// True when the font turns the whole text into a single glyph of its own.
bool umaLigadura(const QString& texto)
{
    QTextLayout layout(texto, fonte(24));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1 || runs.first().glyphIndexes().size() != 1)
        return false;
    // Glyph 0 is the font's mark for a missing character, so a single glyph alone does not prove a
    // match. The family check rejects a glyph that came from another font.
    return runs.first().glyphIndexes().first() != 0 && runs.first().rawFont().familyName() == fontFamily();
}

} // namespace

QString fontFamily()
{
    // The static initializer runs once, so the font is registered a single time. If registration
    // fails, the family list is empty and the usual family name is used, which works only where
    // that font is installed.
    static const QString familia = [] {
        carregarRecursoDaFonte();
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        const QStringList familias = QFontDatabase::applicationFontFamilies(id);
        return familias.isEmpty() ? QStringLiteral("Material Icons") : familias.first();
    }();
    return familia;
}

QString glyph(const QString& name)
{
    static QHash<QString, QString> cache;
    const auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    QString ligadura;
    if (umaLigadura(name)) {
        ligadura = name;
    } else {
        // The full name was tried first, so a suffix is dropped only when needed: if
        // "home_outlined" has no ligature, "home" is tested and returned when it has one.
        for (const QString& sufixo : kSufixos) {
            if (name.endsWith(sufixo) && umaLigadura(name.chopped(sufixo.size()))) {
                ligadura = name.chopped(sufixo.size());
                break;
            }
        }
    }
    // Failures are stored too, as an empty string, so an unknown name is not shaped again at each
    // call.
    cache.insert(name, ligadura);
    return ligadura;
}

QStringList names()
{
    // The shell's own screens; the module catalogue and the panel's cards bring their names with them.
    return {
        QStringLiteral("grid_view_rounded"),
        QStringLiteral("home_outlined"),
        QStringLiteral("notifications_outlined"),
        QStringLiteral("event_outlined"),
        QStringLiteral("event_available_outlined"),
        QStringLiteral("calendar_month_outlined"),
        QStringLiteral("people_alt_outlined"),
        QStringLiteral("assignment_outlined"),
        QStringLiteral("business_center_outlined"),
        QStringLiteral("lock_reset_outlined"),
        QStringLiteral("vpn_key_outlined"),
        QStringLiteral("mark_unread_chat_alt_outlined"),
        QStringLiteral("logout"),
        QStringLiteral("check"),
        QStringLiteral("close"),
        QStringLiteral("search"),
        QStringLiteral("help_outline"),
        QStringLiteral("refresh"),
        QStringLiteral("download_outlined"),
        QStringLiteral("open_in_new"),
        QStringLiteral("lightbulb_outline"),
        QStringLiteral("arrow_forward"),
        QStringLiteral("arrow_back"),
        QStringLiteral("system_update_outlined"),
        QStringLiteral("more_vert"),
        QStringLiteral("more_horiz"),
        QStringLiteral("add"),
        QStringLiteral("settings_outlined"),
        QStringLiteral("save_outlined"),
        QStringLiteral("delete_outline"),
        QStringLiteral("person_add_alt"),
        QStringLiteral("person_add"),
        QStringLiteral("visibility"),
        QStringLiteral("visibility_off"),
        QStringLiteral("lock"),
        QStringLiteral("send"),
        QStringLiteral("business"),
        QStringLiteral("info_outline"),
        QStringLiteral("warning_amber"),
        QStringLiteral("error_outline"),
    };
}

QIcon icon(const QString& name, const QColor& color, int size)
{
    // Drawn at twice the size so the icon stays sharp on high-density screens.
    const int lado = size * 2;
    QPixmap pm(lado, lado);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(color);
    const QString ligadura = glyph(name);
    if (ligadura.isEmpty()) {
        // An unknown name still takes its place, as a dot.
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(lado / 2.0, lado / 2.0), lado / 8.0, lado / 8.0);
    } else {
        // The font size equals the side of the pixmap, so the glyph's em square fills it.
        p.setFont(fonte(lado));
        p.drawText(pm.rect(), Qt::AlignCenter, ligadura);
    }
    p.end();
    // Makes the doubled pixmap count at its requested size: for size 24 it has 48 x 48 pixels but
    // is laid out as 24 x 24.
    pm.setDevicePixelRatio(2.0);
    return QIcon(pm);
}

const QIcon& cachedIcon(const QString& name, const QColor& color, int size)
{
    static QHash<QString, QIcon> cache;
    // The colour is written with its alpha, so shades that differ only in opacity get separate
    // entries, for example "close#ff33415524" for size 24.
    const QString key = name + color.name(QColor::HexArgb) + QString::number(size);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, icon(name, color, size));
    // The reference points into the hash, and a later insertion may move its entries, so a caller
    // that keeps the icon beyond the next call needs a copy.
    return *it;
}

} // namespace MaterialIcon

/*
 * Lets the user choose which optional fields the service-order form shows, and stores each change
 * at once. FieldSwitchList draws the rows and reports flips by field key; OsFieldConfigPage keeps
 * the resulting JSON object and hands it to OsFormConfig. Loading, saving and resetting are
 * coroutines that hold the page through a QPointer and check it after waiting. m_saving lets one
 * write run at a time, and m_pending remembers that newer values are waiting.
 */
#include "os_field_config_page.h"
#include "widgets/page_parts.h"

#include "backend/backend_errors.h"
#include "core/form_config_service.h"
#include "core/os_form_config.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "widgets/material_icon.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>

namespace {

// An open eye for a shown field, a crossed one for a hidden field.
QPixmap eyePixmap(bool open, int size)
{
    // Drawn at twice the logical size to stay sharp on dense screens: size 22 gives a 44 by 44
    // pixel image, while the painter still works in 22 by 22 coordinates.
    const qreal dpr = 2;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = open ? QColor(0x24, 0x55, 0xE6) : QColor(0x94, 0xA3, 0xB8);
    p.setPen(QPen(color, 1.8));
    // For size 22 this is x 2 to 20 and y 5.5 to 16.5, with the centre line at y 11.
    const QRectF r(2, size * 0.25, size - 4, size * 0.5);
    QPainterPath eye;
    eye.moveTo(r.left(), r.center().y());
    // A quadratic curve reaches halfway to its control point, which is why that point lies outside
    // the rectangle. For size 22 it is at y -1.1, so the lid peaks at (11 - 1.1) / 2 = 4.95, close
    // to the rectangle's top of 5.5.
    eye.quadTo(r.center().x(), r.top() - r.height() * 0.6, r.right(), r.center().y());
    eye.quadTo(r.center().x(), r.bottom() + r.height() * 0.6, r.left(), r.center().y());
    p.drawPath(eye);
    // The brush is set after the outline is drawn; set earlier, it would fill the whole eye and
    // hide the pupil.
    p.setBrush(color);
    p.drawEllipse(r.center(), size * 0.12, size * 0.12);
    if (!open)
        p.drawLine(QPointF(3, size - 3), QPointF(size - 3, 3));
    return pm;
}

} // namespace

// Builds one row per field. Position i means the same field in m_fields, m_switches and m_eyes, so
// the three lists must keep equal order and length.
FieldSwitchList::FieldSwitchList(QString form, QList<Field> fields, QWidget* parent)
    : QWidget(parent), m_form(std::move(form)), m_fields(std::move(fields))
{
    setObjectName(QStringLiteral("campos_") + m_form);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < m_fields.size(); ++i) {
        const Field& f = m_fields[i];
        if (i > 0) {
            auto* line = new QFrame(this);
            line->setFrameShape(QFrame::HLine);
            line->setStyleSheet(QStringLiteral("color: #E7ECF3;"));
            layout->addWidget(line);
        }
        auto* row = new QWidget(this);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 8, 12, 8);
        auto* eye = new QLabel(row);
        // The object names combine form and field key, so a key repeated within one form would
        // give two rows the same names.
        eye->setObjectName(QStringLiteral("olho_") + m_form + QLatin1Char('_') + f.key);
        eye->setFixedSize(24, 24);
        rowLayout->addWidget(eye);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A field without a label falls back to its key, which also becomes the switch's
        // accessible name.
        auto* label = new QLabel(f.label.isEmpty() ? f.key : f.label, row);
        QFont lf = label->font();
        lf.setBold(true);
        label->setFont(lf);
        label->setWordWrap(true); // a long name never widens a narrow window
        auto* sub = new QLabel(f.subtitle, row);
        sub->setObjectName(QStringLiteral("subtitulo_") + m_form + QLatin1Char('_') + f.key);
        sub->setWordWrap(true);
        sub->setStyleSheet(QStringLiteral("color: #64748B;"));
        texts->addWidget(label);
        texts->addWidget(sub);
        rowLayout->addLayout(texts, 1);
        auto* check = new QCheckBox(row);
        check->setObjectName(QStringLiteral("campo_") + m_form + QLatin1Char('_') + f.key);
        check->setAccessibleName(label->text());
        check->setChecked(true);
        // Connected after the initial setChecked(true), so building the list reports no flip.
        // Capturing the index is sound because m_fields is not altered after construction.
        connect(check, &QCheckBox::toggled, this, [this, i](bool on) {
            showState(i, on);
            emit toggled(m_fields[i].key, on);
        });
        rowLayout->addWidget(check);
        layout->addWidget(row);
        m_switches.append(check);
        m_eyes.append(eye);
        // Must follow the append, since showState looks the eye up in m_eyes by index.
        showState(i, true);
    }
}

void FieldSwitchList::showState(int index, bool on)
{
    QLabel* eye = m_eyes[index];
    // The state is also kept as a property, readable without inspecting the pixmap.
    eye->setProperty("visivel", on);
    eye->setPixmap(eyePixmap(on, 22));
}

void FieldSwitchList::setValues(const QJsonObject& values)
{
    for (int i = 0; i < m_fields.size(); ++i) {
        const QJsonValue v = values.value(m_fields[i].key);
        // Anything but a real boolean counts as on: a missing key, null or the string "false" all
        // leave the field shown.
        const bool on = v.isBool() ? v.toBool() : true;
        // Without the blocker each setChecked that changes a switch would emit toggled, and the
        // page would save the values it has just loaded. The blocked signal also skips the eye,
        // hence the explicit showState.
        const QSignalBlocker block(m_switches[i]);
        m_switches[i]->setChecked(on);
        showState(i, on);
    }
}

QJsonObject FieldSwitchList::values() const
{
    QJsonObject out;
    for (int i = 0; i < m_fields.size(); ++i)
        out.insert(m_fields[i].key, m_switches[i]->isChecked());
    return out;
}

// Starts from the defaults, so values() has a usable answer before loading ends.
OsFieldConfigPage::OsFieldConfigPage(QWidget* parent) : QWidget(parent), m_values(OsFormConfig::defaults())
{
    setObjectName(QStringLiteral("osFieldConfigPage"));
    m_stack = PageParts::loadingStack(this);

    auto* content = new QWidget(m_stack);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* heading = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Configuração da Ordem de Serviço"), content);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    title->setFont(tf);
    texts->addWidget(title);
    auto* line = new QLabel(QStringLiteral("Marque os campos que devem aparecer no formulário da OS."), content);
    line->setWordWrap(true);
    texts->addWidget(line);
    heading->addLayout(texts, 1);
    m_restaurar = new QPushButton(MaterialIcon::icon(QStringLiteral("refresh")), QStringLiteral("Restaurar"), content);
    m_restaurar->setObjectName(QStringLiteral("restaurarButton"));
    Theme::markTextButton(m_restaurar);
    connect(m_restaurar, &QPushButton::clicked, this, &OsFieldConfigPage::reset);
    heading->addWidget(m_restaurar, 0, Qt::AlignTop);
    layout->addLayout(heading);

    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("camposCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 4, 0, 4);
    QList<FieldSwitchList::Field> fields;
    for (const QString& key : OsFormConfig::keys())
        fields.append({key, OsFormConfig::label(key), OsFormConfig::description(key)});
    m_list = new FieldSwitchList(QStringLiteral("os"), fields, card);
    connect(m_list, &FieldSwitchList::toggled, this, &OsFieldConfigPage::setValue);
    cardLayout->addWidget(m_list);
    layout->addWidget(card);
    layout->addStretch();
    m_stack->addWidget(content);
    // Comes last because the coroutine starts running inside this call and later uses the list and
    // the stack built above.
    load();
}

void OsFieldConfigPage::load()
{
    [](QPointer<OsFieldConfigPage> self) -> QCoro::Task<void> {
        const QJsonObject values = co_await OsFormConfig::load();
        if (!self)
            co_return;
        self->m_values = values;
        self->m_list->setValues(values);
        self->m_loading = false;
        // Index 1 is the content page; the stack shows its loading page until here.
        self->m_stack->setCurrentIndex(1);
        emit self->loaded();
    }(this);
}

void OsFieldConfigPage::setValue(const QString& key, bool value)
{
    // The value goes in before save(), which copies m_values when it starts a write.
    m_values.insert(key, value);
    save();
}

void OsFieldConfigPage::save()
{
    // Flips made during a write are merged. If A is being saved while B and C are flipped, one
    // further write follows, carrying all three, because m_values already holds them.
    if (m_saving) {
        m_pending = true;
        return;
    }
    m_saving = true;
    // The values are passed as a copy, so flips made during the write change m_values but not what
    // is being written.
    [](QPointer<OsFieldConfigPage> self, QJsonObject values) -> QCoro::Task<void> {
        QString error;
        try {
            co_await OsFormConfig::save(values);
        } catch (const std::exception& e) {
            error = PageParts::errorText(e);
        }
        if (!self)
            co_return;
        // Must be cleared before save() is called again below, or that call would just set
        // m_pending and return.
        self->m_saving = false;
        if (!error.isEmpty()) {
            // The switch stays where it was put: the device copy holds it, only the company's copy is behind.
            if (self->isVisible())
                MessageBar::showError(formConfigSalvoSoNoAparelho(error));
            // Newer values are tried even after a failure. saveFinished is held back until no
            // write is pending, so a chain of saves reports once, with the result of its last
            // write.
            if (self->m_pending) {
                self->m_pending = false;
                self->save();
                co_return;
            }
            emit self->saveFinished(false);
            co_return;
        }
        if (self->m_pending) {
            self->m_pending = false;
            self->save();
            co_return;
        }
        emit self->saveFinished(true);
    }(this, m_values);
}

void OsFieldConfigPage::reset()
{
    if (m_saving)
        return;
    [](QPointer<OsFieldConfigPage> self) -> QCoro::Task<void> {
        const bool confirmed = co_await Dialogs::confirm(
            self, QStringLiteral("Restaurar padrão"),
            QStringLiteral("Voltar todos os campos da ordem de serviço ao padrão de fábrica?"),
            QStringLiteral("Restaurar"));
        // m_saving is tested again because a flip may have started a write while the dialog was
        // open.
        if (!self || !confirmed || self->m_saving)
            co_return;
        // Taking the save flag makes flips during the reset set m_pending instead of starting a
        // write that would compete with it.
        self->m_saving = true;
        self->m_restaurar->setEnabled(false);
        QString error;
        try {
            co_await OsFormConfig::reset();
        } catch (const std::exception& e) {
            error = PageParts::errorText(e);
        }
        // After a failed company write the device holds no entries (all on); a load could bring back the
        // company's older values over them.
        QJsonObject values = OsFormConfig::defaults();
        if (error.isEmpty())
            values = co_await OsFormConfig::load();
        if (!self)
            co_return;
        self->m_saving = false;
        // Flips made while the reset ran are dropped, since the values shown next replace them.
        self->m_pending = false;
        self->m_restaurar->setEnabled(true);
        self->m_values = values;
        // setValues blocks the switches' signals, so showing the restored state starts no new
        // save.
        self->m_list->setValues(values);
        if (self->isVisible()) {
            if (error.isEmpty())
                MessageBar::show(QStringLiteral("Configuração restaurada."), MessageBar::Kind::Success, 4000);
            else
                MessageBar::showError(formConfigSalvoSoNoAparelho(error));
        }
        emit self->resetFinished(error.isEmpty());
    }(this);
}

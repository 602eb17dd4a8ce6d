/*
 * Lets the user tick which optional order fields are shown, starting from the settings it is
 * given. The checkboxes are built once and kept by field key, and the same key list is used to
 * create them and to read them back. Restoring writes the defaults and refreshes the boxes without
 * closing; applying saves, closes and then announces the choice by signal, so the owner decides
 * what to do with it. Both are coroutines that check that the dialog is still there after waiting.
 */
#include "ordem_servico_campos_dialog.h"

#include "core/form_config_service.h"
#include "core/os_form_config.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// The list has to be built before mostrar() runs, because mostrar() only walks the boxes already
// in m_chaves and would otherwise set nothing. The settings passed in are not kept: from here on
// the boxes hold the state.
OrdemServicoCamposDialog::OrdemServicoCamposDialog(const QJsonObject& campos, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("camposOsDialog"));
    setWindowTitle(QStringLiteral("Campos da Ordem de Servico"));
    resize(520, 640);
    auto* layout = ThemedDialog::outerLayout(this);
    layout->addWidget(ThemedDialog::titleBar(QStringLiteral("Campos da Ordem de Servico"), this,
                                             MaterialIcon::icon(QStringLiteral("close"))));
    layout->addWidget(montarLista(), 1);
    mostrar(campos);
    auto* botoes = ThemedDialog::makeButtonRow();
    auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    auto* restaurarBotao = new QPushButton(QStringLiteral("Restaurar"), this);
    restaurarBotao->setObjectName(QStringLiteral("restaurarCampos"));
    for (QPushButton* b : {cancelar, restaurarBotao})
        Theme::markOutlined(b);
    auto* aplicarBotao = new QPushButton(QStringLiteral("Aplicar"), this);
    aplicarBotao->setObjectName(QStringLiteral("aplicarCampos"));
    Theme::markPrimary(aplicarBotao);
    botoes->addWidget(cancelar);
    botoes->addWidget(restaurarBotao);
    botoes->addWidget(aplicarBotao);
    layout->addLayout(botoes);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(restaurarBotao, &QPushButton::clicked, this, [this] { restaurar(); });
    connect(aplicarBotao, &QPushButton::clicked, this, [this] { aplicar(); });
}

// One row per optional field: its name and description, and its switch.
QWidget* OrdemServicoCamposDialog::montarLista()
{
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* lista = new QWidget(scroll);
    auto* ll = new QVBoxLayout(lista);
    // Aligned with the title and the buttons; room on the right for the scroll bar.
    ll->setContentsMargins(0, 0, 12, 0);
    for (const QString& k : OsFormConfig::keys()) {
        auto* row = new QWidget(lista);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(4, 4, 4, 4);
        auto* textos = new QVBoxLayout;
        textos->setSpacing(0);
        auto* t = new QLabel(OsFormConfig::label(k), row);
        t->setStyleSheet(QStringLiteral("font-weight: 600;"));
        auto* s = new QLabel(OsFormConfig::description(k), row);
        s->setStyleSheet(QStringLiteral("color: #64748B;"));
        textos->addWidget(t);
        textos->addWidget(s);
        rl->addLayout(textos, 1);
        auto* c = new QCheckBox(row);
        c->setObjectName(QStringLiteral("campoOs_") + k);
        rl->addWidget(c);
        // The map does not own the boxes; each belongs to its row widget and goes with the dialog.
        m_chaves.insert(k, c);
        ll->addWidget(row);
    }
    scroll->setWidget(lista);
    return scroll;
}

// Walks the boxes, not the given values, so unknown keys in the settings are ignored. A key that
// is missing or not a boolean ticks its box: an empty object ticks them all.
void OrdemServicoCamposDialog::mostrar(const QJsonObject& valores)
{
    for (auto it = m_chaves.begin(); it != m_chaves.end(); ++it) {
        const QJsonValue v = valores.value(it.key());
        it.value()->setChecked(v.isBool() ? v.toBool() : true);
    }
}

// Writes an explicit true or false for each key, so the result never relies on the default for
// missing keys. Each key needs its box in m_chaves, since the lookup is used without a null check.
QJsonObject OrdemServicoCamposDialog::valores() const
{
    QJsonObject o;
    for (const QString& k : OsFormConfig::keys())
        o.insert(k, m_chaves.value(k)->isChecked());
    return o;
}

// The defaults are stored as soon as this runs, before any "Aplicar". No signal is emitted, so the
// order form keeps its current fields until the user applies.
QCoro::Task<void> OrdemServicoCamposDialog::restaurar()
{
    QPointer<OrdemServicoCamposDialog> self(this);
    try {
        co_await OsFormConfig::reset();
        const QJsonObject v = co_await OsFormConfig::load();
        if (self)
            mostrar(v);
    } catch (const std::exception& e) {
        // The device already holds the defaults; only the company's copy is behind.
        if (self) {
            mostrar(OsFormConfig::defaults());
            MessageBar::show(formConfigSalvoSoNoAparelho(PageParts::errorText(e)));
        }
    }
}

QCoro::Task<void> OrdemServicoCamposDialog::aplicar()
{
    QPointer<OrdemServicoCamposDialog> self(this);
    // Read before the wait, so the value saved and the value announced are the same even if a box
    // is changed while the save runs.
    const QJsonObject v = valores();
    try {
        co_await OsFormConfig::save(v);
    } catch (const std::exception& e) {
        // Kept on the device and applied; the company's copy is behind.
        MessageBar::show(formConfigSalvoSoNoAparelho(PageParts::errorText(e)));
    }
    if (!self)
        co_return;
    // The signal follows accept(), so this object must outlive its own closing. An owner that
    // waits for the dialog should use deleteLater() and not delete it directly when it finishes.
    accept();
    emit aplicados(v);
}

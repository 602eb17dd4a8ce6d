/*
 * Shows a dialog with one checkbox per optional order field, built on the spot inside a coroutine
 * that stays suspended until the dialog finishes. The boxes start from the form's current settings
 * and are kept in a map by field key, which one lambda writes to the boxes and another reads back
 * as JSON. Restoring stores the defaults at once, while applying saves the choice, closes the
 * dialog and then updates the form.
 */
#include "ordem_servico_form_dialog.h"

#include "core/form_config_service.h"
#include "core/os_form_config.h"
#include "ordens_ui.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

// The gear of the order form: which optional fields it shows, for this device and the whole company.
QCoro::Task<void> OrdemServicoFormDialog::abrirConfigCampos()
{
    // Without the permission the gear is hidden as well, but the check here also covers a direct
    // call. During a save the fields must not change under it.
    if (!m_podeConfigurar || m_salvando)
        co_return;
    QPointer<OrdemServicoFormDialog> self(this);
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("camposOsDialog"));
    // Deleted after the wait, not on close: a deleted dialog drops the queued finished() that resumes us.
    const auto descartar = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    dialog->setWindowTitle(QStringLiteral("Campos da Ordem de Servico"));
    dialog->resize(520, 640);
    auto* layout = ThemedDialog::outerLayout(dialog);
    layout->addWidget(OrdensUi::barraTitulo(QStringLiteral("Campos da Ordem de Servico"), dialog, nullptr));
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* lista = new QWidget(scroll);
    auto* ll = new QVBoxLayout(lista);
    // Aligned with the title and the buttons; room on the right for the scroll bar.
    ll->setContentsMargins(0, 0, 12, 0);
    QHash<QString, QCheckBox*> chaves;
    auto mostrar = [&chaves](const QJsonObject& valores) {
        for (auto it = chaves.begin(); it != chaves.end(); ++it) {
            // A key that is missing or holds something other than a boolean counts as on, so a
            // field added later shows until someone switches it off. For example, {"marca": false}
            // unticks that one box and ticks the rest.
            const QJsonValue v = valores.value(it.key());
            it.value()->setChecked(v.isBool() ? v.toBool() : true);
        }
    };
    // The same key list drives this loop and the reading in valores below, which looks each box up
    // without a null check. Both have to use the same keys.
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
        chaves.insert(k, c);
        ll->addWidget(row);
    }
    mostrar(m_campos);
    scroll->setWidget(lista);
    layout->addWidget(scroll, 1);
    auto* botoes = ThemedDialog::makeButtonRow();
    auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), dialog);
    auto* restaurar = new QPushButton(QStringLiteral("Restaurar"), dialog);
    restaurar->setObjectName(QStringLiteral("restaurarCampos"));
    for (QPushButton* b : {cancelar, restaurar})
        Theme::markOutlined(b);
    auto* aplicar = new QPushButton(QStringLiteral("Aplicar"), dialog);
    aplicar->setObjectName(QStringLiteral("aplicarCampos"));
    Theme::markPrimary(aplicar);
    botoes->addWidget(cancelar);
    botoes->addWidget(restaurar);
    botoes->addWidget(aplicar);
    layout->addLayout(botoes);
    auto valores = [&chaves] {
        QJsonObject o;
        for (const QString& k : OsFormConfig::keys())
            o.insert(k, chaves.value(k)->isChecked());
        return o;
    };
    connect(cancelar, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(restaurar, &QPushButton::clicked, dialog, [dialog, mostrar]() -> QCoro::Task<void> {
        QPointer<QDialog> d(dialog);
        try {
            co_await OsFormConfig::reset();
            // Read back after the reset so the boxes show what is now stored. The reset is already
            // saved at this point: closing with "Cancelar" afterwards does not bring the earlier
            // choice back, it only leaves the open form as it was.
            const QJsonObject v = co_await OsFormConfig::load();
            if (d)
                mostrar(v);
        } catch (const std::exception& e) {
            // The device already holds the defaults; only the company's copy is behind.
            if (d) {
                mostrar(OsFormConfig::defaults());
                OrdensUi::mensagem(formConfigSalvoSoNoAparelho(OrdensUi::textoFalha(e)));
            }
        }
    });
    connect(aplicar, &QPushButton::clicked, dialog, [dialog, valores, self]() -> QCoro::Task<void> {
        QPointer<QDialog> d(dialog);
        // Taken before the first wait, while the boxes surely exist, and the same value is both
        // saved and applied.
        const QJsonObject v = valores();
        try {
            co_await OsFormConfig::save(v);
        } catch (const std::exception& e) {
            // Kept on the device and applied; the company's copy is behind.
            OrdensUi::mensagem(formConfigSalvoSoNoAparelho(OrdensUi::textoFalha(e)));
        }
        // With the dialog gone there is nothing to close, and the choice is not pushed to the open
        // form either.
        if (!d)
            co_return;
        d->accept();
        if (self)
            self->aplicarCampos(v);
    });
    dialog->open();
    // Keeps this coroutine's frame, and with it the map the lambdas refer to, until the dialog
    // closes. The scope guard then runs and schedules the deletion.
    co_await qCoro(dialog.data(), &QDialog::finished);
}

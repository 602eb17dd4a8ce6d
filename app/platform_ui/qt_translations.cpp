/*
 * Installs Qt's Brazilian Portuguese texts in the application, which must already exist because it
 * owns the translator.
 */
#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// Kept outside the namespace because Q_INIT_RESOURCE does not work inside one.
static void carregarRecursoDasTraducoes()
{
    Q_INIT_RESOURCE(qt_pt_br);
}

namespace QtTranslations {

QString install()
{
    // Set only on success: later calls return the same file, while a failed attempt can be
    // repeated.
    static QTranslator* instalado = nullptr;
    if (instalado)
        return instalado->filePath();
    carregarRecursoDasTraducoes();
    auto* tradutor = new QTranslator(QCoreApplication::instance());
    const QLocale ptBr(QLocale::Portuguese, QLocale::Brazil);
    const QString pastaQt = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!tradutor->load(ptBr, QStringLiteral("qtbase"), QStringLiteral("_"), pastaQt) &&
        !tradutor->load(ptBr, QStringLiteral("qtbase"), QStringLiteral("_"), QStringLiteral(":/i18n"))) {
        delete tradutor;
        return QString();
    }
    QCoreApplication::installTranslator(tradutor);
    instalado = tradutor;
    return tradutor->filePath();
}

} // namespace QtTranslations

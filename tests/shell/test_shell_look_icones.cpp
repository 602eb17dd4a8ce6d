// The icons drawn from the bundled Material Icons font and Qt's own texts in Portuguese.

#include "shell_look.h"

#include "core/modulos.h"
#include "pages/compact_home_panel.h"
#include "platform_ui/qt_translations.h"
#include "widgets/material_icon.h"

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Snake-case literals on lines that draw an icon, and any literal with a Material style suffix.
QSet<QString> iconNamesInTheSources()
{
    static const QRegularExpression literal(QStringLiteral(R"re("([a-z][a-z0-9]*(?:_[a-z0-9]+)*)")re"));
    static const QRegularExpression estilo(QStringLiteral("_(outlined|rounded|sharp|outline)$"));
    static const QRegularExpression comparacao(QStringLiteral(R"re(QLatin1String\("[^"]*"\))re"));
    QSet<QString> nomes;
    QDirIterator it(QStringLiteral(VANTIRO_SOURCE_DIR "/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (QString linha : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            // Comparisons (QLatin1String) test menu values and kinds, never name an icon.
            linha.remove(comparacao);
            // drawnIcon() takes its own short names, mapped to Material names inside.
            const bool desenhaIcone = linha.contains(QLatin1String("icon"), Qt::CaseInsensitive) &&
                                      !linha.contains(QLatin1String("drawnIcon"));
            auto m = literal.globalMatch(linha);
            while (m.hasNext()) {
                const QString nome = m.next().captured(1);
                if (desenhaIcone || estilo.match(nome).hasMatch())
                    nomes.insert(nome);
            }
        }
    }
    return nomes;
}

bool temTinta(const QIcon& icon)
{
    const QImage img = icon.pixmap(24, 24).toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

TEST(Icones, todo_nome_usado_no_codigo_desenha_uma_ligadura_da_fonte)
{
    EXPECT_EQ(MaterialIcon::fontFamily(), QStringLiteral("Material Icons"));
    QSet<QString> nomes = iconNamesInTheSources();
    ASSERT_GT(nomes.size(), 40); // the scan found the screens' names
    for (const QString& n : MaterialIcon::names())
        nomes.insert(n);
    for (const ModuloInfo& m : modulos::catalogo())
        nomes << m.icone << m.iconeCard << m.iconeBarra;
    for (const PanelModule& m : CompactHomePanel::catalogo())
        nomes.insert(m.icon);
    nomes.remove(QString());
    for (const QString& n : nomes)
        EXPECT_FALSE(MaterialIcon::glyph(n).isEmpty()) << qPrintable(n) << " has no ligature in the font";
}

// Arrows, dingbats and symbols written as text stand in for icons: the screens draw Material icons instead. The
// round bullet stays: the agenda's legend colours it as a swatch.
TEST(Icones, nenhum_simbolo_de_texto_no_lugar_de_um_icone)
{
    QDirIterator it(QStringLiteral(VANTIRO_SOURCE_DIR "/app"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    static const QRegularExpression escape(QStringLiteral(R"(\\u(2[1-7][0-9a-fA-F]{2}))"));
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(f.fileName());
        const QStringList linhas = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        for (int i = 0; i < linhas.size(); ++i) {
            // The indicators' tutorial names, in its own words, the arrows its figures print.
            if (linhas[i].contains(QStringLiteral("As variações (")))
                continue;
            QList<char32_t> simbolos;
            for (const char32_t c : linhas[i].toUcs4())
                simbolos << c;
            auto m = escape.globalMatch(linhas[i]);
            while (m.hasNext())
                simbolos << m.next().captured(1).toUInt(nullptr, 16);
            for (const char32_t c : simbolos) {
                EXPECT_FALSE(c >= 0x2190 && c <= 0x27BF && c != 0x25CF)
                    << qPrintable(f.fileName()) << ":" << i + 1 << " U+" << std::hex << unsigned(c);
            }
        }
    }
}

TEST(Icones, estilo_sem_variante_na_fonte_cai_no_nome_base)
{
    const struct
    {
        const char* nome;
        const char* ligadura;
    } casos[] = {
        {"calendar_month_outlined", "calendar_month"}, // the font has one style only
        {"grid_view_rounded", "grid_view"},
        {"help_outline", "help_outline"}, // a ligature of its own
        {"logout", "logout"},
        {"nao_existe_outlined", ""},
        {"xyz", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(MaterialIcon::glyph(QString::fromLatin1(c.nome)), QString::fromLatin1(c.ligadura)) << c.nome;
    EXPECT_TRUE(temTinta(MaterialIcon::icon(QStringLiteral("calendar_month_outlined"))));
    EXPECT_TRUE(temTinta(MaterialIcon::icon(QStringLiteral("xyz")))); // a dot, never an empty space
}

TEST(Traducoes, textos_do_qt_em_portugues)
{
    EXPECT_FALSE(QtTranslations::install().isEmpty());
    // The standard button and context menu texts Qt draws itself.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList textos;
    for (QAction* a : menu->actions())
        textos << a->text();
    // "&Desfazer" followed by its shortcut.
    EXPECT_FALSE(textos.filter(QRegularExpression(QStringLiteral("^&Desfazer"))).isEmpty())
        << textos.join(QLatin1Char('|')).toStdString();
}

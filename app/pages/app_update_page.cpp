/*
 * Compares the installed version with those published for Windows and Android, and downloads the
 * installer or opens the APK's link. State lives in a few members (`m_versoes`, `m_status`,
 * `m_checking`, `m_busy`, `m_progresso`), and `atualizarTela` alone turns them into what the
 * widgets show. The two coroutines, `verificarAtualizacoes` and `baixarOuAbrir`, change those
 * members and then call it. After each wait they must test that the page still exists before
 * touching a member. The first show starts a check and then the tutorial.
 */
#include "app_update_page.h"
#include "widgets/page_parts.h"

#include "backend/supabase_client.h"
#include "platform_ui/message_bar.h"
#include "widgets/app_tutorial.h"
#include "widgets/material_icon.h"
#include "widgets/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The two known types carry their own message and are tried first; anything else falls back to
// `what()`, read as UTF-8.
QString erroTexto(const std::exception& e)
{
    if (auto* b = dynamic_cast<const sb::BackendException*>(&e))
        return b->message();
    if (auto* u = dynamic_cast<const AppUpdateException*>(&e))
        return QStringLiteral("Exception: ") + u->message();
    return QString::fromUtf8(e.what());
}

QList<AppTutorialStep> passosTutorial()
{
    return {
        {QStringLiteral("Para que serve"),
         QStringLiteral("Mostra a versão instalada e se há uma versão mais nova publicada para Windows e Android."),
         QStringLiteral("system_update_alt_outlined"), std::nullopt},
        {QStringLiteral("Atualizar no Windows"),
         QStringLiteral(
             "Quando houver versão nova, baixe o instalador por aqui. Feche o app antes de concluir a instalação."),
         QStringLiteral("download_outlined"), std::nullopt},
        {QStringLiteral("Android"),
         QStringLiteral("No Android, a atualização vem pela loja. Este botão leva você até a página do app."),
         QStringLiteral("open_in_new"), std::nullopt},
    };
}

} // namespace

AppUpdatePage::AppUpdatePage(QWidget* parent, AppUpdateService service) : QWidget(parent), m_service(std::move(service))
{
    setObjectName(QStringLiteral("appUpdatePage"));
    QVBoxLayout* raiz = nullptr;
    // `raiz` is set by this call to the layout inside the scrolling area, and everything below is
    // added to it.
    auto* conteudo = PageParts::scrollingBody(this, &raiz);
    raiz->setSpacing(12);

    auto* cab = new QHBoxLayout;
    auto* icone = new QLabel(conteudo);
    icone->setFixedSize(44, 44);
    icone->setAlignment(Qt::AlignCenter);
    icone->setStyleSheet(QStringLiteral("background: #E9EFFF; border-radius: 22px;"));
    icone->setPixmap(MaterialIcon::icon(QStringLiteral("system_update_outlined"), Theme::primary).pixmap(24, 24));
    auto* titulo = new QLabel(QStringLiteral("Atualizacoes do aplicativo"), conteudo);
    QFont ft = titulo->font();
    ft.setBold(true);
    ft.setPointSizeF(ft.pointSizeF() * 1.4);
    titulo->setFont(ft);
    auto* ajuda = new QToolButton(conteudo);
    ajuda->setObjectName(QStringLiteral("tutorialButton"));
    ajuda->setToolTip(QStringLiteral("Tutorial de atualizações"));
    ajuda->setIcon(MaterialIcon::icon(QStringLiteral("help_outline")));
    ajuda->setAutoRaise(true);
    // The help button forces the tutorial, while the page's first show asks for it without force.
    connect(ajuda, &QToolButton::clicked, this, [this] { mostrarTutorial(true); });
    m_atualizar = new QToolButton(conteudo);
    m_atualizar->setObjectName(QStringLiteral("verificarButton"));
    m_atualizar->setToolTip(QStringLiteral("Verificar"));
    m_atualizar->setIcon(MaterialIcon::icon(QStringLiteral("refresh")));
    m_atualizar->setAutoRaise(true);
    connect(m_atualizar, &QToolButton::clicked, this, [this] { verificarAtualizacoes(); });
    cab->addWidget(icone);
    cab->addWidget(titulo, 1);
    cab->addWidget(ajuda);
    cab->addWidget(m_atualizar);
    raiz->addLayout(cab);

    auto* instalada = new QLabel(
        QStringLiteral("Versao instalada neste app: ") + QString::fromLatin1(AppUpdateService::kVersaoAtual), conteudo);
    instalada->setObjectName(QStringLiteral("versaoInstaladaLabel"));
    raiz->addWidget(instalada);
    m_statusLabel = new QLabel(conteudo);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setWordWrap(true);
    raiz->addWidget(m_statusLabel);
    m_barra = new QProgressBar(conteudo);
    m_barra->setObjectName(QStringLiteral("downloadProgress"));
    m_barra->setTextVisible(false);
    raiz->addWidget(m_barra);

    // Side by side while both fit, one under the other below that; each card as tall as its own content.
    m_cartoes = new QBoxLayout(QBoxLayout::LeftToRight);
    m_cartoes->setSpacing(14);
    m_cartoes->addWidget(buildUpdateCard(AppUpdatePlatform::Windows), 1, Qt::AlignTop);
    m_cartoes->addWidget(buildUpdateCard(AppUpdatePlatform::Android), 1, Qt::AlignTop);
    m_cartoes->addStretch(0);
    raiz->addLayout(m_cartoes);
    raiz->addStretch(1);
    // Sets the state before any check: no status line, no progress bar, and both cards without a
    // published version and with their button disabled.
    atualizarTela();
}

void AppUpdatePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Two cards of at least 260 with the page's margins and the gap between them.
    const bool lado = width() >= 2 * 260 + 14 + 2 * 24;
    // The limit is 520 + 14 + 48 = 582, so a width of 582 puts the cards side by side and 581
    // stacks them. The 260 repeats the minimum width in `buildUpdateCard` and the 14 the spacing
    // of `m_cartoes`; change them together.
    m_cartoes->setDirection(lado ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

QWidget* AppUpdatePage::buildUpdateCard(AppUpdatePlatform platform)
{
    const bool windows = platform == AppUpdatePlatform::Windows;
    // Made without a parent; it gets one when the constructor adds `m_cartoes` to the page's
    // layout.
    auto* card = new QFrame;
    card->setObjectName(windows ? QStringLiteral("windowsCard") : QStringLiteral("androidCard"));
    card->setMaximumWidth(420);
    card->setMinimumWidth(260);
    // With a vertical Maximum the card never grows beyond the height its content asks for.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The rule names this one frame, because labels are QFrames too and would otherwise get the
    // border and the rounded corners.
    card->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: white; border: 1px solid #E7ECF3; border-radius: 18px; }")
            .arg(card->objectName()));
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(16, 16, 16, 16);
    auto* t = new QLabel(windows ? QStringLiteral("Versao Desktop") : QStringLiteral("Versao Android"), card);
    QFont f = t->font();
    f.setBold(true);
    t->setFont(f);
    auto* s = new QLabel(
        windows ? QStringLiteral("Instalador para Windows") : QStringLiteral("APK para celular ou tablet"), card);
    s->setStyleSheet(QStringLiteral("color: #64748B;"));
    l->addWidget(t);
    l->addWidget(s);
    Card c;
    // Adds a line with a caption and a value. `valor` is a reference to the pointer, so the new
    // label is stored straight into the field of `c` given by the caller.
    auto linha = [&](const QString& rotulo, QLabel*& valor, const QString& nome) {
        auto* h = new QHBoxLayout;
        h->addWidget(new QLabel(rotulo, card));
        valor = new QLabel(card);
        valor->setObjectName(nome);
        h->addWidget(valor, 1, Qt::AlignRight);
        l->addLayout(h);
    };
    linha(QStringLiteral("Versao publicada"), c.versao, QStringLiteral("versaoPublicadaLabel"));
    linha(QStringLiteral("Status"), c.status, QStringLiteral("statusVersaoLabel"));
    c.novidadesTitulo = new QLabel(QStringLiteral("Novidades"), card);
    c.novidades = new QLabel(card);
    c.novidades->setObjectName(QStringLiteral("novidadesLabel"));
    c.novidades->setWordWrap(true);
    l->addWidget(c.novidadesTitulo);
    l->addWidget(c.novidades);
    c.botao = new QPushButton(
        MaterialIcon::icon(windows ? QStringLiteral("download_outlined") : QStringLiteral("open_in_new"), Qt::white,
                           18),
        windows ? QStringLiteral("Baixar instalador") : QStringLiteral("Abrir APK"), card);
    c.botao->setObjectName(windows ? QStringLiteral("baixarInstaladorButton") : QStringLiteral("abrirApkButton"));
    Theme::markPrimary(c.botao);
    connect(c.botao, &QPushButton::clicked, this, [this, platform] { baixarOuAbrir(platform); });
    l->addWidget(c.botao);
    // The map keeps a copy of `c`, so each pointer has to be set before this line; one set later
    // would not reach `atualizarTela`.
    m_cards.insert(platform, c);
    return card;
}

QString AppUpdatePage::status() const
{
    return m_status;
}

// Safe to call at any moment, as it only reads the state and sets each widget from it. Whoever
// changes a state member has to call it afterwards, or the screen keeps the old values.
void AppUpdatePage::atualizarTela()
{
    m_statusLabel->setText(m_status);
    m_statusLabel->setVisible(!m_status.isEmpty());
    // The bar belongs to downloading or opening; a running check does not show it.
    m_barra->setVisible(m_busy);
    // The bar counts in whole numbers, so the fraction is scaled to thousandths: 3 MB of 12 MB is
    // 0.25 and gives 250. With no fraction known, the range 0 to 0 makes Qt show a moving busy
    // bar.
    if (m_progresso) {
        m_barra->setRange(0, 1000);
        m_barra->setValue(static_cast<int>(*m_progresso * 1000));
    } else {
        m_barra->setRange(0, 0);
    }
    // Checking waits for a download and for another check, but the card buttons wait only for
    // `m_busy`. During a check they go on working with the versions found last.
    m_atualizar->setEnabled(!m_checking && !m_busy);
    for (auto it = m_cards.begin(); it != m_cards.end(); ++it) {
        const auto info = m_versoes.value(it.key());
        Card& c = it.value();
        const bool nova = info && AppUpdateService::existeAtualizacao(*info);
        c.versao->setText(info && !info->version.isEmpty() ? info->version : QStringLiteral("-"));
        // Three cases: nothing published for this platform, something newer than the installed
        // version, or a published version that is not newer.
        c.status->setText(!info  ? QStringLiteral("Nenhuma versao publicada")
                          : nova ? QStringLiteral("Atualizacao disponivel")
                                 : QStringLiteral("Atualizado"));
        const QString notas = info && info->releaseNotes ? *info->releaseNotes : QString();
        // Notes made only of spaces hide both the heading and the text.
        c.novidadesTitulo->setVisible(!notas.trimmed().isEmpty());
        c.novidades->setVisible(!notas.trimmed().isEmpty());
        c.novidades->setText(notas);
        c.botao->setEnabled(nova && !m_busy);
    }
}

void AppUpdatePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming back to the page triggers another show event; neither the check nor the tutorial is
    // started again by it.
    if (m_iniciado)
        return;
    m_iniciado = true;
    verificarAtualizacoes();
    // Put off until the current event ends, so the tutorial does not open in the middle of the
    // show event.
    QTimer::singleShot(0, this, [this] { mostrarTutorial(false); });
}

QCoro::Task<void> AppUpdatePage::mostrarTutorial(bool force)
{
    co_await showAppTutorial(this, passosTutorial(), QStringLiteral("Atualizações do aplicativo"),
                             QStringLiteral("atualizacoes_app"), force);
}

QCoro::Task<void> AppUpdatePage::verificarAtualizacoes()
{
    // Must be taken before the first wait, since `this` may be deleted during it; the QPointer
    // then reads null.
    QPointer<AppUpdatePage> self(this);
    m_checking = true;
    m_status.clear();
    atualizarTela();
    try {
        auto versoes = co_await m_service.buscarTodasVersoes();
        if (!self)
            co_return;
        // Replaced only on success: after a failed check the cards keep the versions found earlier
        // and just the status line tells of the error.
        m_versoes = versoes;
        bool alguma = false;
        // One platform with a newer version is enough for the general message; which one it is can
        // be read on its card.
        for (const auto& v : versoes) {
            if (v && AppUpdateService::existeAtualizacao(*v))
                alguma = true;
        }
        m_status = alguma ? QStringLiteral("Ha atualizacao disponivel.")
                          : QStringLiteral("Nenhuma atualizacao disponivel para esta versao.");
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_status = QStringLiteral("Erro ao verificar atualizacao: ") + erroTexto(e);
    }
    // Reached after success and failure alike, so the refresh button is enabled again in both
    // cases.
    m_checking = false;
    atualizarTela();
}

QCoro::Task<void> AppUpdatePage::baixarOuAbrir(AppUpdatePlatform platform)
{
    // A copy, so a check that ends during the download and replaces `m_versoes` does not alter the
    // version being fetched.
    const auto info = m_versoes.value(platform);
    if (!info || m_busy)
        co_return;
    QPointer<AppUpdatePage> self(this);
    m_busy = true;
    // Clears the fraction left by an earlier download, so the bar starts as a moving one.
    m_progresso.reset();
    const bool windows = platform == AppUpdatePlatform::Windows;
    m_status = windows ? QStringLiteral("Baixando instalador...") : QStringLiteral("Abrindo link do APK...");
    atualizarTela();
    try {
        if (windows) {
            // Named outside the co_await statement: GCC 12 destroys a capturing lambda temporary there twice.
            AppUpdateService::Progresso progresso = [self](qint64 recebidos, qint64 total) {
                // The download may report after the page has gone, hence the test of `self`. A
                // total of 0 or less gives no fraction to compute, and the test also prevents a
                // division by zero; the bar then stays as it was.
                if (self && total > 0) {
                    self->m_progresso = static_cast<double>(recebidos) / static_cast<double>(total);
                    self->atualizarTela();
                }
            };
            const QString arquivo = co_await m_service.baixarInstalador(*info, std::move(progresso));
            if (!self)
                co_return;
            m_status = QStringLiteral("Instalador baixado. Abrindo atualizacao...");
            // Keeps the bar full while the installer is being opened, even if no size was ever
            // reported.
            m_progresso = 1.0;
            atualizarTela();
            co_await m_service.abrirArquivo(arquivo);
            if (self)
                MessageBar::show(QStringLiteral("O instalador foi aberto. Feche o app antes de concluir."));
        } else {
            // Nothing is awaited on this branch, so the bar has no fraction to show and the page
            // goes straight on to the end.
            m_service.abrirLink(*info);
        }
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_status = QStringLiteral("Erro ao abrir atualizacao: ") + erroTexto(e);
    }
    // The last wait above may have outlived the page without throwing, so the test is repeated
    // before its members are used.
    if (!self)
        co_return;
    // `m_progresso` may keep its 1.0: the bar is hidden once `m_busy` is false, and the next run
    // resets it. On success the status line keeps its last text.
    m_busy = false;
    atualizarTela();
}

/*
 * Decides at start-up whether the offline store can be used, and lets other code wait for that
 * moment. abrirArmazenamentoOffline tries to initialize and, on a key failure, goes through two
 * dialogs before it resets the store and initializes again. The ArmazenamentoOffline functions
 * share one static record: aberturaAdiada must run before the screens that call pronto, and aberto
 * releases them.
 */
#include "offline_key_recovery.h"

#include "core/offline_error.h"
#include "core/offline_service.h"
#include "platform_ui/dialogs.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

QCoro::Task<bool> abrirArmazenamentoOffline(OfflineService& offline)
{
    // Holds the message outside the handler because C++ forbids co_await inside a catch block, and
    // the dialogs below need it.
    QString falha;
    try {
        co_await offline.initialize();
        co_return true;
    } catch (const OfflineKeyException& e) {
        falha = e.message();
    }
    const QString titulo = QStringLiteral("Não foi possível iniciar o aplicativo.");
    // Locals, not temporaries in the co_await expressions: GCC 12 mishandles those.
    const QStringList opcoes{QStringLiteral("Sair"), QStringLiteral("Apagar dados offline deste aparelho")};
    const QString explicacao =
        falha + QStringLiteral("\n\nOs dados offline deste aparelho continuam guardados e nada foi apagado. "
                               "Verifique o chaveiro do sistema e abra o aplicativo de novo.");
    const int escolha = co_await Dialogs::choose(nullptr, titulo, explicacao, opcoes);
    // The result is an index into opcoes: 1 is the erase option, and whatever else comes back
    // stops start-up with the data untouched.
    if (escolha != 1)
        co_return false;
    const int naoEnviadas = offline.queuedOperationsOnDevice();
    QString aviso = QStringLiteral("%1 operação(ões) ainda não enviada(s) serão perdidas, com as fotos que "
                                   "aguardam sincronização. Esta ação não pode ser desfeita.")
                        .arg(naoEnviadas);
    if (naoEnviadas == 0)
        aviso = QStringLiteral("Não há operações aguardando envio neste aparelho. As cópias offline serão apagadas "
                               "e baixadas de novo quando houver conexão.");
    const QString tituloAviso = QStringLiteral("Apagar dados offline");
    const QString apagarTexto = QStringLiteral("Apagar");
    const QString cancelarTexto = QStringLiteral("Cancelar");
    const bool apagar = co_await Dialogs::confirm(nullptr, tituloAviso, aviso, apagarTexto, cancelarTexto);
    if (!apagar)
        co_return false;
    co_await offline.resetLocalStore();
    // A second failure here is not caught, so it reaches the caller instead of reopening the
    // dialogs.
    co_await offline.initialize();
    co_return true;
}

namespace ArmazenamentoOffline {

namespace {

struct Abertura
{
    bool adiada = false;
    QPromise<void> promessa;
    QFuture<void> futuro;
};

Abertura& abertura()
{
    static Abertura a;
    return a;
}

} // namespace

void aberturaAdiada()
{
    Abertura& a = abertura();
    if (a.adiada)
        return;
    a.adiada = true;
    // A finished promise cannot be started again, so each postponement gets a new one, and the
    // future must be taken from that one.
    a.promessa = QPromise<void>();
    a.futuro = a.promessa.future();
    a.promessa.start();
}

void aberto()
{
    Abertura& a = abertura();
    if (!a.adiada)
        return;
    // Cleared before finish(), so code woken by it already finds the store ready.
    a.adiada = false;
    a.promessa.finish();
}

QCoro::Task<void> pronto()
{
    // A store that failed to open ends the application: what waits here then never goes on.
    if (!abertura().adiada)
        co_return;
    // The copy stays tied to this opening even if a later postponement replaces the shared future.
    QFuture<void> futuro = abertura().futuro;
    co_await futuro;
}

} // namespace ArmazenamentoOffline

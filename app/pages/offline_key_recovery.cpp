#include "offline_key_recovery.h"

#include "core/offline_error.h"
#include "core/offline_service.h"
#include "platform_ui/dialogs.h"

QCoro::Task<bool> abrirArmazenamentoOffline(OfflineService& offline)
{
    QString falha;
    try {
        co_await offline.initialize();
        co_return true;
    } catch (const OfflineKeyException& e) {
        falha = e.message();
    }
    const QString titulo = QStringLiteral("Não foi possível iniciar o aplicativo.");
    const int escolha = co_await Dialogs::choose(
        nullptr, titulo,
        falha + QStringLiteral("\n\nOs dados offline deste aparelho continuam guardados e nada foi apagado. "
                               "Verifique o chaveiro do sistema e abra o aplicativo de novo."),
        {QStringLiteral("Sair"), QStringLiteral("Apagar dados offline deste aparelho")});
    if (escolha != 1)
        co_return false;
    const int naoEnviadas = offline.queuedOperationsOnDevice();
    const QString aviso =
        naoEnviadas == 0
            ? QStringLiteral("Não há operações aguardando envio neste aparelho. As cópias offline serão apagadas "
                             "e baixadas de novo quando houver conexão.")
            : QStringLiteral("%1 operação(ões) ainda não enviada(s) serão perdidas, com as fotos que aguardam "
                             "sincronização. Esta ação não pode ser desfeita.")
                  .arg(naoEnviadas);
    const bool apagar = co_await Dialogs::confirm(nullptr, QStringLiteral("Apagar dados offline"), aviso,
                                                  QStringLiteral("Apagar"), QStringLiteral("Cancelar"));
    if (!apagar)
        co_return false;
    co_await offline.resetLocalStore();
    co_await offline.initialize();
    co_return true;
}

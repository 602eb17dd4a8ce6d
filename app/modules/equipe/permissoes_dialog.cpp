/*
 * Shows one check box per catalogue permission, keeps the ticked keys in a set and sends that
 * whole set on saving. The constructor builds the boxes, marcar() changes the set at each toggle,
 * and salvar() locks the dialog, awaits PermissionService and reports through the page. The dialog
 * and the page may each be gone when the await ends, so both are held weakly.
 */
#include "permissoes_dialog.h"

#include "core/permission_service.h"
#include "equipe/core/equipe_regras.h"
#include "equipe_dialogos.h"
#include "funcionarios_page.h"
#include "widgets/page_parts.h"

#include <QCheckBox>
#include <QPointer>
#include <QVBoxLayout>

using namespace EquipeDialogos;

PermissoesDialog::PermissoesDialog(FuncionariosPage* page, QJsonObject row, QString id, QSet<QString> selecionadas)
    : ThemedDialog(QStringLiteral("Permissoes - ") + EquipeRegras::texto(row, QStringLiteral("nome")), page),
      m_page(page), m_id(std::move(id)), m_selecionadas(std::move(selecionadas))
{
    setObjectName(QStringLiteral("permissoesDialog"));
    setModal(true);
    resize(480, 640);
    QVBoxLayout* v = nullptr;
    QWidget* corpo = corpoRolavel(this, &v, 2);
    for (const QString& grupo : PermissionService::grupos()) {
        auto* cab = PageParts::label(grupo, 10.5, QFont::Bold, QColor(), corpo);
        cab->setObjectName(QStringLiteral("grupo_") + grupo);
        cab->setContentsMargins(0, 10, 0, 2);
        v->addWidget(cab);
        for (const AppPermissionItem& item : PermissionService::catalogo()) {
            // A key in m_selecionadas that gets no box here cannot be unticked and stays in the
            // set that is saved.
            if (item.group != grupo)
                continue;
            auto* caixa = new QCheckBox(item.label, corpo);
            caixa->setObjectName(QStringLiteral("perm_") + item.key);
            caixa->setChecked(m_selecionadas.contains(item.key));
            const QString chave = item.key;
            // Connected after setChecked, so the initial ticks do not run marcar().
            connect(caixa, &QCheckBox::toggled, this, [this, chave](bool on) { marcar(chave, on); });
            m_caixas.append(caixa);
            v->addWidget(caixa);
        }
    }
    v->addStretch();

    m_salvar = botoes(this, &m_cancelar, QStringLiteral("Salvar permissoes"), QStringLiteral("salvarPermissoes"),
                      QStringLiteral("save_outlined"));
    connect(m_salvar, &QPushButton::clicked, this, [this] { salvar(); });
}

void PermissoesDialog::marcar(const QString& chave, bool on)
{
    if (on)
        m_selecionadas.insert(chave);
    else
        m_selecionadas.remove(chave);
}

void PermissoesDialog::setSalvando(bool on)
{
    m_salvando = on;
    m_salvar->setBusy(on, {}, {m_cancelar});
    // The set must not change while it is being saved, so the boxes lock too.
    for (QCheckBox* c : m_caixas)
        c->setEnabled(!on);
}

QCoro::Task<void> PermissoesDialog::salvar()
{
    QPointer<PermissoesDialog> self(this);
    if (m_salvando)
        co_return;
    setSalvando(true);
    // Copied out of the member, which goes with the dialog; the error message needs the page even
    // then.
    QPointer<FuncionariosPage> page = m_page;
    try {
        PermissionService permissoes;
        co_await permissoes.salvarPermissoes(m_id, m_selecionadas);
        if (self) {
            accept();
            if (page)
                page->mostrarMensagem(QStringLiteral("Permissoes atualizadas com sucesso."));
        }
    } catch (const std::exception& e) {
        if (page)
            page->mostrarMensagem(QStringLiteral("Erro ao salvar permissoes: ") + PageParts::errorText(e));
    }
    // Reached after a failure too, which leaves the dialog open for another try.
    if (self)
        setSalvando(false);
}

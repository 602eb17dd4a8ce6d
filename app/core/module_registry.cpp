/*
 * Keeps what the modules register in one process-wide set of hash tables and looks it up for the
 * shell. Pages are found by index, offline handlers by a key joined from resource and operation.
 * Registration must come before lookup, since a miss simply gives null.
 */
#include "module_registry.h"

#include <QHash>
#include <QJsonValue>

#include <algorithm>

namespace {

struct Registry
{
    QHash<int, PageFactory> pages;
    QHash<int, InitialPageFactory> initialPages;
    QHash<QString, OfflineHandler> handlers;
};

Registry& registry()
{
    // Built on first use, so a registration made during static initialisation still finds the
    // tables ready.
    static Registry r;
    return r;
}

QString handlerKey(const QString& recurso, const QString& operacao)
{
    return recurso + QLatin1Char('/') + operacao;
}

} // namespace

namespace ModuleRegistry {

void registerPage(int index, PageFactory factory)
{
    // Registering an index again replaces its earlier factory.
    registry().pages.insert(index, std::move(factory));
}

void registerOfflineHandler(const QString& recurso, const QString& operacao, OfflineHandler handler)
{
    registry().handlers.insert(handlerKey(recurso, operacao), std::move(handler));
}

void registerInitialPage(int index, InitialPageFactory factory)
{
    registry().initialPages.insert(index, std::move(factory));
}

QWidget* createPageWith(int index, const QJsonObject& initial, QWidget* parent)
{
    const auto it = registry().initialPages.constFind(index);
    return it == registry().initialPages.constEnd() ? nullptr : (*it)(initial, parent);
}

bool hasPage(int index)
{
    return registry().pages.contains(index);
}

QWidget* createPage(int index, QWidget* parent)
{
    const auto it = registry().pages.constFind(index);
    return it == registry().pages.constEnd() ? nullptr : (*it)(parent);
}

const OfflineHandler* offlineHandler(const QString& recurso, const QString& operacao)
{
    const auto it = registry().handlers.constFind(handlerKey(recurso, operacao));
    // Points into the hash, so the pointer must not be kept across a later change to the handlers.
    return it == registry().handlers.constEnd() ? nullptr : &*it;
}

QList<int> pageIndexes()
{
    // QHash gives its keys in no fixed order, hence the sort.
    QList<int> r = registry().pages.keys();
    std::sort(r.begin(), r.end());
    return r;
}

void removePage(int index)
{
    registry().pages.remove(index);
}

void removeOfflineHandler(const QString& recurso, const QString& operacao)
{
    registry().handlers.remove(handlerKey(recurso, operacao));
}

QJsonValue payloadParam(const QJsonObject& payload, const char* key)
{
    const QJsonValue v = payload.value(QLatin1String(key));
    // Inserting an undefined value into a QJsonObject removes the key, whereas null keeps the
    // parameter present.
    return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
}

} // namespace ModuleRegistry

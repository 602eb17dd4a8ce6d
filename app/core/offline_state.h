#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <optional>

// What the offline banner and the offline-capable screens read about the store.
struct OfflineState
{
    bool offline = false;
    int pendingCount = 0; // the signed-in user's queue rows waiting or failed
    QDateTime lastSync;   // invalid when there was none
    QString lastError;    // empty when none

    OfflineState copyWith(std::optional<bool> offline_ = {}, std::optional<int> pendingCount_ = {},
                          std::optional<QDateTime> lastSync_ = {}, std::optional<QString> lastError_ = {},
                          bool clearError = false) const
    {
        OfflineState s = *this;
        if (offline_)
            s.offline = *offline_;
        if (pendingCount_)
            s.pendingCount = *pendingCount_;
        if (lastSync_)
            s.lastSync = *lastSync_;
        if (lastError_)
            s.lastError = *lastError_;
        if (clearError)
            s.lastError.clear();
        return s;
    }
};

Q_DECLARE_METATYPE(OfflineState)

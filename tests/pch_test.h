// Precompiled for the Qt test programs: gtest, QCoro and the widgets most screen tests drive. Not <QTest>:
// its headers read per-folder macros (QT_TESTCASE_BUILDDIR), which would make one shared header invalid.
#pragma once

#include "../app/pch_ui.h"

#include <QCoro/QCoroSignal>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

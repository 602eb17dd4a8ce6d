#pragma once

class QWidget;

// For bench/startup_bench: marks each screen of the stack the first time the window has painted it
// ("pintado:<page>"). Does nothing unless start-up tracing is on.
namespace StartupProbe {
void install(QWidget* window);
}

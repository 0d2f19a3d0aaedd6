#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>

class QWidget;

namespace Corvane {

/// Paces the repainting of a window whose contents change in quick succession: a repaint that
/// Qt asks for sooner than the interval after the last one is held back and asked for again when
/// the interval has passed; what changed meanwhile is then painted in one go. A stream of changes
/// is so painted about once per interval instead of once per change. The pacer watches the
/// window's events from its construction and is owned by the window.
class RepaintPacer : public QObject {
public:
    RepaintPacer(QWidget& window, std::chrono::milliseconds interval);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    bool Hold();
    void AskAgain();

    QWidget& m_window;
    std::chrono::milliseconds m_interval;
    QElapsedTimer m_sinceRepaint;
    QTimer m_timer;
};

}  // namespace Corvane

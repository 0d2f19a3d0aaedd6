#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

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

/// Paces a call that is asked for in quick succession (a scroll, a progress bar's repaint, which
/// cost a round trip to the display each): the first ask runs it at once, the asks within the
/// interval after it run it once when the interval has passed. A stream of asks so runs it about
/// once per interval, the last ask always answered.
class CallPacer : public QObject {
public:
    CallPacer(QObject& owner, std::chrono::milliseconds interval, std::function<void()> fnCall);

    /// Runs the call now, or at the end of the interval that a call started.
    void Ask();
    /// Runs the call now if an ask waits for it.
    void Flush();

private:
    void OnTimeout();

    std::function<void()> m_fnCall;
    QTimer m_timer;
    bool m_bAsked = false;  // an ask waits for the interval's end
};

}  // namespace Corvane

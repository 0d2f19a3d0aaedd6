// The repaint pacer: a repaint asked for sooner than its interval after the last is held back;
// the call pacer does the same for any call.

#include "repaintpacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace Corvane {

RepaintPacer::RepaintPacer(QWidget& window, std::chrono::milliseconds interval)
    : QObject(&window), m_window(window), m_interval(interval) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RepaintPacer::AskAgain);
    window.installEventFilter(this);
}

bool RepaintPacer::eventFilter(QObject* pWatched, QEvent* pEvent) {
    return pWatched == &m_window && pEvent->type() == QEvent::UpdateRequest && Hold();
}

bool RepaintPacer::Hold() {
    if (m_timer.isActive()) {
        return true;
    }
    std::chrono::milliseconds elapsed(m_sinceRepaint.isValid() ? m_sinceRepaint.elapsed() : 0);
    if (!m_sinceRepaint.isValid() || elapsed >= m_interval) {
        m_sinceRepaint.start();
        return false;
    }
    m_timer.start(m_interval - elapsed);
    return true;
}

void RepaintPacer::AskAgain() {
    // Qt asks for no further repaint while one it asked for is outstanding, so the held-back
    // request has to be made again.
    QCoreApplication::postEvent(&m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

CallPacer::CallPacer(QObject& owner, std::chrono::milliseconds interval,
                     std::function<void()> fnCall)
    : QObject(&owner), m_fnCall(std::move(fnCall)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &CallPacer::OnTimeout);
}

void CallPacer::Ask() {
    if (m_timer.isActive()) {
        m_bAsked = true;
        return;
    }
    m_fnCall();
    m_timer.start();
}

void CallPacer::Flush() {
    if (m_bAsked) {
        m_bAsked = false;
        m_fnCall();
    }
}

void CallPacer::OnTimeout() {
    if (m_bAsked) {
        Flush();
        m_timer.start();
    }
}

}  // namespace Corvane

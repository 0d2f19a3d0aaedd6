// The dialogs on a real X server under a window manager (Xvfb and matchbox, which activates a
// dialog's owner before the dialog itself): the login dialog and the completion message get
// painted and answer, that is the dialog's thread is not kept busy by the window manager.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSet>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvanedlg.h"
#include "dialogfleet.h"
#include "logindlg.h"
#include "qtestmain.h"

using namespace Corvane;
using namespace Corvane::Test;

namespace {

/// Generous limit for what a loaded machine does in moments.
constexpr int kPatienceMs = 60000;
constexpr std::chrono::milliseconds kPatience{kPatienceMs};

/// A program of the test's own, ended (SIGTERM, then waited for) with the object; it also dies
/// with the test's process. `nInheritFd`, when given, is its descriptor 3; `strHome` its HOME.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::string& strHome, int nInheritFd = -1) {
        std::vector<char*> argv;
        for (const std::string& strArg : args) {
            argv.push_back(const_cast<char*>(strArg.c_str()));
        }
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("HOME", strHome.c_str(), 1);
            if (nInheritFd >= 0) {
                dup2(nInheritFd, 3);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t m_pid = -1;
};

/// Waits until `fd` is readable or the deadline has passed.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    return left.count() > 0 && poll(&entry, 1, static_cast<int>(left.count())) > 0;
}

/// The display number that Xvfb writes to `fd` once it accepts connections; empty when it does
/// not within the patience.
std::optional<std::string> ReadDisplayNumber(int fd) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::string strNumber;
    char c = 0;
    while (WaitReadable(fd, deadline) && read(fd, &c, 1) == 1) {
        if (c == '\n') {
            return strNumber;
        }
        strNumber += c;
    }
    return std::nullopt;
}

/// Whether the root window has the property `pName` set.
bool RootHasProperty(xcb_connection_t* pConnection, xcb_window_t root, const char* pName) {
    xcb_intern_atom_reply_t* pAtom = xcb_intern_atom_reply(
        pConnection, xcb_intern_atom(pConnection, 0, static_cast<uint16_t>(strlen(pName)), pName),
        nullptr);
    if (pAtom == nullptr) {
        return false;
    }
    xcb_get_property_reply_t* pProperty = xcb_get_property_reply(
        pConnection,
        xcb_get_property(pConnection, 0, root, pAtom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
        nullptr);
    bool bSet = pProperty != nullptr && xcb_get_property_value_length(pProperty) > 0;
    free(pProperty);
    free(pAtom);
    return bSet;
}

/// Waits until a window manager has announced itself on the display (the root window's
/// _NET_SUPPORTING_WM_CHECK), woken by the root's property changes.
bool WaitForWindowManager(const std::string& strDisplay) {
    xcb_connection_t* pConnection = xcb_connect(strDisplay.c_str(), nullptr);
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> closer(pConnection,
                                                                          xcb_disconnect);
    if (xcb_connection_has_error(pConnection)) {
        return false;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(pConnection)).data->root;
    uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(pConnection, root, XCB_CW_EVENT_MASK, &eventMask);
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!RootHasProperty(pConnection, root, "_NET_SUPPORTING_WM_CHECK")) {
        if (!WaitReadable(xcb_get_file_descriptor(pConnection), deadline)) {
            return false;
        }
        while (xcb_generic_event_t* pEvent = xcb_poll_for_event(pConnection)) {
            free(pEvent);
        }
    }
    return true;
}

/// An X server of the test's own with matchbox managing it; DISPLAY names it. The server
/// listens on an abstract socket only and keeps no lock file, so nothing of it lands outside the
/// test's directories; only root may turn its lock file off.
class Desktop {
public:
    Desktop() {
        if (geteuid() != 0) {
            strMissing = "an X server of a user other than root keeps its lock file in /tmp";
            return;
        }
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            strMissing = "no pipe for the X server's display number";
            return;
        }
        m_pServer = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24",
                                     "-nolisten", "tcp", "-nolisten", "unix", "-nolock"},
            m_home.Path(), fds[1]);
        close(fds[1]);
        std::optional<std::string> number = ReadDisplayNumber(fds[0]);
        close(fds[0]);
        if (!number) {
            strMissing = "Xvfb did not start (scripts/setup installs it)";
            return;
        }
        strDisplay = ":" + *number;
        setenv("DISPLAY", strDisplay.c_str(), 1);
        // No session bus: without an address, D-Bus would look for one through the display.
        std::string strNoBus = "unix:path=" + m_home.Path() + "/no-session-bus";
        setenv("DBUS_SESSION_BUS_ADDRESS", strNoBus.c_str(), 1);
        m_pManager = std::make_unique<Child>(std::vector<std::string>{"matchbox-window-manager"},
                                             m_home.Path());
        if (!WaitForWindowManager(strDisplay)) {
            strMissing = "matchbox-window-manager did not start (scripts/setup installs it)";
        }
    }

    /// Why there is no desktop to test on; empty when there is.
    std::string strMissing;
    std::string strDisplay;

private:
    ScratchDir m_home;  ///< the programs' home, so that they read no settings of the user's
    std::unique_ptr<Child> m_pServer;
    std::unique_ptr<Child> m_pManager;
};

const Desktop* g_pDesktop = nullptr;

/// Ends the test program when it is not dismissed within the time given: a dialog thread that
/// never returns to its event loop cannot fail a test otherwise. The processes of the test die
/// with it.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds limit, std::string strWhat)
        : m_thread([this, limit, strWhat = std::move(strWhat)] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_for(lock, limit, [this] { return m_bDismissed; })) {
                  std::fprintf(stderr, "FAIL: %s within %lld ms\n", strWhat.c_str(),
                               static_cast<long long>(limit.count()));
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bDismissed = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bDismissed = false;
    std::thread m_thread;
};

/// Remembers the windows that have been painted.
class PaintProbe : public QObject {
public:
    PaintProbe() { qApp->installEventFilter(this); }

    bool Painted(QWidget* pWindow) const { return m_painted.contains(pWindow); }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Paint && pWatched->isWidgetType() &&
            static_cast<QWidget*>(pWatched)->isWindow()) {
            m_painted.insert(pWatched);
        }
        return false;
    }

private:
    QSet<QObject*> m_painted;
};

}  // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

private slots:
    void ModalWindowIsPaintedAndAnswers_data();
    void ModalWindowIsPaintedAndAnswers();
};

void WindowManagerTest::ModalWindowIsPaintedAndAnswers_data() {
    QTest::addColumn<QStringList>("login");
    QTest::addColumn<QString>("modalClass");
    QTest::newRow("login dialog") << QStringList{} << QStringLiteral("Corvane::LoginDlg");
    QTest::newRow("completion message")
        << QStringList{"admin", "admin"} << QStringLiteral("QMessageBox");
}

void WindowManagerTest::ModalWindowIsPaintedAndAnswers() {
    if (!g_pDesktop->strMissing.empty()) {
        QSKIP(g_pDesktop->strMissing.c_str());
    }
    QFETCH(QStringList, login);
    QFETCH(QString, modalClass);
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Fleet fleet(3);
    PaintProbe probe;
    CorvaneDlg dialog(Arguments(login), fleet.Settings());
    // The modal window runs a loop of its own: it is looked for, and dismissed once painted,
    // from a timer, which runs inside that loop.
    bool bAnswered = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        auto* pModal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (pModal != nullptr && pModal != &dialog && pModal->inherits(qPrintable(modalClass)) &&
            probe.Painted(pModal) && pModal->windowHandle()->isExposed()) {
            bAnswered = true;
            pModal->reject();
        }
    });
    poll.start(10);
    Watchdog watchdog(2 * kPatience, "the " + modalClass.toStdString() + " was not painted");
    dialog.show();
    QVERIFY(QTest::qWaitFor([&] { return bAnswered; }, kPatienceMs));
    QVERIFY(probe.Painted(&dialog));
    dialog.reject();
}

int main(int argc, char** argv) {
    Desktop desktop;
    g_pDesktop = &desktop;
    if (desktop.strMissing.empty()) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    return Corvane::Test::RunQtTest<WindowManagerTest>(argc, argv);
}
#include "windowmanager_test.moc"
